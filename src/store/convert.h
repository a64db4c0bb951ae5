#pragma once
// Conversion between a track's bytes and the edit list: note-on/note-off pairs become one note whose
// gate is its length, and back, without losing a note: a note-off ends the oldest pending note of its
// key and channel (a new note-on of the same key and channel ends the older note first), a note whose
// note-off comes at its own tick keeps gate 0 and is written back with its note-off right behind it,
// a note without a note-off lasts to the end of track, and every key of every channel may sound at once.

#include <cstdint>

// Clears the edit list and fills it from the track. Returns 0 converted, 1 the pool or the heap ran out
// (the list holds what was converted), 2 trk above ntrks. A track without a block gives a list holding
// only an end-of-track event.
int ReadML(uint16_t trk);

// Replaces the track's block with the edit list's events. The end of track keeps the time of the list's
// own end-of-track event, unless an event (a note-off included) is written after that time: then it
// goes one quarter note after the last event. Returns 0 written; 1 the bytes do not fit
// ("Out of memory![WriteML]" printed; the track's old block stays as it was).
int WriteML(uint16_t trk);
