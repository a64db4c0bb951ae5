#include "store/song.h"

#include <cstddef>
#include <cstdint>

SongHeader song = {1, 0, 48};

namespace {
std::vector<uint16_t> chan_table; // entry per track number, entry 0 unused
uint32_t state_now = 0;   // the song's state number
uint32_t state_saved = 0; // the state number at the last load or save
uint32_t state_last = 0;  // the highest number handed out
} // namespace

uint16_t trk_chan_get(uint16_t trk) {
    return trk < chan_table.size() ? chan_table[trk] : 0;
}

void trk_chan_set(uint16_t trk, uint16_t channel) {
    if (trk >= chan_table.size()) chan_table.resize(std::size_t{trk} + 1, 0);
    chan_table[trk] = channel;
}

std::vector<uint16_t> trk_chan_copy(uint16_t n) {
    std::vector<uint16_t> entries(std::size_t{n} + 1, 0);
    for (std::size_t t = 0; t < entries.size() && t < chan_table.size(); ++t)
        entries[t] = chan_table[t];
    return entries;
}

void trk_chan_restore(const std::vector<uint16_t>& entries) {
    chan_table = entries;
}

void song_mark_changed() {
    state_now = ++state_last;
}

void song_mark_saved() {
    state_saved = state_now;
}

void song_file_lost() {
    state_saved = UINT32_MAX; // a number never handed out: no state of the song is on file
}

int song_changed() {
    return state_now != state_saved ? 1 : 0;
}

uint32_t song_state() {
    return state_now;
}

void song_back_to(uint32_t state) {
    state_now = state;
}

void song_reset() {
    song = SongHeader{1, 0, 48};
    chan_table.clear();
    song_mark_saved();
}

uint64_t song_rescaled(uint64_t t, uint16_t from, uint16_t to) {
    return (t * to + from / 2) / from;
}
