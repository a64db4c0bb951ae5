#pragma once
// The event editor's range commands: transpose (T), quantize (Q), velocity (V) and loop play (L) of the
// marked range, or of the current event when nothing is marked. Each asks its values in a window (ESC
// cancels), is one undo step, keeps the mark, and shows the list with the cursor on the first event it
// changed.

#include <cstdint>

// T: moves the range's notes by -127..+127 semitones (channel 10 only when asked).
void ed_ev_transpose();

// Q: moves the range's note starts (and ends) toward a grid by a strength.
void ed_ev_quantize();

// V: sets, scales or shifts the velocity of the range's notes.
void ed_ev_velocity();

// L: plays the range over and over, this track or all tracks, until a key: from the range's first
// event to the end of the measure holding its last (without a mark, the current measure).
void ed_ev_loop();

// Ticks ed_ev_loop plays (both included). 1; 0 when the mark cannot be closed at the current event.
int16_t ed_ev_loop_bounds(uint32_t* start, uint32_t* end);

// The range the commands work on: a closed mark as it stands; while marking, the mark closed at the
// current event; without a mark, the current event. 1 with *first and *last; 0 when it cannot be
// closed there (the mark is then kept as it was).
int16_t ed_ev_range(uint32_t* first, uint32_t* last);
