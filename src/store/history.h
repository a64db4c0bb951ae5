#pragma once
// Undo history of the song (the track list's commands) and of the edit list (the event editor's
// changes). Each step holds the state of what it changed on the side the song is not at: undoing a
// step swaps that state back in and keeps the replaced one for the redo, so a step holds one copy.
// The history lives in ordinary memory, outside the far heap, within one budget shared by both
// histories; when it is exceeded the oldest steps go first. A step is begun before its change
// (taking the memory it needs, or refusing) and ended after it.

#include <cstdint>

// Bytes both histories may hold together, and the most steps each keeps.
constexpr uint32_t HIST_BUDGET = 64u * 1024u * 1024u;
constexpr uint16_t HIST_STEPS = 1000;

// Result of an undo or a redo.
constexpr int HIST_DONE = 0;      // the step was undone or redone
constexpr int HIST_NONE = 1;      // there was no step to undo or redo
constexpr int HIST_NO_MEMORY = 2; // no room for it: nothing changed

// What a track command did to the song.
constexpr uint8_t HIST_TRACK_CHANGED = 0; // the track's bytes (and the song header) changed
constexpr uint8_t HIST_TRACK_ADDED = 1;   // a track was put in at the position, the later ones moved up
constexpr uint8_t HIST_TRACK_REMOVED = 2; // the track was taken out, the later ones moved down
constexpr uint8_t HIST_SONG_REWRITTEN = 3; // every track's bytes (and the song header) changed

// Begins a song step for a command of that kind on track (1..ntrks; for HIST_SONG_REWRITTEN the
// track the bar goes back to). Returns 1, or 0 when the bytes it
// must keep do not fit in the history (the command must then not run).
int hist_song_begin(uint8_t kind, uint16_t track);

// Ends the song step: it is recorded when the command changed the song (dropping the steps that
// could have been redone), else forgotten.
void hist_song_end();

// Puts the bytes the open song step keeps back into its track: the event editor's play wrote changes
// into the track that were undone since. Returns 1, or 0 when there is no such step or the store has
// no room (nothing changed).
int hist_song_put_back();

// Undoes or redoes the latest song step: track bytes, number and order of tracks, song header and
// channel table; the measure map is built again. *track gets the step's track. HIST_DONE, HIST_NONE
// or HIST_NO_MEMORY.
int hist_song_undo(uint16_t* track);
int hist_song_redo(uint16_t* track);

// Begins an edit-list step that will replace the count events from cell first (count 0: events
// will be put in, first is unused); `state` is the editor's number of the list as it stands, which an
// undo gives back. A step begun while another is open is part of that one: its begin, end and cancel
// do nothing. Returns 1, or 0 when the events do not fit in the history.
int hist_el_begin(uint32_t first, uint32_t count, uint32_t state);

// 1 when the open step holds one event and cell c holds exactly that event.
int hist_el_unchanged(uint32_t c);

// Ends the open step: count events from cell at now stand where the step's events stood (count 0:
// at is the cell that follows the removed events, 0 for the end of the list).
void hist_el_end(uint32_t at, uint32_t count);

// Forgets the open step (nothing changed).
void hist_el_cancel();

// Undoes or redoes the latest edit-list step; *cursor gets the first event the step put back, or
// the event that now follows the removed ones. *state gives the list's number as it stands and gets
// the number of the list the step leaves. HIST_DONE, HIST_NONE or HIST_NO_MEMORY (the pool or the
// heap has no room for the events to be put back).
int hist_el_undo(uint32_t* cursor, uint32_t* state);
int hist_el_redo(uint32_t* cursor, uint32_t* state);

// Forgets every edit-list step (the list is converted anew).
void hist_el_clear();

// Steps that can be undone, and redone, in each history (readings for tests and benchmarks).
uint16_t hist_song_undo_count();
uint16_t hist_song_redo_count();
uint16_t hist_el_undo_count();
uint16_t hist_el_redo_count();

// Bytes the histories hold; the budget can be lowered for tests.
uint32_t hist_used();
void hist_set_budget(uint32_t bytes);

// Forgets both histories and sets the budget to HIST_BUDGET (start-up and test fixtures).
void hist_reset();
