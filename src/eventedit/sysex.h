#pragma once
// The SysEx editor: a pop-up hex editor for the data of an F0h or F7h event, with byte count
// editing and a checksum key.

#include <cstdint>

#include "screen/window.h"

// Most data bytes the editor holds (17 rows of 16).
constexpr uint16_t ED_SYSEX_MAX = 272;

// Runs the editor on the current event (modify 1) or on a new event (modify 0) of type F0h or F7h.
// RETURN puts the bytes into the list, ESC discards them. An event longer than 272 bytes is not
// opened. Returns 0.
int16_t ed_ev_sysex(uint16_t modify, uint8_t type);

// Opens the editor's window with its headers for n bytes, checksum start `start` and the type.
WinRec ed_ev_sysex_window(uint16_t n, uint16_t start, uint8_t type);

// Draws byte p (value b) in hexadecimal and as a character.
void ed_ev_sysex_byte(WinRec w, uint16_t p, uint8_t b);

// Two-digit hex entry at (dx, dy) of the window; returns the new byte, or old when the second key
// is not a hex digit (that key is dropped).
uint8_t ed_ev_hex_entry(WinRec w, uint16_t dx, uint16_t dy, uint8_t old);
