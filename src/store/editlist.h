#pragma once
// The edit list: one track's events as a doubly linked list of 21-byte cells, addressed by 32-bit cell
// numbers. The cells live in chunks taken from the far heap as the list grows, so the list holds as
// many events as the heap allows.
// A cell of a long event (meta or SysEx) holds its 32-bit length and the 32-bit heap handle of its own
// data block; a cell of a short event holds a full 32-bit gate, so no note's length is ever cut.

#include <cstdint>

#include "store/event.h"

// Bytes of one cell.
constexpr uint32_t EL_CELL_SIZE = 21;
// Cells of one chunk of the pool (a power of two: a cell number splits into chunk and index). A chunk
// taken when the heap is short holds fewer, and the numbers of its missing cells are never used.
constexpr uint32_t EL_CHUNK_CELLS = 4096;
// Heap bytes the pool always leaves for everything else.
constexpr uint32_t EL_RESERVE = 34000;
// A data block is never taken with less heap than this free.
constexpr uint32_t EL_DATA_RESERVE = 1024;

extern uint32_t el_free_count; // free cells of the pool
extern uint32_t el_head;       // the edit list's head cell

// Sets the pool up with its first chunk, the free-list anchor (cell 0) and the list head; prints
// "Memory Error !!!!" and leaves no pool when the heap cannot give two cells above its 34000-byte
// reserve. The pool is taken once per heap; a later call on the same heap keeps it.
void el_init();

// Cells the pool holds, free or in use; 0 when there is none (a reading for tests).
uint32_t el_pool_cells();

// Cells that can still be taken: the free cells and those the heap can still give above the reserve.
uint32_t el_room();

// Takes a free cell for ev (a new chunk when none is left) and links it between ev->prev and ev->next
// (either may be 0); a long event gets its own copy of its data and ev->data points at it. Returns the
// cell, 0 when no cell or data block can be had (nothing changed).
uint32_t el_insert(Event* ev);

// Stores ev into cell c (its own links included); touches no other cell. A long event's data must be
// the cell's own block (as el_insert or el_unpack gave it); any other pointer is stored as none.
void el_pack(uint32_t c, const Event* ev);

// Loads cell c into ev; length and data stay as they were for a short event, gate for a long one.
void el_unpack(uint32_t c, Event* ev);

// The prev and the next link and the delta of cell c, read without unpacking the rest (the delta 0
// without a pool, as el_unpack leaves it).
uint32_t el_prev(uint32_t c);
uint32_t el_next(uint32_t c);
uint32_t el_delta(uint32_t c);

// Absolute time of the cell in the edit list; 0 when it is not in the list.
uint32_t el_time_of(uint32_t cell);

// First cell of the edit list at or after time; 0 if none.
uint32_t el_find_time(uint32_t time);

// Copies cell c, data included, into a new cell linked between prev and next; 0 on failure.
uint32_t el_copy(uint32_t c, uint32_t prev, uint32_t next);

// Frees cell c and its data block; with unlink set, first takes it out of the edit list.
void el_free(uint32_t c, int unlink);

// Frees every cell of the edit list; the head stays, with next 0.
void el_clear();
