#pragma once
// The event editor's state, shared by the list view, the commands, the menus, the SysEx editor and
// the key loop. Insert mode, the cut buffer and the checksum start survive leaving the editor; the
// rest is set up at every entry. The initial values are those of program start.

#include <cstdint>

// The marked range.
struct EdMark {
    uint16_t mode = 0;  // 0 no mark, 1 marking (range follows the cursor), 2 closed
    uint32_t start = 0; // first cell of the marked range
    uint32_t end = 0;   // last cell of the marked range
};

// The cut buffer: a chain of cells out of the list.
struct EdCut {
    uint16_t full = 0; // the buffer holds a chain
    uint32_t head = 0; // first cell of the chain
    uint32_t tail = 0; // last cell of the chain
};

struct EdState {
    // Where the editor stands.
    uint16_t track = 0; // the track being edited (1..ntrks)
    uint32_t top = 0;   // cell shown on row 4
    uint32_t cur = 0;   // current event, the one on the cursor row
    uint16_t row = 0;   // cursor row, 4..24
    uint16_t col = 0;   // cursor column: the col of one of the fields below
    EdMark mark;
    uint32_t play_from = 0; // the current event before the last play, until a key follows it (0: none)

    // Whether the edit list differs from what the track's bytes hold. Every operation that changes a
    // cell, a cell's data or the order of the list calls ed_touch, which gives list_gen a number never
    // used before in the run; an operation that finds nothing to change (a value typed over with
    // itself, a modify left as it was) does not call it. track_gen is the number of the list the
    // track's bytes hold: the list as ReadML built it when the editor was entered, or as it was last
    // written into the track. An undo that brings the list back to an earlier state may put that
    // state's number back into list_gen; the list then counts as that state again (back at
    // track_gen: unchanged).
    uint32_t list_gen = 0;
    uint32_t read_gen = 0;  // the number of the list as ReadML built it at the editor's entry
    uint32_t track_gen = 0; // the number of the list the track's bytes hold

    // Kept from one run of the editor to the next.
    uint16_t insert = 0; // insert mode on (1) or off (0)
    EdCut cut;
    uint32_t sum_start = 4; // checksum start address of the SysEx editor
};

// The one event editor's state.
EdState& ed_state();

// The list changed: its list_gen takes a new number.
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
// cells belong to the pool, which a store reset renews). For test fixtures: the program starts with them.
void ed_state_reset();
