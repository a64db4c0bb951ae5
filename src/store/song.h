#pragma once
// The song header and the track channel table: the song-wide values every module reads.

#include <cstdint>

// Highest track number; per-track tables have entries 0 to ZKT_MAX_TRACKS (entry 0 unused).
constexpr uint16_t ZKT_MAX_TRACKS = 20;

// Song header: format (1 at start and after a format-0 load), ntrks (0 to 20), division (ticks per
// quarter note, 48 at start).
struct SongHeader {
    uint16_t format;
    uint16_t ntrks;
    uint16_t division;
};

// The song in memory.
extern SongHeader song;

// Track channel table: each track's MIDI channel 1 to 16 (0 before the first song is loaded).
extern uint16_t trk_chan_table[ZKT_MAX_TRACKS + 1];

// Sets the song header to its start values (format 1, no tracks, division 48), clears the channel table
// and marks the song saved (an empty song holds nothing to lose).
void song_reset();

// Whether the song in memory differs from its file. Every change of the track buffer store marks the
// song changed (a track command, an edit written back, TRACK LOAD); a load and a successful save mark it
// saved. Each change gives the song a new state number, never used before in the run, so an undo can
// note the state a snapshot had and put it back with song_back_to: back at the saved state's number,
// the song counts as unchanged again.
void song_mark_changed();
void song_mark_saved();
void song_file_lost();             // the song's file no longer holds any state of it (replaced by other data)
int song_changed();                // 1 when the song differs from what was last loaded or saved
uint32_t song_state();             // the state number of the song as it stands
void song_back_to(uint32_t state); // the song is again as it was in that state (undo and redo)

// Time t at division from, at division to: rounded to the nearest tick (t below 2^32, from not 0).
uint64_t song_rescaled(uint64_t t, uint16_t from, uint16_t to);
