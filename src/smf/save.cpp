// Saving the song, or one track, as a Standard MIDI File: the track buffers are written unchanged.
#include <cstdio>
#include <cstdlib>
#include <cstddef>
#include <cstring>
#include <vector>

#include "dos/path.h"

#include "screen/screen.h"
#include "smf/smf.h"
#include "store/event.h"
#include "store/song.h"
#include "store/trkbuf.h"
#include "store/trkio.h"

namespace {

constexpr uint32_t CHUNK_HDR = 8;

// Writes one byte; 0, or 1 when it could not be written.
inline int out_byte(SmfOut* out, uint8_t b) {
    if (out->file) {
        if (dos_fputc(b, out->file) == DOS_EOF) return 1;
        out->len++;
        return 0;
    }
    if (out->len >= out->cap) return 1;
    out->mem[out->len++] = b;
    return 0;
}

// Writes n bytes; 0, or 1 when one could not be written.
int out_bytes(SmfOut* out, const uint8_t* src, uint32_t n) {
    if (!out->file) {
        if (n > out->cap - out->len) return 1;
        std::memcpy(out->mem + out->len, src, n);
        out->len += n;
        return 0;
    }
    for (uint32_t i = 0; i < n; i++)
        if (out_byte(out, src[i])) return 1;
    return 0;
}

// A track without data goes out as an end of track alone: a chunk of length 0 is no track, and the
// saved song could not be loaded again.
constexpr uint8_t EMPTY_TRACK[] = {0x00, META_PREFIX, META_EOT, 0x00};

// The bytes a track is saved with; their count in *length.
const uint8_t* track_bytes(uint16_t trk, uint32_t* length) {
    uint8_t* hdr = trkbuf_find(trk);
    *length = hdr ? trkbuf_getlen(trk) : 0;
    if (*length != 0) return trkbuf_data(hdr);
    *length = sizeof EMPTY_TRACK;
    return EMPTY_TRACK;
}

// Writes the "MTrk" chunk of track trk. Returns 0, 4 (the chunk header failed) or 5 (a byte failed).
// Prints its line when verbose.
int put_track(SmfOut* out, uint16_t trk, int verbose) {
    uint32_t length;
    const uint8_t* data = track_bytes(trk, &length);
    if (smf_put_chunk(out, "MTrk", length)) return SMF_IO_ERROR;
    if (verbose)
        con_printf("Track No = %2u   Block Size = %6lu\r\n", trk, static_cast<unsigned long>(length));
    return out_bytes(out, data, length) ? SMF_OVERFLOW : SMF_OK;
}

int put_header(SmfOut* out, uint16_t format, uint16_t ntrks, uint16_t division) {
    if (smf_put_chunk(out, "MThd", 6)) return SMF_IO_ERROR;
    if (smf_put16(out, format) | smf_put16(out, ntrks) | smf_put16(out, division)) return SMF_IO_ERROR;
    return SMF_OK;
}

// Creates path and runs the writer into it. The file replaces the old one only when every byte was
// written, so a failure that shows only at the close is a failure too.
int save_file(const char* path, int (*write)(SmfOut*, uint16_t), uint16_t trk) {
    SmfOut out{};
    out.file = dos_fcreate(path);
    if (!out.file) return SMF_NOT_FOUND;
    int r = write(&out, trk);
    if (dos_fclose(out.file) != 0 && r == SMF_OK) r = SMF_OVERFLOW;
    return r;
}

// The merge of all tracks into one format-0 track, the inverse of the loader's split: every event at
// its absolute time, events of one time in ascending track number and, within a track, in file order
// (the order the sequencer plays them in); one end of track at the time the last track ends.
// Entries by track number, as many as the song has tracks.
struct Merge {
    std::vector<Event> ev;       // each track's next event
    std::vector<uint32_t> at;    // its absolute time
    std::vector<bool> open;      // the track has events left
    uint32_t end;                // latest end of track
};

// A status the reader never gives: a byte it cannot decode (a data byte without running status)
// leaves the Event as it was, and is left out.
constexpr uint8_t UNDECODED = 0xF4;

void merge_read(Merge* m, uint16_t t) {
    int r;
    do {
        m->ev[t].status = UNDECODED;
        r = trk_get_event(t, &m->ev[t]);
    } while (r == 0 && m->ev[t].status == UNDECODED);
    m->at[t] = trk_cursor(t).abs_time;
    if (r != 0) {
        m->open[t] = false;
        if (m->at[t] > m->end) m->end = m->at[t];
    }
}

// Writes (out) or counts (out null) the merged track's bytes; *count gets their number. 0, or 1 when
// a byte could not be written.
int merge_tracks(SmfOut* out, uint32_t* count) {
    const std::size_t n = std::size_t{song.ntrks} + 1;
    Merge m{std::vector<Event>(n), std::vector<uint32_t>(n), std::vector<bool>(n), 0};
    *count = 0;
    auto put = [&](uint8_t b) { return out ? out_byte(out, b) : (++*count, 0); };
    auto put_vlq = [&](uint32_t v) {
        uint8_t tmp[5];
        int n = 0;
        do
            tmp[n++] = static_cast<uint8_t>(v & 0x7F);
        while ((v >>= 7) != 0);
        int r = 0;
        while (n-- > 0)
            r |= put(static_cast<uint8_t>(tmp[n] | (n ? 0x80 : 0)));
        return r;
    };
    for (uint32_t u = 1; u <= song.ntrks; u++) {
        const uint16_t t = static_cast<uint16_t>(u);
        if (!trkbuf_find(t)) continue;
        trk_rewind(t);
        m.open[t] = true;
        merge_read(&m, t);
    }
    uint32_t now = 0;
    uint8_t run = 0;
    for (;;) {
        uint16_t next = 0;
        for (uint32_t t = 1; t <= song.ntrks; t++)
            if (m.open[t] && (next == 0 || m.at[t] < m.at[next])) next = static_cast<uint16_t>(t);
        if (next == 0) break;
        const Event& e = m.ev[next];
        int r = put_vlq(m.at[next] - now);
        now = m.at[next];
        if (e.status >= 0x80 && e.status < MIDI_SYSEX) {
            if (e.status != run) r |= put(e.status);
            run = e.status;
            r |= put(e.data1);
            if (e.data2 != EV_NO_DATA) r |= put(e.data2);
        } else {
            // Meta and SysEx events cancel running status.
            run = 0;
            if (e.status < 0x80) r |= put(META_PREFIX);
            r |= put(e.status);
            r |= put_vlq(e.length);
            for (uint32_t i = 0; i < e.length; i++)
                r |= put(e.data[i]);
        }
        if (r) return 1;
        merge_read(&m, next);
    }
    return put_vlq(m.end - now) | put(META_PREFIX) | put(META_EOT) | put(0);
}

int write_merged(SmfOut* out, uint16_t) {
    return smf_save_merged_to(out);
}

int write_song(SmfOut* out, uint16_t) {
    return smf_save_to(out);
}

// The song's header and tracks; the saver's lines on the console when verbose.
int put_song(SmfOut* out, int verbose) {
    if (put_header(out, song.format, song.ntrks, song.division) != SMF_OK) return SMF_IO_ERROR;
    if (verbose)
        con_printf("Format = %u   Ntrks = %u   Division = %u\r\n", song.format, song.ntrks, song.division);
    for (uint32_t t = 1; t <= song.ntrks; t++) {
        int r = put_track(out, static_cast<uint16_t>(t), verbose);
        if (r != SMF_OK) return r;
    }
    return SMF_OK;
}

char song_path[DOS_PATH_MAX];
bool song_split = false;

// Names a rescue file can take before the saver gives up on a directory.
constexpr uint32_t RESCUE_TRIES = 1000;
// Longest file name the file systems take, in bytes.
constexpr size_t NAME_BYTES_MAX = 255;

// Bytes of the UTF-8 name that fit into max bytes, cut before a character, never inside one.
size_t name_bytes_within(const char* name, size_t max) {
    size_t n = std::strlen(name);
    if (n <= max) return n;
    n = max;
    while (n > 0 && (static_cast<uint8_t>(name[n]) & 0xC0) == 0x80)
        --n;
    return n;
}

// Writes the song, printing nothing, into a new file dir + stem + "-SAVE[n].MID" of the first n free
// (none, then 1, 2 ...); its path goes into name. Returns 0, or the failure of the first name that
// was free.
int rescue_in(const char* dir, const char* stem, char* name, size_t size) {
    for (uint32_t n = 0; n < RESCUE_TRIES; ++n) {
        char suffix[24];
        if (n == 0)
            std::snprintf(suffix, sizeof suffix, "-SAVE.MID");
        else
            std::snprintf(suffix, sizeof suffix, "-SAVE%u.MID", static_cast<unsigned>(n));
        const int stem_len = static_cast<int>(name_bytes_within(stem, NAME_BYTES_MAX - std::strlen(suffix)));
        const int len = std::snprintf(name, size, "%s%.*s%s", dir, stem_len, stem, suffix);
        if (len < 0 || static_cast<size_t>(len) >= size) return SMF_NOT_FOUND;
        if (dos_name_taken(name)) continue;
        SmfOut out{};
        out.file = dos_fcreate_new(name);
        if (!out.file) return SMF_NOT_FOUND;
        int r = put_song(&out, 0);
        if (dos_fclose(out.file) == 0 && r == SMF_OK) return SMF_OK;
        // A file that took the name while the song was written stays; the next name is tried.
        if (r == SMF_OK && dos_name_taken(name)) continue;
        return r == SMF_OK ? SMF_OVERFLOW : r;
    }
    return SMF_NOT_FOUND;
}

} // namespace

int smf_put16(SmfOut* out, uint16_t value) {
    return out_byte(out, static_cast<uint8_t>(value >> 8)) | out_byte(out, static_cast<uint8_t>(value));
}

int smf_put32(SmfOut* out, uint32_t value) {
    return smf_put16(out, static_cast<uint16_t>(value >> 16)) | smf_put16(out, static_cast<uint16_t>(value));
}

int smf_put_chunk(SmfOut* out, const char* id, uint32_t length) {
    if (out_bytes(out, reinterpret_cast<const uint8_t*>(id), 4)) return 1;
    return smf_put32(out, length);
}

int smf_save_to(SmfOut* out) {
    return put_song(out, 1);
}

int smf_save_track_to(SmfOut* out, uint16_t trk) {
    if (put_header(out, 0, 1, song.division) != SMF_OK) return SMF_IO_ERROR;
    return put_track(out, trk, 0);
}

int smf_save(const char* path) {
    smf_print_file_name(path);
    int r = save_file(path, write_song, 0);
    if (r == SMF_OK) {
        song_mark_saved();
        smf_set_song_path(path, false);
        if (smf_cut_short(path)) smf_cut_short_end();
    }
    return r;
}

int smf_save_merged_to(SmfOut* out) {
    uint32_t length;
    merge_tracks(nullptr, &length);
    if (put_header(out, 0, 1, song.division) != SMF_OK) return SMF_IO_ERROR;
    if (smf_put_chunk(out, "MTrk", length)) return SMF_IO_ERROR;
    return merge_tracks(out, &length) ? SMF_OVERFLOW : SMF_OK;
}

int smf_save_merged(const char* path) {
    return save_file(path, write_merged, 0);
}

int smf_save_track(const char* path, uint16_t trk) {
    return save_file(path, smf_save_track_to, trk);
}

int smf_song_stem(const char* path, DosPathParts* parts) {
    if (dos_path_split(path, parts) != 0) return -1;
    // A path that names no file ("dir/.MID", from a directory given at start-up) has ".MID" alone as its
    // name: the song is NONAME there.
    if (parts->name[0] == 0 || (std::strlen(parts->name) == 4 && dos_is_mid_name(parts->name)))
        std::strcpy(parts->name, "NONAME");
    return 0;
}

int smf_save_rescue(const char* path, char* name, size_t size) {
    static DosPathParts parts;
    if (smf_song_stem(path, &parts) != 0) return SMF_NOT_FOUND;
    int r = rescue_in(parts.dir, parts.name, name, size);
    // A directory that takes no file (a read-only stick, a directory gone): the current one, then the
    // home directory, so that the song is not lost where zkt was started on the same directory.
    if (r != SMF_OK && parts.dir[0] != 0) r = rescue_in("", parts.name, name, size);
    const char* home = std::getenv("HOME");
    if (r != SMF_OK && home && home[0] == '/') {
        static char home_dir[DOS_PATH_MAX];
        const bool slash = home[std::strlen(home) - 1] == '/';
        const int len = std::snprintf(home_dir, sizeof home_dir, "%s%s", home, slash ? "" : "/");
        if (len > 0 && static_cast<size_t>(len) < sizeof home_dir)
            r = rescue_in(home_dir, parts.name, name, size);
    }
    return r;
}

const char* smf_song_path() {
    return song_path;
}

void smf_set_song_path(const char* path, bool split) {
    if (std::strlen(path) >= sizeof song_path) return;
    if (path != song_path) std::strcpy(song_path, path);
    song_split = split;
}

int smf_song_split() {
    return song_split ? 1 : 0;
}

uint32_t smf_save_size() {
    uint32_t size = CHUNK_HDR + 6;
    for (uint32_t t = 1; t <= song.ntrks; t++) {
        uint32_t length;
        track_bytes(static_cast<uint16_t>(t), &length);
        size += CHUNK_HDR + length;
    }
    return size;
}

int smf_save_mem(uint8_t* buf, uint32_t cap, uint32_t* len) {
    SmfOut out{};
    out.mem = buf;
    out.cap = buf ? cap : 0;
    int r = smf_save_to(&out);
    *len = out.len;
    return r;
}
