#pragma once
// Recording into the edited track: the take (player/take.h) merged into the edit list.

#include <cstddef>
#include <cstdint>

#include "player/take.h"

// R: records a take from the start of the current measure: one measure of count-in, then every track
// plays as S plays it while what comes in is taken, until ESC; the take is merged into the list (one
// undo step) with the track's channel. A changed list is written into the track first.
void ed_ev_record();

// Merges n events of a take (in time order; SysEx bytes in bytes) into the edit list, each at its
// tick after the events already there at that tick, the end of track moved to end_tick when it lies
// before it. One undo step; the list counts as changed and the cursor goes onto the first event put
// in. Returns that cell; 0 for an empty take, and when the pool or the history has no room for it (a
// message says so until a key, and the list stays as it was).
uint32_t ed_ev_merge_take(const TakeEvent* ev, size_t n, const uint8_t* bytes, uint32_t end_tick);
