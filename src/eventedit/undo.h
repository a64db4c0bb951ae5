#pragma once
// Undo and redo in the event editor. Every completed change of the edit list is one step of the
// history (store/history.h); the commands begin a step before they change anything and end it after.
// The marked range and the cut buffer are not part of the history.

#include <cstdint>

// f-2, Ctrl+Z: puts the list back as it was before the latest step, the cursor on the event the step
// changed, the list drawn from there as a jump does. The mark is dropped.
void ed_ev_undo();

// f-3, Ctrl+R: does the latest undone step again, the same way.
void ed_ev_redo();

// Begins a step that will replace the count events from cell first (count 0: events will be put in).
// Returns 1; 0 when the history cannot keep the step: a message says so until a key is pressed, and
// the caller must change nothing.
int ed_ev_step_begin(uint32_t first, uint32_t count);
