#pragma once
// Track editor: the track list screen ("E Edit" of the main menu) and the track commands of its
// COMMAND legend, all working on the song in memory.

#include <cstdint>

#include "screen/window.h"

// Program-wide state of the track editor, kept between visits.
struct TrackListState {
    uint16_t cursor;      // track under the highlight bar; brought back to 1 when out of range
    uint16_t copy_mode;   // 1 while a TRACK COPY waits for its destination
    uint16_t copy_source; // source track of the pending copy
    WinRec copy_win;      // the TRACK COPY window while copy_mode is 1
    uint16_t edit_track;  // the track chosen with RETURN or E
    uint16_t top;         // first track of the window the list shows
};

// The track editor's state as it stands (tests).
TrackListState tl_get();
// Back to the state of a fresh run: the bar on track 1, no copy pending (test fixtures).
void tl_reset();

// The "E Edit" command: builds the measure map, then shows the list and runs its commands until
// ESC. A track chosen for editing goes through ReadML and the event editor, and through WriteML only
// when the editor changed its list (a track only looked at keeps its bytes). No result.
void tl_main();

// Draws the title bar, row 2 (cursor track number, song title) and the track box: its 20 rows show
// the window of tracks that holds the cursor track, and its bottom edge where the window stands when
// the song has more tracks. No result.
void tl_list();

// Draws the COMMAND legend box. No result.
void tl_menu();

// The cursor and command loop. Up and Down move the bar (wrapping at both ends), the window
// scrolling at its edges; ROLL UP / ROLL DOWN move a page back / on, Home and End go to the first
// and the last track. Returns 0 to leave the editor, 1 after a command (the caller draws everything
// again), 2 when the state's edit_track is to be edited.
int tl_select();

// TRACK COPY: replaces the destination's data by the source's events, read through the edit list.
// Nothing happens when source equals destination or the source cannot be read.
void tl_copy(uint16_t source, uint16_t destination);

// INSERT: a new track holding the text "new track" and an end of track at the position. A song
// that is full (SONG_MAX_TRACKS) says so and waits for a key; a track left without data when the store
// has no room (the console then shows "Out of memory! [ed_trk_insert]").
void tl_insert(uint16_t track);

// MODIFY MCH: asks for a channel 1-16 and moves every channel message of the track to it. ESC, no
// memory for the window, a track that cannot be read, or one whose messages are all on that channel
// already change nothing.
void tl_mch(uint16_t track);

// MODIFY VEL: asks for a percentage 1-200 and scales every note velocity of the track by it
// (rounded down, kept within 1-127). ESC, no window, a track that cannot be read, or a scaling that
// leaves every velocity as it was change nothing.
void tl_vel(uint16_t track);

// DIVISION (R): asks for a division 1-32767 and rescales every track of the song to it, each event
// at its time rounded to the nearest tick, as one step of the undo history; ESC changes nothing, and so
// does a store without room for the rescaled tracks (a line says so until a key). The argument (the
// cursor track) is not used.
void tl_division(uint16_t track);

// TRACK SAVE: writes the track as a format-0 file chosen in the "TrkSav" file selector. A failed
// write shows "file over fullow" and waits for a key; cancelling does nothing.
void tl_save(uint16_t track);

// TRACK LOAD: opens a new track at the position and fills it from a format-0 file chosen in the
// "TrkLod" selector. Cancelled or failed (the console shows "file I/O error" and waits for a
// key), the new track stays without data and nothing else of the song changes. A file of another
// division is rescaled to the song's when other tracks hold data ("division 480 rescaled to 96"),
// else the song takes it over ("division 480 taken over"); the line waits for a key. A full song
// says so, as INSERT does.
void tl_load(uint16_t track);
