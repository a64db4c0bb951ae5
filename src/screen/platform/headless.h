#pragma once
// The headless backend: no terminal, keys from a script, the screen read back cell by cell. Screen tests
// run every screen of the program in process on it.
//
// A fixture calls scr_headless() (screen.h) first, which starts the screen on this backend with
// hl_reset.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

// Switches the terminal to the headless backend and resets the console, the keyboard buffer and the
// text VRAM (blank, console attribute).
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

// Records row y (as hl_row) at every key read from now on, until hl_reset; hl_watched gives the rows
// recorded, oldest first.
void hl_watch_row(int y);
const std::vector<std::string>& hl_watched();

// Text cursor: column, row, shown (1) or hidden (0).
int hl_cursor_x();
int hl_cursor_y();
int hl_cursor_shown();
