#pragma once
// Inserting and replacing events in the event editor's list, each one history step: what the entry
// menus, the SysEx editor and the modify command build on.

#include <cstdint>

// New events go in before the current event at its time: the current event's delta moves onto the new
// event and the current event follows it at delta 0.

// Inserts a long event (meta type, F0h or F7h) with a copy of the length bytes at data. Returns the new
// cell (now the current event), 0 when the pool or the heap has no room.
uint32_t ed_ev_insert_long(uint8_t type, const uint8_t* data, uint32_t length);

// Inserts a channel message of kind (90h, A0h .. E0h) on the track's channel with the gate (0 for all
// but notes). Returns the new cell (now the current event), 0 without room.
uint32_t ed_ev_insert_short(uint8_t kind, uint8_t d1, uint8_t d2, uint32_t gate);

// Replaces the current event by a long event of that type and data at the same time, and makes the
// editor state that named the old cell name the new one; this ends the history step begun on the
// current event (ed_ev_step_begin of the current cell, count 1). When the new event is the old one
// again (a modify that changed nothing), or there is no room for it, the old event stays and the list
// counts as unchanged. 1 replaced, 0 not.
int16_t ed_replace_current(uint8_t type, const uint8_t* data, uint32_t length);
