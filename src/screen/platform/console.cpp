#include "screen/platform/console.h"

#include <cstdio>

#include "screen/platform/term.h"
#include "screen/platform/vram.h"

namespace {
struct Console {
    bool attached = false;
    bool muted = false;
    int x = 1, y = 1;
    bool wrap_pending = false; // a character went into column 80: the next one starts a new line
    bool cursor_shown = true;
    bool fresh = true; // nothing written on this line yet: its first character clears the rest of the row
    uint8_t lead = 0;  // first byte of a double-byte character split across two calls
};
Console con;

void scroll_up() {
    vram_move_rows(1, 2, CON_BOTTOM - 1);
    vram_fill_rows(CON_BOTTOM, CON_BOTTOM, VRAM_BLANK, CON_ATTR);
}

void line_feed() {
    con.x = 1;
    con.wrap_pending = false;
    con.fresh = true;
    if (con.y < CON_BOTTOM)
        ++con.y;
    else
        scroll_up();
}

// Makes room for a character of the given width at the cursor, wrapping to the next line as needed.
void make_room(int width) {
    if (con.wrap_pending || con.x + width - 1 > VRAM_COLS) line_feed();
}

// A console line printed over a screen must not keep the tail of what stood there.
void start_line() {
    if (!con.fresh) return;
    con.fresh = false;
    for (int x = con.x; x <= VRAM_COLS; ++x)
        vram_put(vram_index(x, con.y), VRAM_BLANK, CON_ATTR);
}

void advance(int width) {
    con.x += width;
    if (con.x > VRAM_COLS) {
        con.x = VRAM_COLS;
        con.wrap_pending = true;
    }
}

void put_single(uint8_t ch) {
    make_room(1);
    start_line();
    vram_put(vram_index(con.x, con.y), ch, CON_ATTR);
    advance(1);
}

// A double-byte character goes over two cells in JIS form, both on the same line.
void put_double(uint8_t s1, uint8_t s2) {
    uint16_t left = vram_sjis_cell(s1, s2);
    make_room(2);
    start_line();
    vram_put(vram_index(con.x, con.y), left, CON_ATTR);
    vram_put(vram_index(con.x + 1, con.y), left | 0x8000, CON_ATTR);
    advance(2);
}

void put_byte(uint8_t ch) {
    if (con.lead) {
        uint8_t s1 = con.lead;
        con.lead = 0;
        if (ch >= 0x40 && ch != 0x7F) {
            put_double(s1, ch);
            return;
        }
        put_single('?'); // a lead byte without a valid second byte
    }
    switch (ch) {
    case '\r':
        con.x = 1;
        con.wrap_pending = false;
        con.fresh = true;
        return;
    case '\n': // the run-time library writes a line end as CR LF
        line_feed();
        return;
    case '\t':
        do
            put_single(' ');
        while ((con.x - 1) % 8 != 0 && !con.wrap_pending);
        return;
    case '\b':
        if (con.x > 1 && !con.wrap_pending) --con.x;
        con.wrap_pending = false;
        return;
    default:
        break;
    }
    if (ch < 0x20 || ch == 0x7F) return;
    if (vram_sjis_lead(ch)) {
        con.lead = ch;
        return;
    }
    put_single(ch);
}

} // namespace

void con_write(const char* text, size_t n) {
    if (con.muted) return;
    if (!con.attached) {
        std::fwrite(text, 1, n, stdout);
        std::fflush(stdout);
        return;
    }
    for (size_t i = 0; i < n; ++i)
        put_byte(static_cast<uint8_t>(text[i]));
    // Progress lines must show while the work goes on, not only at the next key wait.
    term_refresh();
}

void con_attach(int on) {
    con.attached = on != 0;
    con.lead = 0;
}

void con_mute(int on) {
    con.muted = on != 0;
}

void con_clear() {
    vram_fill_rows(1, CON_BOTTOM, VRAM_BLANK, CON_ATTR);
    con.x = 1;
    con.y = 1;
    con.wrap_pending = false;
    con.fresh = true;
}

int con_locate(int x, int y) {
    if (x < 1 || x > VRAM_COLS || y < 1 || y > CON_BOTTOM) return -1;
    con.x = x;
    con.y = y;
    con.wrap_pending = false;
    con.fresh = true;
    return 0;
}

int con_x() {
    return con.x;
}
int con_y() {
    return con.y;
}

void con_insline() {
    vram_move_rows(con.y + 1, con.y, CON_BOTTOM - con.y);
    vram_fill_rows(con.y, con.y, VRAM_BLANK, CON_ATTR);
}

void con_delline() {
    vram_move_rows(con.y, con.y + 1, CON_BOTTOM - con.y);
    vram_fill_rows(CON_BOTTOM, CON_BOTTOM, VRAM_BLANK, CON_ATTR);
}

void con_show_cursor(int on) {
    con.cursor_shown = on != 0;
}
int con_cursor_shown() {
    return con.cursor_shown;
}

void con_reset() {
    con = Console{};
}
