/*
 * Runs the screen code without a terminal: a test scripts keys into the keyboard queue, and the
 * screen is read back from the text VRAM and the console's cursor. hl_reset goes before the
 * script, since it empties the queue. Only the watched row and its recordings are kept here.
 */
#include "screen/platform/headless.h"

#include "screen/platform/console.h"
#include "screen/platform/kbd.h"
#include "screen/platform/term.h"
#include "screen/platform/vram.h"

namespace {
int watched_row;
std::vector<std::string> watched;

void record_watched_row() {
    watched.push_back(hl_row(watched_row));
}
} // namespace

void hl_reset() {
    term_set_headless(1);
    // kbd_reset leaves the hook in place; without this call a row watched earlier would go on
    // being recorded.
    kbd_on_take(nullptr);
    watched.clear();
    kbd_reset();
    con_reset();
    vram_fill_rows(1, VRAM_ROWS, VRAM_BLANK, CON_ATTR);
}

void hl_key(uint16_t k) {
    kbd_push(k, 0);
}
void hl_key_shift(uint16_t k) {
    kbd_push(k, 1);
}

void hl_pause() {
    kbd_pause();
}

void hl_keys(std::initializer_list<uint16_t> ks) {
    for (uint16_t k : ks)
        kbd_push(k, 0);
}

void hl_type(const char* s) {
    for (; *s; ++s)
        kbd_push(static_cast<uint8_t>(*s), 0);
}

void hl_grph(int on) {
    kbd_set_grph(on);
}

int hl_keys_left() {
    return kbd_waiting();
}

int hl_starved() {
    return kbd_starved();
}

uint16_t hl_char(int x, int y) {
    return vram_char(vram_index(x, y));
}

uint8_t hl_attr(int x, int y) {
    return static_cast<uint8_t>(vram_attr(vram_index(x, y)));
}

std::string hl_text(int x, int y, int n) {
    std::string out;
    int first = vram_index(x, y);
    if (first < 0) return out;
    for (int i = first; i < first + n && i < VRAM_CELLS; ++i) {
        uint16_t w = vram_char(i);
        if (vram_left_half(w)) {
            // Both halves must lie within the n cells: n = 1 on a left half gives '?', not a lone
            // lead byte. A whole pair gives two bytes for its two cells, so byte offsets match
            // cell offsets.
            if (i + 1 < first + n && vram_is_pair(w, vram_char(i + 1))) {
                uint8_t s1, s2;
                vram_cell_sjis(w, &s1, &s2);
                out += static_cast<char>(s1);
                out += static_cast<char>(s2);
                ++i;
            } else {
                out += '?';
            }
        } else if (vram_right_half(w)) {
            out += '?';
        } else {
            out += static_cast<char>(w & 0xFF);
        }
    }
    return out;
}

std::string hl_row(int y) {
    return hl_text(1, y, VRAM_COLS);
}

int hl_cursor_x() {
    return con_x();
}
int hl_cursor_y() {
    return con_y();
}
int hl_cursor_shown() {
    return con_cursor_shown();
}

void hl_watch_row(int y) {
    watched_row = y;
    watched.clear();
    // There is one hook and one row, so a second call replaces the first and drops its recordings.
    kbd_on_take(record_watched_row);
}

const std::vector<std::string>& hl_watched() {
    return watched;
}
