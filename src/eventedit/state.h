#pragma once
// Editor state shared by the list view, the commands, the menus, the SysEx editor and the key loop.
// Insert mode, the cut buffer and the checksum start survive leaving the editor; the rest is set up
// at every entry.

#include <cstdint>

extern uint16_t ed_track;      // the track being edited (1..ntrks)
extern uint32_t ed_top;        // cell shown on row 4
extern uint32_t ed_cur;        // current event, the one on the cursor row
extern uint16_t ed_row;        // cursor row, 4..24
extern uint16_t ed_col;        // cursor column: the col of one of the fields below
extern uint16_t ed_insert;     // insert mode on (1) or off (0)
extern uint16_t ed_mark;       // 0 no mark, 1 marking (range follows the cursor), 2 closed
extern uint32_t ed_mark_start; // first cell of the marked range
extern uint32_t ed_mark_end;   // last cell of the marked range
extern uint16_t ed_cut_full;   // the cut buffer holds a chain
extern uint32_t ed_cut_head;   // first cell of the cut buffer
extern uint32_t ed_cut_tail;   // last cell of the cut buffer
extern uint16_t ed_first;      // the editor has not been entered yet in this run
extern uint32_t ed_sum_start;  // checksum start address of the SysEx editor
extern uint32_t ed_play_from;  // the current event before the last play, until a key follows it (0: none)

// Whether the edit list differs from what the track's bytes hold. Every operation that changes a cell,
// a cell's data or the order of the list calls ed_touch, which gives ed_list_gen a number never used
// before in the run; an operation that finds nothing to change (a value typed over with itself, a
// modify left as it was) does not call it. ed_track_gen is the number of the list the track's bytes
// hold: the list as ReadML built it when the editor was entered, or as it was last written into the
// track. An undo that brings the list back to an earlier state may put that state's number back into
// ed_list_gen; the list then counts as that state again (back at ed_track_gen: unchanged).
extern uint32_t ed_list_gen;
extern uint32_t ed_read_gen; // the number of the list as ReadML built it at the editor's entry

// The list changed: ed_list_gen takes a new number.
void ed_touch();

// 1 when the list differs from what the track holds, 0 when the track holds it.
uint16_t ed_changed();

// The track holds the list as it stands now (after a successful WriteML, and at the editor's entry).
void ed_track_holds_list();

// Results of ed_write_back.
enum : int16_t {
    ED_BACK_HELD = 0, // the track held the list already: nothing was written
    ED_BACK_RESTORED = 1, // the list was back as read: the track got its own bytes back
    ED_BACK_WRITTEN = 2, // the list was written into the track
    ED_BACK_FAILED = 3, // WriteML could not write it (and has said so): the track is as it was
};

// Makes the track hold the edit list, the one place that decides how: nothing when it holds it
// already; its own bytes back from the open song step when every change since the entry was undone
// (a play had written them in), so that a track only looked at keeps its bytes; else WriteML.
int16_t ed_write_back();

// Rows of the event list.
constexpr uint16_t ED_FIRST_ROW = 4;

// The fields of an event row: the column the cursor stands on, and the column where the field's quick
// entry opens (its digits end just before the next field).
struct EdField {
    uint16_t col;
    uint16_t entry;
};
constexpr EdField ED_CH = {2, 1};      // channel
constexpr EdField ED_DT = {22, 17};    // delta time
constexpr EdField ED_NOTE = {24, 24};  // the event: note name or kind
constexpr EdField ED_KEY = {31, 29};   // key number, first data byte, beat numerator
constexpr EdField ED_VEL = {35, 33};   // velocity, second data byte, tempo, beat denominator
constexpr EdField ED_GATE = {40, 37};  // gate time, channel prefix, port
constexpr uint16_t ED_BEND_ENTRY = 31; // a pitch bend's five digits take the key and velocity fields
constexpr uint16_t ED_MEAS_ENTRY = 5;  // the measure number of row 4 (jump)
constexpr uint16_t ED_STEP_ENTRY = 18; // the current event's time on row 2

// MIDI channel 1-16 of the edited track from the track channel table (1 while the table has none).
uint8_t ed_track_channel();

// Puts the whole editor state back to its values at program start (frees nothing: the cut buffer's
// cells belong to the pool, which a store reset renews). For start-up and test fixtures.
void ed_state_reset();
