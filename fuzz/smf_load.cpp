// Loads arbitrary bytes as a song: as a whole file, and as the one track of a format-0 and of a
// format-1 file. Every song that loads is saved to memory and loaded again, which must give the same
// song; every track is read to its end with the track reader. The bytes are also loaded as a single
// track, rescaled from another division; a track load that fails must leave the song as it was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "screen/platform/headless.h"
#include "smf/smf.h"
#include "store/song.h"
#include "store/store.h"
#include "store/trkbuf.h"
#include "store/trkio.h"

namespace {

using Bytes = std::vector<uint8_t>;

void require(bool ok) {
    if (!ok) std::abort();
}

// Reads every track to its end; a track never yields more events than it has bytes.
void read_tracks() {
    for (uint32_t u = 1; u <= song.ntrks; ++u) {
        const uint16_t t = static_cast<uint16_t>(u);
        if (!trkbuf_find(t)) continue;
        uint32_t budget = trkbuf_getlen(t) + 1;
        trk_rewind(t);
        Event ev;
        while (trk_get_event(t, &ev) == 0)
            require(--budget > 0);
    }
}

// The song as smf_save_to writes it.
Bytes saved_song() {
    Bytes image(smf_save_size());
    uint32_t len = 0;
    require(smf_save_mem(image.data(), static_cast<uint32_t>(image.size()), &len) == SMF_OK);
    require(len == image.size());
    return image;
}

// Saves the song, loads the saved image and saves again: both images must be the same.
void round_trip() {
    const Bytes first = saved_song();
    require(smf_load_mem(first.data(), static_cast<uint32_t>(first.size())) == SMF_OK);
    require(saved_song() == first);
}

// Loads the file as the song's last track while other tracks hold data, at a division of the song that
// differs from the file's, so that the track is rescaled: a failure must leave the song as it was.
void try_track_load(const Bytes& file) {
    if (song.ntrks < 2) return;
    song.division = song.division == 97 ? 98 : 97;
    const uint16_t division = song.division;
    const Bytes before = saved_song();
    if (smf_load_track_mem(file.data(), static_cast<uint32_t>(file.size()), song.ntrks, 1, nullptr) == SMF_OK) {
        read_tracks();
        return;
    }
    require(song.division == division);
    require(saved_song() == before);
}

void try_load(const Bytes& file) {
    if (smf_load_mem(file.data(), static_cast<uint32_t>(file.size())) != SMF_OK) return;
    read_tracks();
    round_trip();
    read_tracks();
    if (song.ntrks > 0) {
        smf_load_track_mem(file.data(), static_cast<uint32_t>(file.size()), 1, 1, nullptr);
        read_tracks();
        try_track_load(file);
    }
}

// The input as the one track of a file of the given format.
Bytes wrapped(uint16_t format, const uint8_t* data, size_t size) {
    Bytes f = {'M',
               'T',
               'h',
               'd',
               0,
               0,
               0,
               6,
               0,
               static_cast<uint8_t>(format),
               0,
               1,
               0,
               96,
               'M',
               'T',
               'r',
               'k',
               static_cast<uint8_t>(size >> 24),
               static_cast<uint8_t>(size >> 16),
               static_cast<uint8_t>(size >> 8),
               static_cast<uint8_t>(size)};
    f.insert(f.end(), data, data + size);
    return f;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A small store, so that the out-of-memory paths are reached too; every load empties it.
    static bool started = (hl_reset(), store_reset(256u << 10), true);
    (void)started;
    try_load(Bytes(data, data + size));
    try_load(wrapped(0, data, size));
    try_load(wrapped(1, data, size));
    return 0;
}
