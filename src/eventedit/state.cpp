#include "eventedit/state.h"

#include "store/convert.h"
#include "store/history.h"
#include "store/song.h"

uint16_t ed_track;
uint32_t ed_top;
uint32_t ed_cur;
uint16_t ed_row;
uint16_t ed_col;
uint16_t ed_insert = 0;
uint16_t ed_mark = 0;
uint32_t ed_mark_start;
uint32_t ed_mark_end;
uint32_t ed_list_gen = 0;
uint32_t ed_read_gen = 0;
uint16_t ed_cut_full = 0;
uint32_t ed_cut_head = 0;
uint32_t ed_cut_tail = 0;
uint16_t ed_first = 1;
uint32_t ed_sum_start = 4;
uint32_t ed_play_from = 0;

namespace {
uint32_t ed_track_gen = 0; // the number of the list the track's bytes hold
uint32_t gen_last = 0;     // the highest list number handed out; numbers are never handed out twice
} // namespace

void ed_state_reset() {
    ed_track = ed_row = ed_col = 0;
    ed_top = ed_cur = 0;
    ed_insert = ed_mark = 0;
    ed_mark_start = ed_mark_end = 0;
    ed_list_gen = ed_track_gen = ed_read_gen = 0;
    ed_cut_full = 0;
    ed_cut_head = ed_cut_tail = 0;
    ed_first = 1;
    ed_sum_start = 4;
    ed_play_from = 0;
    hist_el_clear();
}

void ed_touch() {
    ed_list_gen = ++gen_last;
}

uint16_t ed_changed() {
    return ed_list_gen != ed_track_gen ? 1 : 0;
}

void ed_track_holds_list() {
    ed_track_gen = ed_list_gen;
}

int16_t ed_write_back() {
    if (!ed_changed()) return ED_BACK_HELD;
    const bool back_as_read = ed_list_gen == ed_read_gen;
    if (back_as_read && hist_song_put_back()) {
        ed_track_holds_list();
        return ED_BACK_RESTORED;
    }
    if (WriteML(ed_track) != 0) return ED_BACK_FAILED;
    ed_track_holds_list();
    return ED_BACK_WRITTEN;
}

uint8_t ed_track_channel() {
    const uint16_t ch = trk_chan_get(ed_track);
    return ch >= 1 && ch <= 16 ? static_cast<uint8_t>(ch) : 1;
}
