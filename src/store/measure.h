#pragma once
// Measure map from the time signatures of track 1, positions (measure, beat, tick) of absolute times,
// and the first cell of a measure in the edit list.

#include <cstdint>

// One segment of constant time signature.
struct MeasEntry {
    uint32_t tick; // absolute time at which the segment starts
    uint16_t num;  // beats per measure
    uint16_t den;  // note value of one beat (4 quarter, 8 eighth)
    uint32_t tpm;  // ticks per measure
    uint16_t meas; // number of the segment's first measure (first of the song is 1)
};

// Measure, beat (both from 1) and tick (from 0).
struct MeasPos {
    uint16_t meas;
    uint16_t beat;
    uint16_t tick;
};

// Entries of the map: entry 0, up to 48 changes, the terminator (tick FFFFFFFFh, meas FFFFh).
constexpr int MEAS_MAP_SIZE = 50;
extern MeasEntry meas_map[MEAS_MAP_SIZE];

// Clears the map to all zero (as before the first song).
void meas_reset();

// Rebuilds the map from track 1 (entry 0 and the terminator alone when track 1 has no block).
void meas_build();

// Copies the entry of the segment that contains time to out.
void meas_entry(uint32_t time, MeasEntry* out);

// Position of time. A segment with 0 ticks per measure or a zero beat length counts as one endless
// measure or beat instead of dividing by zero.
void meas_pos(uint32_t time, MeasPos* out);

// The first time after `time` whose measure or beat (meas_pos) differs from time's; FFFFFFFFh when
// none does (an endless measure and beat to the end of the map).
uint32_t meas_next_beat(uint32_t time);

// Start of the measure holding time, and the start of the next one (FFFFFFFFh in an endless measure).
void meas_bounds(uint32_t time, uint32_t* start, uint32_t* next);

// First cell of the edit list in measure m or later; 0 if none.
uint32_t meas_find_cell(uint16_t m);
