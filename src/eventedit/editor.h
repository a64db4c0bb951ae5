#pragma once
// The event editor: the step editor on the edit list of one track, entered from the track editor
// after ReadML. The editor knows whether the list still is what the track holds (state.h: ed_changed,
// ed_touch and the list numbers): only a cell, its data or the order of the list that really changed
// count, not keys that merely reached a column. The caller writes the list back (ed_write_back) only
// when ed_ev_main says so, so that a track that was only looked at keeps its bytes.

#include <cstdint>

// Runs the editor on track trk (1..ntrks) with the first event at or after time `start` on row 4.
// Returns when ESC is pressed: 1 when the list differs from what the track holds (it is to be written
// back), 0 when the track holds it (nothing changed, or every change was written in before a play).
uint16_t ed_ev_main(uint16_t trk, uint32_t start);

// Carries out one key of the key loop (any key but ESC): its action from the key table or the
// column handler, then the indicators and the status line.
void ed_ev_key(uint16_t k);

// Enters the editor on track trk without taking keys, as ed_ev_main begins: the screen drawn, the
// state set up for the run (insert mode and the cut buffer carry over from the last run), the first
// event at or after time `start` on row 4 with the cursor on it. 1; 0 when the list is empty (nothing
// is shown).
uint16_t ed_ev_enter(uint16_t trk, uint32_t start);
