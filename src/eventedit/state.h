#pragma once
// Editor state shared by the list view, the commands, the menus, the SysEx editor and the key loop.
// Insert mode, the cut buffer and the checksum start survive leaving the editor; the rest is set up
// at every entry.

#include <cstdint>

extern uint16_t ed_track;      // the track being edited (1..20)
extern uint16_t ed_top;        // cell shown on row 4
extern uint16_t ed_cur;        // current event, the one on the cursor row
extern uint16_t ed_row;        // cursor row, 4..24
extern uint16_t ed_col;        // cursor column: 2, 22, 24, 31, 35 or 40
extern uint16_t ed_insert;     // insert mode on (1) or off (0)
extern uint16_t ed_mark;       // 0 no mark, 1 marking (range follows the cursor), 2 closed
extern uint16_t ed_mark_start; // first cell of the marked range
extern uint16_t ed_mark_end;   // last cell of the marked range
extern uint16_t ed_changed;    // the edit list changed since it was last written into the track
extern uint16_t ed_cut_full;   // the cut buffer holds a chain
extern uint16_t ed_cut_head;   // first cell of the cut buffer
extern uint16_t ed_cut_tail;   // last cell of the cut buffer
extern uint16_t ed_first;      // the editor has not been entered yet in this run
extern uint16_t ed_sum_start;  // checksum start address of the SysEx editor

// Rows of the event list.
constexpr uint16_t ED_FIRST_ROW = 4;

// MIDI channel 1-16 of the edited track from the track channel table (1 while the table has none).
uint8_t ed_track_channel();

// Puts the whole editor state back to its values at program start (frees nothing: the cut buffer's
// cells belong to the pool, which a store reset renews). For start-up and test fixtures.
void ed_state_reset();
