#pragma once
// The song's division: every track's times rescaled when it changes.

#include <cstdint>
#include <vector>

// Highest division a song can have (the top bit of the file's word would make it SMPTE time).
constexpr uint16_t DIVISION_MAX = 32767;

// Result of song_set_division.
constexpr int DIVISION_DONE = 0;
constexpr int DIVISION_NO_ROOM = 1;  // the rescaled tracks do not fit in the store: nothing changed
constexpr int DIVISION_INVALID = 2;  // a division of 0 or above DIVISION_MAX: nothing changed

// The bytes of a track with every delta time rescaled from division `from` to division `to`: each
// event at its absolute time rounded to the nearest tick, so rounding never adds up along the track.
// Every other byte stays as it was (running status included): a rescale that brings every time back
// to where it stood gives the track's own bytes back. Bytes cut off inside an event stay as they are.
std::vector<uint8_t> trk_rescaled(const uint8_t* data, uint32_t len, uint16_t from, uint16_t to);

// Rescales every track from the song's division to `division` and makes it the song's division; the
// measure map follows. DIVISION_DONE, DIVISION_NO_ROOM or DIVISION_INVALID.
int song_set_division(uint16_t division);
