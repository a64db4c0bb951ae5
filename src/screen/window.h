#pragma once
// Pop-up windows: boxes that save and restore the screen area under them, writers relative to a
// window's corner, the pop-up menu driver, the one-line input window and the message window.
#include <cstdint>

// One open pop-up window. The caller owns it (usually a local) from win_open to win_close.
struct WinRec {
    uint16_t saved;  // 1: the area under the box was saved and the box drawn; 0: no memory, nothing drawn
    uint8_t* buf;    // save buffer from the far heap, or null
    uint16_t left;   // column of the left edge (x)
    uint16_t top;    // row of the top edge (y)
    uint16_t right;  // column of the right edge (x + w + 1)
    uint16_t bottom; // row of the bottom edge (y + h + 1)
};

constexpr uint16_t MENU_MAX_ITEMS = 20;

// A pop-up menu's description. Each item text starts with its hot character and a blank.
struct MenuRec {
    const char* title;                // box title
    uint16_t width;                   // inside width, also the length of the highlight bar
    uint16_t count;                   // number of items, 1..MENU_MAX_ITEMS
    const char* item[MENU_MAX_ITEMS]; // item texts; entries beyond count are null
};

// Draws a box with inside w x h at (x, y): reverse green frame, green inside, title on the top edge.
// Leaves the current attribute at E0h.
void scr_box(const char* title, uint16_t x, uint16_t y, uint16_t w, uint16_t h);

// Saves the area under a box (one column more to the right, never past column 80) and draws the box.
// Fills and returns *out; with no memory for the save buffer nothing is drawn and saved is 0.
WinRec* win_open(WinRec* out, const char* title, uint16_t x, uint16_t y, uint16_t w, uint16_t h);

// Puts the saved area back and frees the buffer; does nothing when the window was not saved.
void win_close(WinRec rec);

// Writers relative to the window's top-left corner (dx = 1, dy = 1 is the first inside cell).
void win_paint(WinRec rec, uint16_t dx, uint16_t dy, uint8_t a, uint16_t n);
void win_puts(WinRec rec, uint16_t dx, uint16_t dy, const char* s);
void win_hex(WinRec rec, uint16_t dx, uint16_t dy, uint16_t v, uint16_t w);
void win_udec(WinRec rec, uint16_t dx, uint16_t dy, uint16_t v, uint16_t w);

// Runs a pop-up menu at (x, y). Returns the chosen item 0..count-1, or -1 after ESC (also for a
// menu without items).
int16_t menu_select(uint16_t x, uint16_t y, MenuRec menu);

// menu_select with a help: KEY_HELP calls help (when not null), and the menu goes on.
int16_t menu_select_help(uint16_t x, uint16_t y, MenuRec menu, void (*help)());

// One-line input window at (x, y) titled title with a text field of cells cells over a text of up to
// len bytes (cells <= len <= INP_TEXT_WIDE_LEN_MAX), starting from init; a text longer than the field
// scrolls a whole character at a time. Returns what inp_text_wide returned (init unchanged after ESC).
const char* inp_box(uint16_t x, uint16_t y, const char* title, uint16_t cells, uint32_t len, const char* init);

// Opens the "Message" window at (1, 4) showing text; the caller closes it with win_close.
WinRec* msg_open(WinRec* out, const char* text);

// Shows text in the "Message" window until a key is pressed (a key typed ahead counts), then puts the
// screen back.
void msg_until_key(const char* text);

// Asks a yes/no question with msg_row (screen.h). Returns 1 for Y or y, 0 for any other key.
int16_t msg_yes_no(uint16_t y, const char* question);
