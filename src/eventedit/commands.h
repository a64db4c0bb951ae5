#pragma once
// Editing commands of the event editor: the column handlers of the cursor row, note entry by name,
// insert mode's new note, marking, the cut buffer (cut, copy, two kinds of paste), jump and play.

#include <cstdint>

// Column handlers: act on key k for the current event, by the cursor column (2, 22, 24, 31, 35, 40).
void ed_ev_col_ch(uint16_t k);
void ed_ev_col_dt(uint16_t k);
void ed_ev_col_note(uint16_t k);
void ed_ev_col_key(uint16_t k);
void ed_ev_col_vel(uint16_t k);
void ed_ev_col_gate(uint16_t k);

// Three-character note-name field at (x, y) started with key k; returns the key number it names,
// kept within 0-127 (c's own key when nothing was typed).
uint16_t ed_ev_note_entry(uint16_t k, uint16_t x, uint16_t y, uint32_t c);

// The longest delta time or gate a track holds (the largest variable-length number of a file).
constexpr uint32_t TICKS_MAX = 0x0FFFFFFF;

// Insert mode's default note, where no earlier note can be copied: a note that sounds and is kept when
// the track is written back. The "Midi Event" menu's new note takes its velocity and gate too.
constexpr uint8_t ED_NEW_NOTE_KEY = 64;
constexpr uint8_t ED_NEW_NOTE_VEL = 64;
constexpr uint32_t ED_NEW_NOTE_GATE = 1;

// Adds a note after the current event, a copy of the nearest earlier note. Returns the new cell;
// 0 on the last cell, on the end-of-track event or without room in the pool (a message says so).
uint32_t ed_ev_insert_after();

// A note played into the editor (step entry): the nearest earlier note's copy, as insert mode puts
// in, with the played key and velocity, and delta ticks after the event before it. It goes in after
// the current event, or before the end-of-track event when that is current, as one history step, or as
// part of the step the caller holds open; the cursor moves onto it.
// Returns the new cell, 0 without room (a message says so).
uint32_t ed_ev_put_played(uint8_t key, uint8_t vel, uint32_t delta);

// The step of the nearest earlier note-on at or before the current event that is not a chord's later
// note (delta 0 behind another note-on): what a note played next is put in after. `fallback` when
// there is none.
uint32_t ed_ev_last_step(uint32_t fallback);

// A note played outside insert mode: the current note takes its key, and its velocity while the
// cursor is in VEL, as typing its name does; one history step. Nothing happens on another event.
void ed_ev_played_key(uint8_t key, uint8_t vel);

// CTRL+B: starts marking at the current event, or drops the mark.
void ed_ev_mark();

// Closes the mark at cell c (a single-event range without a mark). 1 closed; 0 when c is the last
// cell or lies outside the range.
int16_t ed_ev_mark_close(uint32_t c);

// Copies the marked range (or the current event) into the cut buffer. 1 copied, 0 not (nothing
// changed).
int16_t ed_ev_copy();

// Moves the marked range (or the current event) out of the list into the cut buffer. 1 cut, 0 not.
int16_t ed_ev_cut();

// DEL: as ed_ev_cut, but the event after the range takes the range's deltas, so every later event
// keeps its time. 1 cut, 0 not.
int16_t ed_ev_delete();

// CTRL+T: asks for the current event's time on row 2, between the events before and after it, and
// moves the event there; the later events keep their times.
void ed_ev_time();

// Inserts the cut buffer's own cells before the current event and empties it. 1 inserted, 0 empty.
int16_t ed_ev_paste_move();

// Inserts copies of the cut buffer before the current event; the buffer stays. 1 inserted, 0 not
// (empty buffer, or no room: the list is left as it was).
int16_t ed_ev_paste_copy();

// Frees the cut buffer's cells and empties it.
void ed_ev_cut_clear();

// The cut buffer's times (deltas and gates) from division from to division to, each absolute time
// rounded to the nearest tick, so that a range copied in one song is pasted in time into a song of
// another division. Nothing changes when either division is 0 or they are the same.
void ed_ev_cut_rescale(uint16_t from, uint16_t to);

// Asks for a measure on row 4 and shows its first event there.
void ed_ev_jump();

// Home: the first event (while marking, the mark start) on row 4, as a jump shows it.
void ed_ev_home();

// End: the end-of-track event (the last cell of a list without one) on row 4, as a jump shows it.
void ed_ev_end();

// Ticks ed_ev_play plays: with a mark, the marked range (the mark is closed at the current event);
// else the current measure (one = 1) or from its start to the end (end FFFFFFFFh). 1; 0 when the mark
// cannot be closed at the current event.
int16_t ed_ev_play_bounds(uint16_t one, uint32_t* start, uint32_t* end);

// Follows a play from the editor: the cursor on the event last sent, row 2 saying what plays, the
// measure and beat at song time t, and what the keys do. Begin puts the cursor on the first event at
// or after start.
void ed_ev_follow_begin(const char* what, const char* keys, uint32_t start);
void ed_ev_follow(uint32_t t);

// Plays the current measure (one = 1) or from it to the end, of track trk (0 = all tracks); with a
// mark, the marked range. Writes a changed list into the track first. While it plays the cursor
// follows the event last sent and row 2 shows the position; the cursor stays where the play stopped,
// and the state's play_from keeps where it was before. 1 played, 0 not.
int16_t ed_ev_play(uint16_t trk, uint16_t one);
