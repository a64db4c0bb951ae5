#pragma once
// The SysEx editor: a pop-up hex editor for the data of an F0h or F7h event, with byte count
// editing and a checksum key.

#include <cstdint>

#include "screen/window.h"

// Most data bytes a byte count typed in the editor asks for (seven digits in the title); a message of
// any length opens. The window shows 17 rows of 16 bytes and pages over the rest.
constexpr uint32_t ED_SYSEX_MAX = 9999999;
constexpr uint16_t ED_SYSEX_ROWS = 17;

// Runs the editor on the current event (modify 1) or on a new event (modify 0) of type F0h or F7h.
// RETURN puts the bytes into the list, ESC discards them. The cursor keys move a byte or a row (the
// window scrolling with them), ROLL UP / ROLL DOWN a page of 17 rows, Home / End to the first / last
// byte. Returns 0.
int16_t ed_ev_sysex(uint16_t modify, uint8_t type);

// Opens the editor's window with its headers for n bytes, checksum start `start` and the type.
WinRec ed_ev_sysex_window(uint32_t n, uint32_t start, uint8_t type);

// Draws byte p (value b) in hexadecimal and as a character, on its row of the page shown (from the
// first row while the editor is not open).
void ed_ev_sysex_byte(WinRec w, uint32_t p, uint8_t b);

// Two-digit hex entry at (dx, dy) of the window; returns the new byte, or old when the second key
// is not a hex digit (that key is dropped).
uint8_t ed_ev_hex_entry(WinRec w, uint16_t dx, uint16_t dy, uint8_t old);
