#pragma once
// The song header and the track channel table: the song-wide values every module reads.

#include <cstdint>
#include <vector>

// Most tracks a song holds: what the 16-bit track count of a MIDI file can say. Every per-track table
// grows with the song up to this; memory (the track buffer store) is the only other bound.
constexpr uint16_t SONG_MAX_TRACKS = 65535;

// Song header: format (1 at start and after a format-0 load), ntrks (0 to SONG_MAX_TRACKS), division
// (ticks per quarter note, 48 at start).
struct SongHeader {
    uint16_t format;
    uint16_t ntrks;
    uint16_t division;
};

// The song in memory.
extern SongHeader song;

// Track channel table: each track's MIDI channel 1 to 16 (0 before the first song is loaded and for a
// track never given one). It grows as entries are set.
uint16_t trk_chan_get(uint16_t trk);
void trk_chan_set(uint16_t trk, uint16_t channel);
// Entries 0 to n of the table (0 where it has none), and the table set back from such a copy.
std::vector<uint16_t> trk_chan_copy(uint16_t n);
void trk_chan_restore(const std::vector<uint16_t>& entries);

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
