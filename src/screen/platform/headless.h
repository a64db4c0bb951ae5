#pragma once
// The headless backend: no terminal, keys from a script, the screen read back cell by cell. Screen tests
// run every screen of the program in process on it.
//
// A fixture calls hl_reset() first: it switches to the headless backend and leaves everything as right
// after scr_init(1) at program start (blank screen, console on the screen, rows 25, bottom 24, empty key
// script, no key pushed back, current attribute E0h).

#include <cstdint>
#include <initializer_list>
#include <string>

// Switches to the headless backend and resets the screen, console and keyboard (see above).
void hl_reset();

// Appends one key value to the script; hl_key_shift appends it with SHIFT held.
void hl_key(uint16_t k);
void hl_key_shift(uint16_t k);

// Appends a pause: the keys after it reach the program only when it waits for a key, so they outlast the
// flush of a key wait (key_wait drops keys typed ahead).
void hl_pause();

// Appends several key values.
void hl_keys(std::initializer_list<uint16_t> ks);

// Appends one key value per byte of s (typed text, Shift-JIS bytes included).
void hl_type(const char* s);

// Sets the GRPH state.
void hl_grph(int on);

// Number of scripted keys not yet read.
int hl_keys_left();

// Number of key reads that found the script empty (each got ESC) since hl_reset.
int hl_starved();

// Character word and attribute byte (low byte of the attribute word) of cell (x, y).
uint16_t hl_char(int x, int y);
uint8_t hl_attr(int x, int y);

// Text of n cells from (x, y) as bytes: single-byte cells as their code, a double-byte character as its
// two Shift-JIS bytes (an orphaned half as '?').
std::string hl_text(int x, int y, int n);

// Text of row y (all 80 cells), as hl_text.
std::string hl_row(int y);

// Text cursor: column, row, shown (1) or hidden (0).
int hl_cursor_x();
int hl_cursor_y();
int hl_cursor_shown();
