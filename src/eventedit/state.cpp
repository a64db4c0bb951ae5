#include "eventedit/state.h"

#include "store/song.h"

uint16_t ed_track;
uint16_t ed_top;
uint16_t ed_cur;
uint16_t ed_row;
uint16_t ed_col;
uint16_t ed_insert = 0;
uint16_t ed_mark = 0;
uint16_t ed_mark_start;
uint16_t ed_mark_end;
uint16_t ed_changed = 0;
uint16_t ed_cut_full = 0;
uint16_t ed_cut_head = 0;
uint16_t ed_cut_tail = 0;
uint16_t ed_first = 1;
uint16_t ed_sum_start = 4;

void ed_state_reset() {
    ed_track = ed_top = ed_cur = ed_row = ed_col = 0;
    ed_insert = ed_mark = ed_mark_start = ed_mark_end = ed_changed = 0;
    ed_cut_full = ed_cut_head = ed_cut_tail = 0;
    ed_first = 1;
    ed_sum_start = 4;
}

uint8_t ed_track_channel() {
    const uint16_t ch = trk_chan_table[ed_track];
    return ch >= 1 && ch <= 16 ? static_cast<uint8_t>(ch) : 1;
}
