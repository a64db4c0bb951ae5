#pragma once
// The song's tempo map: the tempo events of all tracks by time, as the player plays them, and the
// conversions between ticks and the time they sound at. 120 BPM holds until the first tempo event;
// a tempo beyond 1..999 BPM plays as the nearest of the two, as the clock plays it.

#include <cstdint>
#include <vector>

// One tempo change: from tick on, us microseconds per quarter note.
struct TempoChange {
    uint32_t tick;
    uint32_t us;
};

// Microseconds per quarter note before the first tempo event (120 BPM).
constexpr uint32_t TEMPO_DEFAULT_US = 500000;

// Reads the tempo events of every track of the song in the store (of one tick in track order) and the
// latest end of track.
void tmap_build();

// The changes tmap_build found, in order.
const std::vector<TempoChange>& tmap_changes();

// The tick of the latest end of track tmap_build found.
uint32_t tmap_song_end();

// Microseconds per quarter note in force at tick (a tempo event at tick included).
uint32_t tmap_us_at(uint32_t tick);

// Nanoseconds of `ticks` ticks at a tempo of us microseconds per quarter note, and the nearest number
// of ticks in ns nanoseconds at it (0 at division 0).
uint64_t tmap_ns_of(uint32_t ticks, uint32_t us, uint16_t division);
uint64_t tmap_ticks_of(uint64_t ns, uint32_t us, uint16_t division);

// Nanoseconds from the song's start to tick at division (0 at division 0).
uint64_t tmap_ns_at(uint32_t tick, uint16_t division);

// The tick nearest to ns nanoseconds after the song's start at division (0 at division 0).
uint32_t tmap_tick_at(uint64_t ns, uint16_t division);
