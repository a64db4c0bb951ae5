#pragma once
// A curses screen of a given terminal type on pipes: bytes typed into its input reach the key decoder, and
// what the renderer draws can be read back cell by cell. No terminal is needed.

#include <cstdint>
#include <string>

// Opens the screen as terminal type term, 80 x 25; false when this machine has no terminfo entry for it.
bool cp_open(const char* term);

// Closes the screen opened by cp_open.
void cp_close();

// Blanks the curses screen, as a terminal that lost what it showed.
void cp_erase();

// Writes bytes into the screen's input.
void cp_type(const std::string& bytes);

// What the renderer left in cell (x, y) (1-based).
struct CpCell {
    uint32_t ch;
    bool reverse, underline, blink;
    short fg; // foreground colour of the cell's pair, -1 without colours
};
CpCell cp_cell(int x, int y);
