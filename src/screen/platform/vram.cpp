/*
 * Keeps the screen as two parallel planes in static memory and counts the changes made to them.
 * The cell writers compare first, store only what differs, then raise the screen count and the
 * count of the row they touched; moving rows counts as a change whatever the rows held. The
 * Shift-JIS functions convert between byte pairs and the left-cell words stored here.
 */
#include "screen/platform/vram.h"

#include <cstring>

namespace {
uint16_t text_plane[VRAM_CELLS];
uint16_t attr_plane[VRAM_CELLS];
uint32_t serial;
uint32_t row_serial[VRAM_ROWS]; // a renderer looks only at the rows whose count moved

void note_change(int i) {
    // Rows are counted from 0 here: cell 79 belongs to row 0, cell 80 to row 1.
    ++serial;
    ++row_serial[i / VRAM_COLS];
}

bool on_screen(int i) {
    return i >= 0 && i < VRAM_CELLS;
}
} // namespace

int vram_index(int x, int y) {
    if (x < 1 || x > VRAM_COLS || y < 1 || y > VRAM_ROWS) return -1;
    return (y - 1) * VRAM_COLS + (x - 1);
}

// The serial counts changes only: a screen written over with what it already shows needs no paint.
void vram_put(int i, uint16_t ch, uint16_t attr) {
    if (!on_screen(i) || (text_plane[i] == ch && attr_plane[i] == attr)) return;
    text_plane[i] = ch;
    attr_plane[i] = attr;
    note_change(i);
}

void vram_put_char(int i, uint16_t ch) {
    if (!on_screen(i) || text_plane[i] == ch) return;
    text_plane[i] = ch;
    note_change(i);
}

void vram_put_attr(int i, uint16_t attr) {
    if (!on_screen(i) || attr_plane[i] == attr) return;
    attr_plane[i] = attr;
    note_change(i);
}

uint16_t vram_char(int i) {
    return on_screen(i) ? text_plane[i] : 0;
}

uint16_t vram_attr(int i) {
    return on_screen(i) ? attr_plane[i] : 0;
}

void vram_fill_rows(int first, int last, uint16_t ch, uint16_t attr) {
    for (int i = (first - 1) * VRAM_COLS; i < last * VRAM_COLS; ++i)
        vram_put(i, ch, attr);
}

void vram_move_rows(int dst, int src, int count) {
    if (count <= 0 || dst < 1 || src < 1 || dst + count - 1 > VRAM_ROWS || src + count - 1 > VRAM_ROWS)
        return;
    size_t bytes = static_cast<size_t>(count) * VRAM_COLS * sizeof(uint16_t);
    // Scrolling by a few rows makes source and target overlap, which memmove allows and memcpy
    // does not.
    std::memmove(&text_plane[(dst - 1) * VRAM_COLS], &text_plane[(src - 1) * VRAM_COLS], bytes);
    std::memmove(&attr_plane[(dst - 1) * VRAM_COLS], &attr_plane[(src - 1) * VRAM_COLS], bytes);
    ++serial;
    for (int y = dst - 1; y < dst - 1 + count; ++y)
        ++row_serial[y];
}

uint32_t vram_serial() {
    return serial;
}

uint32_t vram_row_serial(int y) {
    return y >= 0 && y < VRAM_ROWS ? row_serial[y] : 0;
}

bool vram_is_pair(uint16_t left, uint16_t right) {
    return vram_left_half(left) && right == (left | 0x8000);
}

// Two JIS rows share one lead byte, and the second byte tells which: from 9Fh up it is the even
// row. 88h 9Fh gives j1 = 2Fh, then 30h, and c2 = 21h, so the word is 2110h.
uint16_t vram_sjis_cell(uint8_t s1, uint8_t s2) {
    int j1 = (s1 <= 0x9F ? s1 - 0x71 : s1 - 0xB1) * 2 + 1;
    // Second bytes skip 7Fh, so those above it move down one to close the gap.
    int c2 = s2 > 0x7F ? s2 - 1 : s2;
    if (c2 >= 0x9E) {
        c2 -= 0x7D;
        ++j1;
    } else {
        c2 -= 0x1F;
    }
    return static_cast<uint16_t>(((c2 & 0xFF) << 8) | ((j1 - 0x20) & 0xFF));
}

void vram_cell_sjis(uint16_t left, uint8_t* s1, uint8_t* s2) {
    int j1 = (left & 0xFF) + 0x20;
    int j2 = (left >> 8) & 0x7F;
    *s1 = static_cast<uint8_t>(((j1 + 1) >> 1) + (j1 <= 0x5E ? 0x70 : 0xB0));
    // The odd row steps over 7Fh again: j2 = 5Fh gives 7Eh, 60h gives 80h.
    if (j1 & 1)
        *s2 = static_cast<uint8_t>(j2 + (j2 <= 0x5F ? 0x1F : 0x20));
    else
        *s2 = static_cast<uint8_t>(j2 + 0x7E);
}
