#pragma once
// The edit list: one track's events as a doubly linked list of 15-byte cells in one pool taken from the
// far heap, addressed by 16-bit cell numbers.
// A cell of a long event (meta or SysEx) holds the 32-bit heap handle of its own data block; a cell of
// a short event holds a full 32-bit gate in the same four bytes, so no note's length is ever cut.

#include <cstdint>

#include "store/event.h"

// Bytes of one cell in the pool.
constexpr uint32_t EL_CELL_SIZE = 15;
// Most cells a pool holds (16-bit cell numbers).
constexpr uint16_t EL_MAX_CELLS = 65535;
// Heap bytes left for everything else when the pool is sized.
constexpr uint32_t EL_RESERVE = 34000;
// A data block is never taken with less heap than this free.
constexpr uint32_t EL_DATA_RESERVE = 1024;

extern uint8_t* el_pool;       // the cell pool, null when there is none
extern uint16_t el_cells;      // cells in the pool
extern uint16_t el_free_count; // free cells
extern uint16_t el_head;       // the edit list's head cell

// Sets the pool up from the heap's free memory less 34000 bytes (at most 65535 cells); prints
// "Memory Error !!!!" and leaves no pool when that fails. The pool is taken once per heap; a later call
// on the same heap keeps it.
void el_init();

// Takes a free cell for ev and links it between ev->prev and ev->next (either may be 0); a long event
// gets its own copy of its data and ev->data points at it. Returns the cell, 0 when the pool is
// exhausted or the data block cannot be had (nothing changed).
uint16_t el_insert(Event* ev);

// Stores ev into cell c (its own links included); touches no other cell. A long event's data must be
// the cell's own block (as el_insert or el_unpack gave it); any other pointer is stored as none.
void el_pack(uint16_t c, const Event* ev);

// Loads cell c into ev; length and data stay as they were for a short event, gate for a long one.
void el_unpack(uint16_t c, Event* ev);

// The prev and the next link of cell c, read without unpacking the rest.
uint16_t el_prev(uint16_t c);
uint16_t el_next(uint16_t c);

// Copies cell c, data included, into a new cell linked between prev and next; 0 on failure.
uint16_t el_copy(uint16_t c, uint16_t prev, uint16_t next);

// Frees cell c and its data block; with unlink set, first takes it out of the edit list.
void el_free(uint16_t c, int unlink);

// Frees every cell of the edit list; the head stays, with next 0.
void el_clear();
