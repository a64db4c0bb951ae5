/*
 * Turns drawing calls into cell writes in the text video memory and hands out keys from the
 * keyboard queue. The writers convert a position into a linear cell index once or per cell, then
 * store characters with the current attribute held in the module state; nothing reaches the
 * terminal until a refresh or a wait for a key. Key reads pump the terminal when the queue is
 * empty. The push-back slot is separate from that queue: key_at and key_at_or_ready deliver from
 * it, while key_get and key_peek pass it by.
 */
#include "screen/screen.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "screen/platform/console.h"
#include "screen/platform/headless.h"
#include "screen/platform/kbd.h"
#include "screen/platform/term.h"
#include "screen/platform/vram.h"
#include "version.h"

namespace {
struct ScreenState {
    uint16_t attr = 0x00E0; // current attribute, display bit included once scr_attr has run
    // Because 0 marks the slot empty, a pushed-back key value of 0 would be lost.
    uint16_t pushed = 0;    // pushed-back key; 0 = empty
    uint16_t rows = 24;     // text rows in use
    uint16_t bottom = 0;    // last row of the console window
    uint8_t last_shift = 0; // SHIFT state of the key last taken
};
ScreenState st;

constexpr char hex_digits[] = "0123456789ABCDEF";
constexpr char dec_digits[] = "0123456789";

// Cell index of the cell `offset` cells after (x, y) on the linear screen; -1 when off the screen.
int cell(uint16_t x, uint16_t y, int offset) {
    // The -1 must be kept apart from the offset: -1 + 5 would be cell 4, a valid place at the top
    // of the screen.
    int base = vram_index(x, y);
    return base < 0 ? -1 : base + offset;
}

void put_char(int i, uint16_t ch) {
    vram_put(i, ch, st.attr);
}

// Right-aligned decimal in cells first .. first+w-1, blank-filled, the lowest w digits.
void put_udec(int first, uint32_t v, uint16_t w) {
    // The fill starts as '0' so that the value 0 still shows one digit. It becomes a blank once at
    // most one digit is left, as any zero met after that is a leading one.
    char fill = '0';
    for (int i = first + w - 1; i >= first; --i) {
        uint32_t d = v % 10;
        put_char(i, static_cast<uint8_t>(d == 0 ? fill : dec_digits[d]));
        v /= 10;
        if (v < 10) fill = ' ';
    }
}

// The limit follows the rows in use, so row 25 is accepted only after scr_init(1) has raised them
// from 24 to 25.
bool rect_on_screen(uint16_t l, uint16_t t, uint16_t r, uint16_t b) {
    return l >= 1 && l <= r && r <= VRAM_COLS && t >= 1 && t <= b && b <= st.rows && b <= VRAM_ROWS;
}

uint16_t get_word(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

void set_word(uint8_t* p, uint16_t w) {
    p[0] = static_cast<uint8_t>(w & 0xFF);
    p[1] = static_cast<uint8_t>(w >> 8);
}

// Blanks cell i when it is half of a double-byte character whose other half is not beside it.
void blank_if_orphan(int x, int y) {
    // The column tests come before the neighbour is read, because index i + 1 at column 80 is the
    // next row's first cell. A pair split over a row end therefore counts as orphaned. Only the
    // character changes; the attribute stays.
    int i = vram_index(x, y);
    if (i < 0) return;
    uint16_t w = vram_char(i);
    bool orphan = false;
    if (vram_left_half(w))
        orphan = x == VRAM_COLS || !vram_is_pair(w, vram_char(i + 1));
    else if (vram_right_half(w))
        orphan = x == 1 || !vram_is_pair(vram_char(i - 1), w);
    if (orphan) vram_put_char(i, VRAM_BLANK);
}

// Takes what the terminal has typed into the keyboard queue, without waiting, when none waits there.
void look_at_terminal() {
    if (!kbd_waiting() && term_active()) term_pump(0);
}
} // namespace

void scr_init(int on) {
    if (on) {
        term_start();
        con_attach(1);
        st.rows = 25;
        st.bottom = CON_BOTTOM;
        scr_cls();
    } else {
        // Leaving runs in the reverse order of starting: the console is cleared while still
        // attached to the screen, and the terminal is restored last.
        scr_cls();
        con_attach(0);
        term_stop();
    }
}

void scr_cls() {
    con_clear();
}

void scr_cursor(int on) {
    con_show_cursor(on);
}

int scr_cursor_shown() {
    return con_cursor_shown();
}

uint16_t scr_cursor_x() {
    return static_cast<uint16_t>(con_x());
}

uint16_t scr_cursor_y() {
    return static_cast<uint16_t>(con_y());
}

void scr_locate(uint16_t x, uint16_t y) {
    con_locate(x, y);
}

void scr_insline() {
    con_insline();
}

void scr_delline() {
    con_delline();
}

void scr_attr(uint8_t a) {
    // Bit 0 of a must be clear for the addition to set just the display bit: E0h becomes E1h.
    st.attr = static_cast<uint16_t>(a + 1);
}

void scr_paint(uint16_t x, uint16_t y, uint8_t a, uint16_t n) {
    for (int k = 0; k < n; ++k)
        vram_put_attr(cell(x, y, k), static_cast<uint16_t>(a + 1));
}

void scr_puts(uint16_t x, uint16_t y, const char* s) {
    int i = vram_index(x, y);
    if (i < 0) return;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(s);
    while (*p) {
        uint8_t ch = *p++;
        if (sjis_lead(ch)) {
            uint8_t c2 = *p;
            // Stopping here keeps p from stepping over the terminating zero.
            if (!c2) break;
            ++p;
            uint16_t left = vram_sjis_cell(ch, c2);
            put_char(i++, left);
            put_char(i++, left | 0x8000);
        } else {
            put_char(i++, ch);
        }
    }
}

void scr_fill(uint16_t x, uint16_t y, uint8_t ch, uint16_t n) {
    for (int k = 0; k < n; ++k)
        put_char(cell(x, y, k), ch);
}

// The lowest digit goes to the last cell: 1A2Bh shows as 2B in two cells and as 001A2B in six.
void scr_hex(uint16_t x, uint16_t y, uint16_t v, uint16_t w) {
    int first = vram_index(x, y);
    if (first < 0) return;
    for (int i = first + w - 1; i >= first; --i) {
        put_char(i, static_cast<uint8_t>(hex_digits[v % 16]));
        v = static_cast<uint16_t>(v / 16);
    }
}

void scr_udec(uint16_t x, uint16_t y, uint16_t v, uint16_t w) {
    int first = vram_index(x, y);
    if (first >= 0) put_udec(first, v, w);
}

void scr_ludec(uint16_t x, uint16_t y, uint32_t v, uint16_t w) {
    int first = vram_index(x, y);
    if (first >= 0) put_udec(first, v, w);
}

// The digit count starts at 1 so that 0 takes a cell. With w = 3, 7 needs 3 cells and 12345 needs
// 5.
uint16_t scr_dec_cells(uint32_t v, uint16_t w) {
    uint16_t digits = 1;
    for (; v >= 10; v /= 10)
        ++digits;
    return digits > w ? digits : w;
}

void scr_label_udec(uint16_t x, uint16_t y, const char* label, const char* short_label, uint32_t v, uint16_t w,
                    uint16_t wide) {
    // The total width is fixed by the long label, whichever label is shown. With labels of 6 and 3
    // bytes and w = 3 it is 9 cells: normally the number has the last 3, with the short label the
    // last 6. The short label must be at least wide - w bytes shorter, or high digits are cut off.
    // Bytes equal cells here, since a double-byte character takes two of each.
    const uint16_t cells = static_cast<uint16_t>(std::strlen(label) + w);
    const char* shown = wide > w ? short_label : label;
    const uint16_t at = static_cast<uint16_t>(std::strlen(shown));
    scr_puts(x, y, shown);
    scr_ludec(static_cast<uint16_t>(x + at), y, v, static_cast<uint16_t>(cells - at));
}

// The sign keeps its own cell apart from the digits: -5 with w = 3 shows '-', two blanks and 5.
void scr_sdec(uint16_t x, uint16_t y, int16_t v, uint16_t w) {
    int first = vram_index(x, y);
    if (first < 0) return;
    // Widened first, so -32768 shows its magnitude instead of overflowing.
    int32_t m = v;
    put_char(first, m < 0 ? '-' : ' ');
    if (m < 0) m = -m;
    put_udec(first + 1, static_cast<uint32_t>(m), w);
}

// The buffer is filled row by row, and scr_restore reads it in the same order, so both calls need
// the same rectangle size.
int scr_save(uint16_t l, uint16_t t, uint16_t r, uint16_t b, void* buf) {
    if (!rect_on_screen(l, t, r, b)) return 0;
    uint8_t* p = static_cast<uint8_t*>(buf);
    for (int y = t; y <= b; ++y)
        for (int x = l; x <= r; ++x, p += 4) {
            int i = vram_index(x, y);
            set_word(p, vram_char(i));
            set_word(p + 2, vram_attr(i));
        }
    return 1;
}

int scr_restore(uint16_t l, uint16_t t, uint16_t r, uint16_t b, const void* buf) {
    if (!rect_on_screen(l, t, r, b)) return 0;
    const uint8_t* p = static_cast<const uint8_t*>(buf);
    // All cells go back before an edge is checked, as blank_if_orphan judges a cell by its
    // neighbour.
    for (int y = t; y <= b; ++y)
        for (int x = l; x <= r; ++x, p += 4)
            vram_put(vram_index(x, y), get_word(p), get_word(p + 2));
    // The edges, inside and out, must not keep half of a character whose other half is gone.
    for (int y = t; y <= b; ++y) {
        blank_if_orphan(l, y);
        blank_if_orphan(r, y);
        // A character straddling the edge may have lost its inner half to the restored cells, so
        // the columns just outside are checked too.
        if (l > 1) blank_if_orphan(l - 1, y);
        if (r < VRAM_COLS) blank_if_orphan(r + 1, y);
    }
    return 1;
}

uint16_t msg_row(uint16_t y, const char* text) {
    constexpr uint16_t cols = 80;
    uint8_t under[cols * 4];
    const int saved = scr_save(1, y, cols, y, under);
    char line[cols + 1];
    // The cut at 80 bytes may split a double-byte character; scr_puts then drops the lone lead
    // byte.
    std::snprintf(line, sizeof line, "%s", text);
    const uint16_t attr = st.attr;
    scr_attr(ATTR_NORMAL);
    scr_fill(1, y, ' ', cols);
    scr_puts(1, y, line);
    // One blank cell separates text and cursor: after 10 bytes the cursor goes to column 12, and
    // never beyond column 80.
    const uint16_t after = static_cast<uint16_t>(std::strlen(line) + 2);
    scr_locate(after < cols ? after : cols, y);
    scr_cursor(1);
    const uint16_t key = key_get();
    // Without a successful save the buffer holds nothing usable, so the row is left as drawn.
    if (saved) scr_restore(1, y, cols, y, under);
    st.attr = attr; // a field that shows a message goes on drawing in its own attribute
    return key;
}

uint16_t scr_rows() {
    return st.rows;
}

uint16_t scr_bottom() {
    return st.bottom;
}

void scr_title(const char* title) {
    scr_cls();
    scr_cursor(0);
    scr_attr(ATTR_REVERSE);
    scr_fill(1, 1, ' ', 80);
    scr_puts(2, 1, title);
    // The banner is drawn second and covers a title that reaches column 12, which leaves the title
    // ten cells.
    scr_puts(12, 1, zkt_banner);
    scr_attr(ATTR_NORMAL);
}

int sjis_lead(uint8_t ch) {
    return vram_sjis_lead(ch);
}

uint16_t key_get() {
    // With no active terminal the loop ends at once and the queue is read as it stands.
    while (!kbd_waiting() && term_active())
        term_pump(-1); // paints, then waits for a key
    KbdKey k = kbd_take();
    st.last_shift = k.shift;
    return k.value;
}

uint16_t key_peek() {
    look_at_terminal();
    return key_peek_taken();
}

uint16_t key_peek_taken() {
    // Acting on the signal here lets a loop that only peeks still be ended by it.
    term_act_on_signal();
    KbdKey k;
    return kbd_peek(&k) ? k.value : 0;
}

int key_shift() {
    return st.last_shift;
}

int key_grph() {
    // The GRPH toggle arrives as input: look at the terminal so a play loop sees it change.
    look_at_terminal();
    return key_grph_seen();
}

int key_grph_seen() {
    return kbd_grph();
}

uint16_t key_at(uint16_t x, uint16_t y) {
    if (st.pushed) {
        uint16_t k = st.pushed;
        st.pushed = 0;
        return k;
    }
    scr_locate(x, y);
    return key_get();
}

uint16_t key_at_or_ready(uint16_t x, uint16_t y, int fd) {
    if (st.pushed || fd < 0) return key_at(x, y);
    scr_locate(x, y);
    // A key already queued wins over fd. When term_pump_or returns 0 a key is queued, so key_get
    // below takes it without waiting.
    if (!kbd_waiting() && term_pump_or(fd)) return 0;
    return key_get();
}

int key_unget(uint16_t k) {
    if (st.pushed) return -1;
    st.pushed = k;
    return 0;
}

void key_flush() {
    st.pushed = 0;
    // Each peek at an empty queue also looks at the terminal, so input not yet decoded is dropped
    // as well. The SHIFT state ends up as that of the last key dropped.
    while (key_peek())
        key_get();
}

uint16_t key_wait() {
    scr_cursor(1);
    // Flushing first means a key typed ahead cannot dismiss the message, unlike in msg_row.
    key_flush();
    return key_get();
}

int con_printf(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    va_list again;
    // The first pass only measures and uses up ap, so the second needs its own copy.
    va_copy(again, ap);
    int n = std::vsnprintf(nullptr, 0, fmt, ap);
    va_end(ap);
    if (n < 0) {
        va_end(again);
        return n;
    }
    // The extra byte holds the terminating zero, which is not written to the console.
    std::vector<char> buf(static_cast<size_t>(n) + 1);
    std::vsnprintf(buf.data(), buf.size(), fmt, again);
    va_end(again);
    con_write(buf.data(), static_cast<size_t>(n));
    return n;
}

void con_puts(const char* text) {
    con_write(text, std::strlen(text));
}

void con_quiet(int on) {
    con_mute(on);
}

void scr_refresh() {
    term_refresh();
}

int key_input_fd() {
    return term_input_fd();
}

ScrExitHook scr_exit_hook(ScrExitHook hook) {
    return term_exit_hook(hook);
}

void scr_exit_note(const char* text) {
    term_exit_note(text);
}

void scr_reset() {
    st = ScreenState{};
}

void scr_headless() {
    hl_reset();
    // The reset must precede scr_init(1), or it would undo the 25 rows and the window bottom set
    // there.
    scr_reset();
    scr_init(1);
}
