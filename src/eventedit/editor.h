#pragma once
// The event editor: the step editor on the edit list of one track, entered from the track editor
// after ReadML; the caller writes the list back with WriteML when it returns.

#include <cstdint>

// Runs the editor on track trk (1..ntrks) with the first event at or after time `start` on row 4.
// Returns when ESC is pressed.
void ed_ev_main(uint16_t trk, uint32_t start);

// Carries out one key of the key loop (any key but ESC): its action from the key table or the
// column handler, then the indicators and the status line.
void ed_ev_key(uint16_t k);

// Sets the editor state up for one run; insert mode and the cut buffer carry over from the last run.
void ed_ev_init();
