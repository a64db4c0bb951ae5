#pragma once
// The renderer: the text video memory drawn into the current curses screen.
// Attributes: bit 0 clear = hidden; bits 5-7 = blue, red, green (on black); bit 1 blink; bit 2 reverse;
// bit 3 underline. Characters: ASCII, half-width katakana, the PC-98 block and box characters one cell
// each, a double-byte character (decoded as CP932) once over its two cells; a code without a character
// shows as a placeholder.

// Sets up the eight colour pairs (when the terminal has colours); once after the curses screen is made.
void render_init_colours();

// Draws the 80 x 25 cells into the curses screen's top-left corner (no refresh): the rows that changed
// since the last draw, or all after render_forget and render_init_colours.
void render_model();

// The curses screen no longer shows what was drawn (erased, resized): the next draw covers every cell.
void render_forget();

// The GRPH lamp: while on is set, "GRPH" shows reversed in columns 75-78 of row 1 over whatever the
// screen holds there (every screen's title bar), so a GRPH left on never plays faster unseen; off puts
// the cells back.
void render_grph_lamp(int on);

// Direct draws: whether the terminal allows them (it can place the cursor and reset its attributes,
// and writing its last cell does not scroll it).
int render_direct_possible();
// From render_direct_begin to render_direct_end, every cell drawn (render_model, render_grph_lamp) is
// also written to fd, and render_direct_put adds a sequence of the caller's; render_direct_end puts the
// cursor on cursor_row, cursor_col (0-based; -1: leaves it), writes it all at once (waiting while a
// non-blocking fd is full), and hands the cells to curses as shown. Curses' own picture of the terminal
// is then out of date: its next update must redraw everything (clearok(curscr)). Returns 0, or -1 when
// a write failed, so that the terminal may not show the cells handed over.
void render_direct_begin(int fd);
void render_direct_put(const char* seq);
int render_direct_end(int cursor_row, int cursor_col);
