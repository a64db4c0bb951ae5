#pragma once
// The whole song store at once: for start-up and test fixtures.

#include <cstdint>

// Resets the heap to capacity bytes and sets the whole song store up again in the start-up order
// (song header, track buffer store, cell pool, measure map, cursors, undo history). For start-up and
// test fixtures.
void store_reset(uint32_t heap_capacity);
