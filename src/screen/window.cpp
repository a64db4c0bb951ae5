/*
 * Draws framed boxes over the text screen and puts back what they covered. win_open copies the
 * area under a box into a heap buffer before drawing, and the WinRec it fills carries that buffer
 * and the edges to the writers and to win_close, which restores and frees. The menu, input line
 * and message window are built on this pair. No list of open windows is kept here, so overlapping
 * windows must be closed last opened first.
 */
#include "screen/window.h"

#include <cstring>

#include "dos/heap.h"
#include "screen/input.h"
#include "screen/screen.h"

namespace {

constexpr uint16_t SCREEN_COLS = 80;

uint16_t min_col(uint16_t a) {
    return a < SCREEN_COLS ? a : SCREEN_COLS;
}

// Empties the push-back slot only; keys typed ahead stay. Storing 0 fails exactly when the slot holds a
// key, and key_at then hands that key over without waiting.
void drop_pushed_key() {
    if (key_unget(0) != 0) key_at(1, 1);
}

uint8_t upper(uint8_t c) {
    return c >= 'a' && c <= 'z' ? uint8_t(c - 'a' + 'A') : c;
}

} // namespace

// w and h count inside cells only: x = 10 and w = 5 put the edges at columns 10 and 16, with 11 to
// 15 inside.
void scr_box(const char* title, uint16_t x, uint16_t y, uint16_t w, uint16_t h) {
    uint16_t right = x + w + 1, bottom = y + h + 1;
    for (uint16_t row = y; row <= bottom; ++row) {
        for (uint16_t col = x; col <= right; ++col) {
            bool edge = col == x || col == right || row == y || row == bottom;
            scr_attr(edge ? ATTR_GREEN_REV : ATTR_GREEN);
            scr_fill(col, row, ' ', 1);
        }
    }
    // The title goes on after the fill, which would blank it.
    scr_attr(ATTR_GREEN_REV);
    scr_puts(x + 1, y, title);
    scr_attr(ATTR_NORMAL);
}

WinRec* win_open(WinRec* out, const char* title, uint16_t x, uint16_t y, uint16_t w, uint16_t h) {
    WinRec rec{0, nullptr, x, y, uint16_t(x + w + 1), uint16_t(y + h + 1)};
    // The buffer has room for one column right of the box, even where that column is cut at 80.
    rec.buf = heap_alloc(uint32_t(w + 3) * uint32_t(h + 2) * 4);
    if (rec.buf) {
        if (scr_save(x, y, min_col(x + w + 2), rec.bottom, rec.buf)) {
            rec.saved = 1;
            scr_box(title, x, y, w, h);
        } else {
            heap_free(rec.buf);
            rec.buf = nullptr;
        }
    }
    *out = rec;
    return out;
}

// rec is a copy, so the caller's saved and buf stay set after the free: close a window once only.
void win_close(WinRec rec) {
    if (!rec.saved) return;
    // right + 1 equals the x + w + 2 of win_open; both calls must name the same area, cut the same
    // way.
    scr_restore(rec.left, rec.top, min_col(rec.right + 1), rec.bottom, rec.buf);
    heap_free(rec.buf);
}

void win_paint(WinRec rec, uint16_t dx, uint16_t dy, uint8_t a, uint16_t n) {
    scr_paint(rec.left + dx, rec.top + dy, a, n);
}

void win_puts(WinRec rec, uint16_t dx, uint16_t dy, const char* s) {
    scr_puts(rec.left + dx, rec.top + dy, s);
}

void win_hex(WinRec rec, uint16_t dx, uint16_t dy, uint16_t v, uint16_t w) {
    scr_hex(rec.left + dx, rec.top + dy, v, w);
}

void win_udec(WinRec rec, uint16_t dx, uint16_t dy, uint16_t v, uint16_t w) {
    scr_udec(rec.left + dx, rec.top + dy, v, w);
}

int16_t menu_select(uint16_t x, uint16_t y, MenuRec menu) {
    return menu_select_help(x, y, menu, nullptr);
}

int16_t menu_select_help(uint16_t x, uint16_t y, MenuRec menu, void (*help)()) {
    // item has no entries past MENU_MAX_ITEMS, so a count of 25 runs as 20.
    uint16_t count = menu.count < MENU_MAX_ITEMS ? menu.count : MENU_MAX_ITEMS;
    if (count == 0) return -1;
    WinRec rec;
    win_open(&rec, menu.title, x, y, menu.width, count);
    uint16_t i = 0;
    drop_pushed_key();
    scr_cursor(0);
    scr_attr(ATTR_NORMAL);
    for (uint16_t k = 0; k < count; ++k) {
        if (menu.item[k]) win_puts(rec, 1, k + 1, menu.item[k]);
    }
    // -2 means no choice yet; it lies outside the results, -1 and up.
    int16_t chosen = -2;
    while (chosen == -2) {
        win_paint(rec, 1, i + 1, ATTR_REVERSE, menu.width);
        uint16_t key = key_get();
        // The bar comes off before the key is handled, while i still names its row.
        win_paint(rec, 1, i + 1, ATTR_NORMAL, menu.width);
        if (key == KEY_RETURN) {
            chosen = int16_t(i);
        } else if (key == KEY_ESC) {
            chosen = -1;
        } else if (key == KEY_UP) {
            // Wraps at the top: with 5 items, up from 0 goes to 4.
            i = i == 0 ? count - 1 : i - 1;
        } else if (key == KEY_DOWN || key == KEY_SPACE) {
            i = i + 1 == count ? 0 : i + 1;
        } else if (key == KEY_HELP && help) {
            help();
        } else if (key <= 0xFF) {
            // Only keys with a character code are hot keys: a function key's low byte is no letter.
            for (uint16_t k = 0; k < count; ++k) {
                // Only the key is folded to upper case, so a letter in the item text must be a
                // capital to match. The loop runs on after a match: if items 0 and 3 share a
                // character, 3 is chosen.
                if (menu.item[k] && uint8_t(menu.item[k][0]) == upper(uint8_t(key))) chosen = int16_t(k);
            }
        }
    }
    win_close(rec);
    scr_attr(ATTR_NORMAL);
    scr_cursor(1);
    return chosen;
}

const char* inp_box(uint16_t x, uint16_t y, const char* title, uint16_t cells, uint32_t len, const char* init) {
    WinRec rec;
    win_open(&rec, title, x, y, cells + 1, 1);
    scr_attr(ATTR_NORMAL);
    const char* result = inp_text_wide(x + 1, y + 1, cells, len, init, false);
    win_close(rec);
    return result;
}

WinRec* msg_open(WinRec* out, const char* text) {
    WinRec rec;
    // The width is the text's length in bytes; the text lands on row 5, between edges on rows 4
    // and 6.
    win_open(&rec, "Message", 1, 4, uint16_t(std::strlen(text)), 1);
    win_puts(rec, 1, 1, text);
    // The message stands for a long operation that reads no key: show it now.
    scr_refresh();
    *out = rec;
    return out;
}

void msg_until_key(const char* text) {
    WinRec w;
    msg_open(&w, text);
    key_get();
    win_close(w);
}

int16_t msg_yes_no(uint16_t y, const char* question) {
    const uint16_t key = msg_row(y, question);
    return key == 'Y' || key == 'y' ? 1 : 0;
}
