#include "store/song.h"

#include <cstdint>
#include <cstring>

SongHeader song = {1, 0, 48};
uint16_t trk_chan_table[ZKT_MAX_TRACKS + 1];

namespace {
uint32_t state_now = 0;   // the song's state number
uint32_t state_saved = 0; // the state number at the last load or save
uint32_t state_last = 0;  // the highest number handed out
} // namespace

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
    std::memset(trk_chan_table, 0, sizeof trk_chan_table);
    song_mark_saved();
}

uint64_t song_rescaled(uint64_t t, uint16_t from, uint16_t to) {
    return (t * to + from / 2) / from;
}
