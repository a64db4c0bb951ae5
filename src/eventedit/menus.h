#pragma once
// Entry menus of the event editor: new meta events from the "Meta Event" menu, channel and SysEx
// events from the "Midi Event" menu, key signatures from the key menus, and the modify command for
// text and SysEx events. A new event goes before the current one and becomes the current event.

#include <cstdint>

// Inserts a long event (meta type, F0h or F7h) with a copy of the length bytes at data before the
// current event. Returns the new cell (now ed_cur), 0 when the pool or the heap has no room.
uint16_t ed_ev_insert_long(uint32_t delta, uint8_t type, const uint8_t* data, uint16_t length);

// Inserts a channel message of kind (90h, A0h .. E0h) on the track's channel, delta 0, with the gate
// (0 for all but notes), before the current event. Returns the new cell (now ed_cur), 0 without room.
uint16_t ed_ev_insert_short(uint8_t kind, uint8_t d1, uint8_t d2, uint32_t gate);

// Asks for a text (65 characters, starting from init, which may be null) in a window titled with the
// meta tag and inserts it as a meta event of that type. Returns the new cell, 0 after ESC or without room.
uint16_t ed_ev_insert_text(uint32_t delta, uint8_t type, const char* init);

// Replaces the current text event by an edited copy at the same time. ESC, or RETURN on a text left as
// it was, leaves the event byte for byte as it was. A text the 65-byte field cannot hold exactly (longer,
// or with a control byte, NUL included, or a lead byte without its second byte) is not opened: a
// one-line message says so and the event stays.
void ed_ev_edit_text();

// Refuses an edit with a one-line message in the "Message" window, held until a key is pressed.
void ed_ev_refuse(const char* line);

// Key signature from the "Key Menu" and a key list. Returns the new cell, 0 after ESC or without room.
uint16_t ed_ev_key_menu();

// The "Meta Event" menu (key @, f-6).
void ed_ev_meta_menu();

// The "Midi Event" menu (f-7).
void ed_ev_midi_menu();

// Replaces the current event by a long event of that type and data at the same time, and makes the
// editor state that named the old cell name the new one; this ends the history step begun on the
// current event (ed_ev_step_begin (ed_cur, 1)). When the new event is the old one again (a modify that
// changed nothing), or there is no room for it, the old event stays and the list counts as unchanged.
// 1 replaced, 0 not.
int16_t ed_replace_current(uint8_t type, const uint8_t* data, uint16_t length);

// Modify (key 5Ch, f-4): edits the text of a text event or the bytes of a SysEx event.
void ed_ev_modify();
