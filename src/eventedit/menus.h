#pragma once
// Entry menus of the event editor: new meta events from the "Meta Event" menu, channel and SysEx
// events from the "Midi Event" menu, key signatures from the key menus, and the modify command for
// text and SysEx events. A new event goes before the current one and becomes the current event.

#include <cstdint>

// Asks for a text (up to 1048575 bytes, in a field of 65 cells that scrolls; starting from init, which
// may be null) in a window titled with the
// meta tag and inserts it as a meta event of that type at the current event's time. Returns the new
// cell, 0 after ESC or without room.
uint32_t ed_ev_insert_text(uint8_t type, const char* init);

// Replaces the current text event by an edited copy at the same time. ESC, or RETURN on a text left as
// it was, leaves the event byte for byte as it was. A text the field cannot hold exactly (longer than 1048575 bytes,
// or with a control byte, NUL included, or a lead byte without its second byte) is not opened: a
// one-line message says so and the event stays.
void ed_ev_edit_text();

// Key signature from the "Key Menu" and a key list. Returns the new cell, 0 after ESC or without room.
uint32_t ed_ev_key_menu();

// The "Meta Event" menu (key @, f-6).
void ed_ev_meta_menu();

// The "Midi Event" menu (f-7).
void ed_ev_midi_menu();

// Modify (key 5Ch, f-4): edits the text of a text event or the bytes of a SysEx event.
void ed_ev_modify();
