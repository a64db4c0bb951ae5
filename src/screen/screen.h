#pragma once
// Screen and keyboard primitives: strings, numbers and attribute runs written into the text video memory
// at 1-based (column, row) positions, the console window operations, the title bar, and keys read into one
// 16-bit key value space with a one-key push-back slot.
//
// Positions: x 1..80 first, y 1..25 second. None of the writers checks its position; a write that would
// land outside the 80 x 25 cells is dropped (the cell address is linear: text running past column 80
// continues at column 1 of the next row).

#include <cstdint>

// Attribute values the callers pass (bit 0 clear; scr_attr and scr_paint add the display bit).
constexpr uint8_t ATTR_NORMAL = 0xE0;    // white
constexpr uint8_t ATTR_REVERSE = 0xE4;   // white, reverse: title bar, highlight bars
constexpr uint8_t ATTR_UNDERLINE = 0xE8; // white, underlined
constexpr uint8_t ATTR_GREEN = 0x80;     // inside of boxes
constexpr uint8_t ATTR_GREEN_REV = 0x84; // box edges and box titles
constexpr uint8_t ATTR_CYAN = 0xA0;
constexpr uint8_t ATTR_CYAN_REV = 0xA4;
constexpr uint8_t ATTR_RED = 0x40;

// Key values: the character code when the key has one, else 8000h + the PC-98 key code.
constexpr uint16_t KEY_BS = 0x0008;
constexpr uint16_t KEY_RETURN = 0x000D;
constexpr uint16_t KEY_ESC = 0x001B;
constexpr uint16_t KEY_YEN = 0x005C; // the PC-98 yen key: backslash on a terminal
constexpr uint16_t KEY_SPACE = 0x0020;
constexpr uint16_t KEY_HELP = 0x003F; // ?: the help of the screen, where no field takes it
constexpr uint16_t KEY_ROLLUP = 0x8036;
constexpr uint16_t KEY_ROLLDOWN = 0x8037;
constexpr uint16_t KEY_INS = 0x8038;
constexpr uint16_t KEY_DEL = 0x8039;
constexpr uint16_t KEY_UP = 0x803A;
constexpr uint16_t KEY_LEFT = 0x803B;
constexpr uint16_t KEY_RIGHT = 0x803C;
constexpr uint16_t KEY_DOWN = 0x803D;
// Home and End, which the PC-98 program never saw: the codes of its HOME CLR and HELP keys, which stand
// where Home and End stand. Only the track list and the event editor act on them.
constexpr uint16_t KEY_HOME = 0x803E;
constexpr uint16_t KEY_END = 0x803F;
constexpr uint16_t KEY_F1 = 0x8062;
constexpr uint16_t KEY_F2 = 0x8063;
constexpr uint16_t KEY_F3 = 0x8064;
constexpr uint16_t KEY_F4 = 0x8065;
constexpr uint16_t KEY_F5 = 0x8066;
constexpr uint16_t KEY_F6 = 0x8067;
constexpr uint16_t KEY_F7 = 0x8068;
constexpr uint16_t KEY_F8 = 0x8069;
constexpr uint16_t KEY_F9 = 0x806A;
constexpr uint16_t KEY_F10 = 0x806B;
constexpr uint16_t KEY_SHIFT_F1 = 0x8082;
constexpr uint16_t KEY_SHIFT_F2 = 0x8083;
constexpr uint16_t KEY_SHIFT_F3 = 0x8084;
constexpr uint16_t KEY_SHIFT_F4 = 0x8085;
constexpr uint16_t KEY_SHIFT_F5 = 0x8086;
constexpr uint16_t KEY_SHIFT_F6 = 0x8087;
constexpr uint16_t KEY_SHIFT_F7 = 0x8088;
constexpr uint16_t KEY_SHIFT_F8 = 0x8089;
constexpr uint16_t KEY_SHIFT_F9 = 0x808A;
constexpr uint16_t KEY_SHIFT_F10 = 0x808B;

// Ctrl with a letter: 01h (Ctrl+A) to 1Ah (Ctrl+Z).
constexpr uint16_t key_ctrl(char letter) {
    return static_cast<uint16_t>(letter & 0x1F);
}

// on != 0, once at start: screen mode, screen rows = 25 (row 25 is free for direct writes: the terminal has
// no function-key line), window bottom = 24, console output goes to the screen, scr_cls. on = 0, once before
// exit: scr_cls, console output goes back to standard output and the terminal is restored.
void scr_init(int on);

// Rows 1-24 become blanks in the console's normal attribute; the console cursor goes to (1, 1).
void scr_cls();

// on != 0 shows the text cursor as a solid block; on = 0 hides it.
void scr_cursor(int on);
// 1 while the text cursor is shown, 0 while it is hidden; scr_cursor_x and _y tell where it is.
int scr_cursor_shown();
uint16_t scr_cursor_x();
uint16_t scr_cursor_y();

// Moves the console cursor to (x, y); a position outside the console window (rows 1-24) is ignored.
void scr_locate(uint16_t x, uint16_t y);

// Inserts a blank row at the console cursor's row; rows below move down, row 24's content is lost.
void scr_insline();

// Removes the console cursor's row; the rows below move up and row 24 becomes blank.
void scr_delline();

// Current attribute = a + 1 (the display bit).
void scr_attr(uint8_t a);

// The n cells from (x, y) rightwards get attribute a + 1; their characters stay.
void scr_paint(uint16_t x, uint16_t y, uint8_t a, uint16_t n);

// Writes the Shift-JIS string s from (x, y) with the current attribute; a double-byte character takes two
// cells in JIS form; a lead byte without its second byte ends the string.
void scr_puts(uint16_t x, uint16_t y, const char* s);

// The n cells from (x, y) rightwards get the single-byte character ch and the current attribute.
void scr_fill(uint16_t x, uint16_t y, uint8_t ch, uint16_t n);

// v as w upper-case hexadecimal digits, leading zeros kept, higher digits dropped.
void scr_hex(uint16_t x, uint16_t y, uint16_t v, uint16_t w);

// v right-aligned in w cells, blank-filled; only the lowest w digits of a longer number show.
void scr_udec(uint16_t x, uint16_t y, uint16_t v, uint16_t w);

// As scr_udec for a 32-bit value.
void scr_ludec(uint16_t x, uint16_t y, uint32_t v, uint16_t w);

// Cells v takes in a number field of w cells that widens for a longer number: w, or as many as its
// digits.
uint16_t scr_dec_cells(uint32_t v, uint16_t w);

// A label from (x, y) and v in the w cells after it. Where the field must be wide cells wide (more than
// w), it takes cells of the label: short_label then stands from x and v right-aligned in the cells
// left of the label's and the field's, so that what follows them never moves.
void scr_label_udec(uint16_t x, uint16_t y, const char* label, const char* short_label, uint32_t v, uint16_t w,
                    uint16_t wide);

// w + 1 cells: '-' or a blank in cell x, then the magnitude as scr_udec in cells x+1 .. x+w.
void scr_sdec(uint16_t x, uint16_t y, int16_t v, uint16_t w);

// Copies columns l..r, rows t..b into buf, 4 bytes a cell (character word, attribute word, little-endian);
// buf holds (r-l+1)*(b-t+1)*4 bytes. Returns 0 (nothing copied) when the rectangle is not on the screen.
int scr_save(uint16_t l, uint16_t t, uint16_t r, uint16_t b, void* buf);

// Writes such a buffer back; a half of a double-byte character orphaned at the left or right edge becomes
// a blank. Returns 0 (nothing written) when the rectangle is not on the screen.
int scr_restore(uint16_t l, uint16_t t, uint16_t r, uint16_t b, const void* buf);

// Shows text alone on row y (cut at the row's end), with the cursor after it, until a key is pressed
// (a key typed ahead counts); then puts the row back as it was, and the current attribute. Returns the key.
uint16_t msg_row(uint16_t y, const char* text);

// Number of text rows in use (25 after scr_init(1)): the row of the bottom legend line.
uint16_t scr_rows();

// Last row of the console window (24 after scr_init(1)): the last row of a scrolling list.
uint16_t scr_bottom();

// Clears the screen and draws the reverse title bar: title from column 2, the banner from column 12.
void scr_title(const char* title);

// Non-zero when ch is a Shift-JIS lead byte (81h-9Fh, E0h-FCh).
int sjis_lead(uint8_t ch);

// Waits for a key and returns its key value (the screen is painted first).
uint16_t key_get();

// The key value of the next waiting key, which stays waiting; 0 when none waits. Never blocks.
uint16_t key_peek();
// The same without a look at the terminal (a pending end signal is still acted on): for a caller whose
// own wait on key_input_fd has just found nothing to read there.
uint16_t key_peek_taken();

// Non-zero when SHIFT was held with the key last taken by key_get.
int key_shift();

// Non-zero while GRPH is held (F12 toggles it on a terminal).
int key_grph();
// The same as the last look at the terminal left it (key_peek, key_grph), for a caller that has just
// looked: no second look.
int key_grph_seen();

// The pushed-back key if there is one (cursor not moved); else scr_locate(x, y) and key_get.
uint16_t key_at(uint16_t x, uint16_t y);

// As key_at, but returns 0 (and takes no key) when fd becomes readable while no key waits: a loop that
// takes keys and other input (the MIDI input) together. fd -1: key_at.
uint16_t key_at_or_ready(uint16_t x, uint16_t y, int fd);

// Stores k in the empty push-back slot and returns 0; a full slot keeps its key and returns -1.
int key_unget(uint16_t k);

// Empties the push-back slot and drops every key waiting.
void key_flush();

// scr_cursor(1), key_flush, key_get: holds the screen after an error line until a key is pressed.
uint16_t key_wait();

// Console output of the run-time library (loader lines, error lines, "MIDI I/F NOT READY !!"): at the
// console cursor in the console window while the screen is set up, on standard output before and after.
// Prints formatted text at the console cursor; returns the number of bytes written.
int con_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Prints a string at the console cursor (no line end added).
void con_puts(const char* text);

// on != 0: console output is dropped (commands run from the shell keep standard output for their own
// results); on = 0: it goes where it went before.
void con_quiet(int on);

// Paints the text video memory onto the terminal now (the play screen calls it on every refresh; every
// wait for a key paints too). Skips the work when nothing changed since the last paint. Without a
// terminal it does nothing.
void scr_refresh();

// The file descriptor the terminal's keys arrive on, for a wait on keys and other events together;
// -1 without a terminal (the headless backend, before scr_init(1) and after scr_init(0)).
int key_input_fd();

// Registers the one function the program runs when SIGTERM or SIGHUP (or SIGINT) ends it, before the
// terminal is restored: the player sends all notes off with it while it plays. nullptr removes it.
// The hook runs in the program's main line, never inside the signal handler: at once when the program is
// waiting in a key read (key_get, key_peek), else at its next key read. The process then
// ends with the signal. A second such signal before that ends the process at once, without the hook.
// Returns the hook it replaces, so that a caller can put that one back when it is done.
using ScrExitHook = void (*)();
ScrExitHook scr_exit_hook(ScrExitHook hook);

// A line for standard error once the terminal is restored at the end that SIGTERM or SIGHUP (or
// SIGINT) brings: the exit hook says with it what it did (the file it wrote the song to). The text is
// copied (at most 1023 bytes); a line end follows it.
void scr_exit_note(const char* text);

// Puts every value of this module back to its start value (tests only).
void scr_reset();

// For screen tests: switches to the headless backend (screen/platform/headless.h) and leaves everything
// as right after scr_init(1) at program start (blank screen, console on the screen, rows 25, bottom 24,
// empty key script, no key pushed back, current attribute E0h).
void scr_headless();
