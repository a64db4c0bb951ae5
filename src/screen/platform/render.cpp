#include "screen/platform/render.h"

#include <curses.h>
#include <poll.h>
#include <term.h>
#include <unistd.h>
#include <wchar.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "screen/platform/cp932.h"
#include "screen/platform/vram.h"

namespace {
bool colours;
constexpr wchar_t PLACEHOLDER_WIDE = 0x3013; // geta mark: a double-byte code with no character

// The cells as last drawn into the curses screen: only rows that changed since are drawn again, so a
// paint of a play screen whose meters move costs a few rows, not the whole screen.
uint16_t drawn_char[VRAM_CELLS];
uint16_t drawn_attr[VRAM_CELLS];
bool drawn_valid = false;
// Each row's change count when last drawn; a row whose count has not moved is not looked at.
uint32_t drawn_row_serial[VRAM_ROWS];
bool drawn_row_known[VRAM_ROWS];
bool lamp_shown = false;              // the GRPH lamp covers its four cells of row 1
constexpr uint8_t ATTR_LAMP = 0xE5;   // white, reverse, shown

// Colour pair of an attribute byte: bits 5-7 are blue, red, green.
short pair_of(uint8_t a) {
    return static_cast<short>(((a >> 5) & 7) + 1);
}

attr_t curses_attrs(uint8_t a) {
    attr_t r = A_NORMAL;
    if (a & 0x02) r |= A_BLINK;
    if (a & 0x04) r |= A_REVERSE;
    if (a & 0x08) r |= A_UNDERLINE;
    return r;
}

// Direct output: a paint of a few changed cells (the play screen's meters, a cursor bar) costs curses'
// update several times what drawing them costs, most of it in weighing every way of moving the cursor.
// While a direct draw runs, each cell drawn into the curses screen is also written as it is: the
// terminal's cursor address where it is not already there, the attribute's sequence where it changes,
// the character in UTF-8; the whole draw goes out in one write.
struct Direct {
    bool on = false;
    char buf[8192];
    size_t len = 0;
    int y = -1, x = -1; // where the terminal's cursor stands (-1: not known)
    int attr = -1;      // the attribute byte in force (-1: the terminal's normal one)
    int fd = -1;
    bool failed = false;
};
Direct out;

// A terminal left non-blocking by another program on it takes the bytes as it can: the draw waits for
// it, as curses' own output does, instead of losing the rest of the paint.
void out_flush() {
    size_t done = 0;
    while (done < out.len && !out.failed) {
        ssize_t n = write(out.fd, out.buf + done, out.len - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            struct pollfd p = {out.fd, POLLOUT, 0};
            poll(&p, 1, -1);
        } else if (n == 0 || errno != EINTR) {
            out.failed = true;
        }
    }
    out.len = 0;
}

void out_bytes(const char* s, size_t n) {
    if (out.len + n > sizeof out.buf) out_flush();
    if (n > sizeof out.buf) return; // no sequence is that long
    std::memcpy(out.buf + out.len, s, n);
    out.len += n;
}

int out_byte(int c) {
    char b = static_cast<char>(c);
    out_bytes(&b, 1);
    return c;
}

// A terminal sequence as curses sends it (its padding done by tputs), kept once it has been made.
// LONG: longer than its record holds, so it is made again at each use.
template <size_t N>
struct Seq {
    char text[N];
    uint8_t len;
    bool known;
};
constexpr uint8_t LONG = 0xFF;

char* catch_text = nullptr;
uint8_t* catch_len = nullptr;
size_t catch_room = 0;
int catch_byte(int c) {
    if (*catch_len == LONG) return c;
    if (*catch_len >= catch_room)
        *catch_len = LONG;
    else
        catch_text[(*catch_len)++] = static_cast<char>(c);
    return c;
}
int drop_byte(int c) {
    return c;
}

template <size_t N>
void catch_into(Seq<N>& s) {
    s.len = 0;
    s.known = true;
    catch_text = s.text;
    catch_len = &s.len;
    catch_room = N;
}

template <size_t N>
void out_seq(const Seq<N>& s) {
    out_bytes(s.text, s.len);
}

// Curses' idea of the attribute in force goes back to the normal one (nothing is sent).
void curses_attr_normal() {
    vid_puts(A_NORMAL, 0, nullptr, drop_byte);
}

Seq<64> attr_seq[256]; // each attribute byte's sequence from the normal attribute
Seq<24> reset_seq;     // back to the normal attribute (sgr0)
Seq<24> cup_seq[VRAM_ROWS][VRAM_COLS];

void put_attr_sequence(uint8_t a, int (*put)(int)) {
    curses_attr_normal();
    vid_puts(curses_attrs(a), colours ? pair_of(a) : 0, nullptr, put);
    curses_attr_normal();
}

void out_reset() {
    if (!reset_seq.known) {
        catch_into(reset_seq);
        tputs(exit_attribute_mode, 1, catch_byte);
    }
    if (reset_seq.len == LONG)
        tputs(exit_attribute_mode, 1, out_byte);
    else
        out_seq(reset_seq);
}

void out_attr(uint8_t a) {
    if (out.attr == a) return;
    out_reset();
    Seq<64>& s = attr_seq[a];
    if (!s.known) {
        catch_into(s);
        put_attr_sequence(a, catch_byte);
    }
    if (s.len == LONG)
        put_attr_sequence(a, out_byte);
    else
        out_seq(s);
    out.attr = a;
}

void out_move(int row, int col) {
    if (row == out.y && col == out.x) return;
    out.y = row;
    out.x = col;
    if (row < 0 || row >= VRAM_ROWS || col < 0 || col >= VRAM_COLS) {
        tputs(tiparm(cursor_address, row, col), 1, out_byte);
        return;
    }
    Seq<24>& s = cup_seq[row][col];
    if (!s.known) {
        catch_into(s);
        tputs(tiparm(cursor_address, row, col), 1, catch_byte);
    }
    if (s.len == LONG)
        tputs(tiparm(cursor_address, row, col), 1, out_byte);
    else
        out_seq(s);
}

void out_cell(int row, int col, wchar_t wc, uint8_t a) {
    out_move(row, col);
    out_attr(a);
    char mb[MB_LEN_MAX];
    mbstate_t st{};
    size_t n = wcrtomb(mb, wc, &st);
    if (n == static_cast<size_t>(-1)) {
        mb[0] = '?';
        n = 1;
    }
    out_bytes(mb, n);
    out.x += std::max(1, wcwidth(wc));
}

void put_wide(int row, int col, wchar_t wc, uint8_t a) {
    wchar_t s[2] = {wc, 0};
    cchar_t cc;
    setcchar(&cc, s, curses_attrs(a), colours ? pair_of(a) : 0, nullptr);
    mvwadd_wch(stdscr, row, col, &cc);
    if (out.on) out_cell(row, col, wc, a);
}

// One cell of a single-byte character, or a blank for a hidden cell or a code with no glyph.
void paint_single(int row, int col, uint8_t code, uint8_t a) {
    uint32_t g = (a & 1) ? pc98_glyph(code) : 0;
    wchar_t wc = g ? static_cast<wchar_t>(g) : L' ';
    if (wcwidth(wc) != 1) wc = static_cast<wchar_t>(pc98_glyph_fallback(code));
    put_wide(row, col, wc, a);
}

// A double-byte character over cells col and col + 1.
void paint_double(int row, int col, uint16_t left, uint8_t a) {
    if (!(a & 1)) {
        put_wide(row, col, L' ', a);
        put_wide(row, col + 1, L' ', a);
        return;
    }
    uint8_t s1, s2;
    vram_cell_sjis(left, &s1, &s2);
    wchar_t wc = static_cast<wchar_t>(cp932_decode(s1, s2));
    if (wc == 0 || wcwidth(wc) < 1) wc = PLACEHOLDER_WIDE;
    int w = wcwidth(wc);
    if (w == 2) {
        put_wide(row, col, wc, a);
    } else if (w == 1) {
        put_wide(row, col, wc, a);
        put_wide(row, col + 1, L' ', a);
    } else {
        put_wide(row, col, L'?', a);
        put_wide(row, col + 1, L'?', a);
    }
}

// Cells of the cell at x of row y: 2 for a double-byte character, else 1.
int cell_span(int y, int x) {
    int i = y * VRAM_COLS + x;
    uint16_t w = vram_char(i);
    return vram_left_half(w) && x + 1 < VRAM_COLS && vram_is_pair(w, vram_char(i + 1)) ? 2 : 1;
}

void draw_cell(int y, int x, int span) {
    int i = y * VRAM_COLS + x;
    uint16_t w = vram_char(i);
    uint8_t a = static_cast<uint8_t>(vram_attr(i));
    if (span == 2)
        paint_double(y, x, w, a);
    else if (vram_left_half(w) || vram_right_half(w))
        put_wide(y, x, L' ', a); // half of a character split by an edge
    else
        paint_single(y, x, static_cast<uint8_t>(w & 0xFF), a);
}

// The columns of row y that changed since the last draw (and notes them as drawn); false when none.
bool changed_span(int y, int* lo, int* hi) {
    *lo = VRAM_COLS;
    *hi = -1;
    for (int x = 0; x < VRAM_COLS; ++x) {
        int i = y * VRAM_COLS + x;
        uint16_t c = vram_char(i), a = vram_attr(i);
        if (drawn_valid && c == drawn_char[i] && a == drawn_attr[i]) continue;
        drawn_char[i] = c;
        drawn_attr[i] = a;
        if (*lo > x) *lo = x;
        *hi = x;
    }
    return *hi >= 0;
}

} // namespace

void render_forget() {
    drawn_valid = false;
    for (bool& known : drawn_row_known)
        known = false;
}

void render_init_colours() {
    render_forget();
    for (auto& s : attr_seq)
        s.known = false;
    colours = has_colors() && start_color() == OK;
    if (!colours) return;
    for (int i = 0; i < 8; ++i) {
        bool blue = i & 1, red = i & 2, green = i & 4;
        short fg =
            static_cast<short>((red ? COLOR_RED : 0) | (green ? COLOR_GREEN : 0) | (blue ? COLOR_BLUE : 0));
        init_pair(static_cast<short>(i + 1), fg, COLOR_BLACK);
    }
}

void render_model() {
    for (int y = 0; y < VRAM_ROWS; ++y) {
        const uint32_t row_serial = vram_row_serial(y);
        if (drawn_row_known[y] && drawn_row_serial[y] == row_serial) continue;
        drawn_row_serial[y] = row_serial;
        drawn_row_known[y] = true;
        int lo, hi;
        if (!changed_span(y, &lo, &hi)) continue;
        // A neighbour of a changed cell may have been or become half of a double-byte character.
        --lo;
        ++hi;
        // Whether a cell starts a character depends only on the cell before it: a left half that pairs
        // with it covers it.
        int x = lo > 0 && cell_span(y, lo - 1) == 2 ? lo - 1 : std::max(lo, 0);
        for (int span; x < VRAM_COLS && x <= hi; x += span) {
            span = cell_span(y, x);
            draw_cell(y, x, span);
        }
    }
    drawn_valid = true;
}

void render_grph_lamp(int on) {
    constexpr int col = 74; // column 75, 0-based
    constexpr char text[] = "GRPH";
    if (on) {
        for (int k = 0; k < 4; ++k)
            put_wide(0, col + k, static_cast<wchar_t>(text[k]), ATTR_LAMP);
    } else if (lamp_shown) {
        // the cells under the lamp count as not drawn, so the model draws them again
        for (int k = 0; k < 4; ++k)
            drawn_attr[col + k] = 0xFFFF;
        drawn_row_known[0] = false;
        render_model();
    }
    lamp_shown = on != 0;
}

int render_direct_possible() {
    // A terminal that wraps at its last column at once (auto margins without the newline glitch)
    // would scroll when its bottom right cell is written: curses' update knows how to avoid that.
    const bool wraps_at_once = tigetflag("am") == 1 && tigetflag("xenl") != 1;
    return cursor_address && exit_attribute_mode && !wraps_at_once;
}

void render_direct_begin(int fd) {
    out.on = true;
    out.fd = fd;
    out.len = 0;
    out.y = out.x = -1;
    out.attr = -1;
    out.failed = false;
}

void render_direct_put(const char* seq) {
    if (out.on) tputs(seq, 1, out_byte);
}

int render_direct_end(int cursor_row, int cursor_col) {
    if (!out.on) return 0;
    if (out.attr >= 0) out_reset();
    if (cursor_row >= 0) out_move(cursor_row, cursor_col);
    out_flush();
    out.on = false;
    // Curses takes the cells as handed over (so a read of a key does not update the screen again) and
    // the normal attribute as the one in force, which it is.
    wnoutrefresh(stdscr);
    curses_attr_normal();
    return out.failed ? -1 : 0;
}
