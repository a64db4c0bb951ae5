#pragma once
// The far heap: a heap of fixed capacity that reports its free memory as a 32-bit byte count
// (capacity minus the bytes handed out), so every memory rule of the program is exact and testable.
// Blocks also get a 32-bit handle, so a record that must stay small can hold one in place of a pointer.

#include <cstdint>

// Capacity of the heap after start-up unless a test picks its own.
constexpr uint32_t HEAP_DEFAULT_CAPACITY = 64u * 1024u * 1024u;

// Frees every block still handed out and sets the capacity. Every pointer and handle into the old heap
// is invalid afterwards; heap_epoch changes so the owners of long-lived regions can tell.
void heap_reset(uint32_t capacity);

// Counts the calls of heap_reset; starts at 1 (the first reset happens on first use).
uint32_t heap_epoch();

// Allocates size bytes (size 0 gives a valid, unique block). Returns null when the bytes would exceed
// the capacity or when heap_fail_next armed a failure.
uint8_t* heap_alloc(uint32_t size);

// Releases a block from heap_alloc; null is ignored.
void heap_free(void* block);

// Free memory in bytes: capacity minus the bytes handed out.
uint32_t heap_coreleft();

// Handle of a block from heap_alloc (never 0); 0 for null or a pointer that is no heap block.
uint32_t heap_handle(const void* block);

// Block of a handle; null for handle 0 or a handle whose block was released.
uint8_t* heap_ptr(uint32_t handle);

// Test knob: the next heap_alloc fails (once).
void heap_fail_next();
