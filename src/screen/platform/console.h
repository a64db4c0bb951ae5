#pragma once
// Console output of the run-time library: loader lines, error lines, "MIDI I/F NOT READY !!" (con_printf
// and con_puts of screen/screen.h write through con_write).
// While the screen is set up the text goes to the console window (rows 1-24) at the text cursor;
// before the set-up and after the restore it goes to standard output.
//
// The console window also owns the text cursor (position and visibility), which the screen primitives
// move and the renderer shows. There is no function-key line: row 25 is always the program's.

#include <cstddef>
#include <cstdint>

// Attribute word of the console's own text and of the blanks it makes (white, shown).
constexpr uint16_t CON_ATTR = 0x00E1;
// Last row of the console window.
constexpr int CON_BOTTOM = 24;

// The first character of a line (after a line end, a carriage return, a locate or a clear) also
// blanks the rest of its row, so that a line printed over a screen keeps nothing of what stood there.

// Writes n bytes of text at the console cursor (no line end added).
void con_write(const char* text, size_t n);

// on != 0: console output goes to the console window; on = 0: to standard output.
void con_attach(int on);

// on != 0: console output is dropped wherever it would go; on = 0: it goes there again.
void con_mute(int on);

// Rows 1-24 become blanks; the cursor goes to (1, 1).
void con_clear();

// Moves the cursor to (x, y); returns 0, or -1 (cursor not moved) outside the console window.
int con_locate(int x, int y);

// Cursor column and row (1-based).
int con_x();
int con_y();

// Inserts a blank row at the cursor row inside the console window (row 24's content is lost).
void con_insline();

// Removes the cursor row; the rows below move up and row 24 becomes blank.
void con_delline();

// Shows (on != 0) or hides the cursor; con_cursor_shown reports the state.
void con_show_cursor(int on);
int con_cursor_shown();

// Start state: detached, cursor (1, 1) shown.
void con_reset();
