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
