#pragma once
// Conversion between a track's bytes and the edit list: note-on/note-off pairs become one note whose
// gate is its length, and back.

#include <cstdint>

// Clears the edit list and fills it from the track. Returns 0 converted, 1 the pool or the heap ran out
// (the list holds what was converted), 2 trk above ntrks. A track without a block gives a list holding
// only an end-of-track event.
int ReadML(uint16_t trk);

// Replaces the track's block with the edit list's events. Returns 0 written; 1 the bytes do not fit
// ("Out of memory![WriteML]" printed; the track's old block stays as it was).
int WriteML(uint16_t trk);
