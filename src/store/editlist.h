#pragma once
// The Event record every module passes around, and the edit list: one track's events as a doubly linked
// list of 15-byte cells in one pool taken from the far heap, addressed by 16-bit cell numbers.
// A cell of a long event (meta or SysEx) holds the 32-bit heap handle of its own data block.

#include <cstdint>

// The unpacked event record.
struct Event {
    uint16_t prev;   // previous cell of the chain, 0 for none
    uint16_t next;   // next cell of the chain, 0 for none
    uint32_t delta;  // ticks since the previous event of the track or chain
    uint8_t status;  // 00h-7Fh meta type (2Fh end of track), 80h-EFh channel message, F0h/F7h SysEx
    uint8_t data1;   // first data byte; for a long event the high byte of length
    uint8_t data2;   // second data byte, FEh when absent; for a long event the low byte of length
    uint16_t gate;   // note-on in the edit list: ticks to its note-off; 0 otherwise
    uint16_t length; // bytes of variable data (long events)
    uint8_t* data;   // the variable data (long events); null when length is 0
};

// Gives a long event its length and data: data1 and data2 carry the length as well (high, low byte).
inline void el_set_long(Event* ev, uint16_t length, uint8_t* data) {
    ev->length = length;
    ev->data1 = static_cast<uint8_t>(length >> 8);
    ev->data2 = static_cast<uint8_t>(length);
    ev->data = data;
}

// Value of data1/data2 for an absent data byte (program change, channel pressure).
constexpr uint8_t EV_NO_DATA = 0xFE;
// Bytes of one cell in the pool.
constexpr uint32_t EL_CELL_SIZE = 15;
// Most cells a pool holds (16-bit cell numbers).
constexpr uint16_t EL_MAX_CELLS = 65535;
// Heap bytes left for everything else when the pool is sized.
constexpr uint32_t EL_RESERVE = 34000;
// A data block is never taken with less heap than this free.
constexpr uint32_t EL_DATA_RESERVE = 1024;

// True for a meta or SysEx event, whose cell holds length and data.
inline bool el_is_long(uint8_t status) {
    return status < 0x80 || status == 0xF0 || status == 0xF7;
}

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
