#pragma once
// The text video memory: 80 x 25 cells, a character plane and an attribute plane of 16-bit words each,
// laid out as the PC-98 hardware does. Cell (x, y) is index (y - 1) * 80 + (x - 1) in both planes.
// A single-byte character is (low byte = code, high byte 0). A double-byte character takes two cells: the
// left (low j1 - 20h, high j2), the right (low j1 - 20h, high j2 + 80h). The attribute is the low byte of
// the attribute word. Everything the program draws lands here; the renderer and the tests read it.

#include <cstdint>

constexpr int VRAM_COLS = 80;
constexpr int VRAM_ROWS = 25;
constexpr int VRAM_CELLS = VRAM_COLS * VRAM_ROWS;
constexpr uint16_t VRAM_BLANK = 0x0020;

// Cell index of (x, y) (1-based), or -1 when the position is off the screen.
int vram_index(int x, int y);

// Writes both planes of cell i; an index outside 0..VRAM_CELLS-1 is ignored.
void vram_put(int i, uint16_t ch, uint16_t attr);

// Writes the character plane of cell i only; an index off the screen is ignored.
void vram_put_char(int i, uint16_t ch);

// Writes the attribute plane of cell i only; an index off the screen is ignored.
void vram_put_attr(int i, uint16_t attr);

// Character word of cell i; 0 for an index off the screen.
uint16_t vram_char(int i);

// Attribute word of cell i; 0 for an index off the screen.
uint16_t vram_attr(int i);

// Rows first..last (1-based, inclusive) become cells (ch, attr).
void vram_fill_rows(int first, int last, uint16_t ch, uint16_t attr);

// Copies count whole rows starting at row src to row dst (overlap allowed).
void vram_move_rows(int dst, int src, int count);

// Counts every change of a cell, so a renderer can skip painting an unchanged screen.
uint32_t vram_serial();
// Counts every change of a cell of row y (0-based) and every row moved onto it; 0 for a row off the screen.
uint32_t vram_row_serial(int y);

// Whether the two cells form one double-byte character (a left half followed by its own right half).
bool vram_is_pair(uint16_t left, uint16_t right);

// Cell word is the left half of a double-byte character.
inline bool vram_left_half(uint16_t w) {
    return (w & 0xFF00) != 0 && (w & 0x8000) == 0;
}

// Cell word is the right half of a double-byte character.
inline bool vram_right_half(uint16_t w) {
    return (w & 0x8000) != 0;
}

// Shift-JIS lead byte: 81h-9Fh or E0h-FCh.
inline bool vram_sjis_lead(uint8_t ch) {
    return (ch >= 0x81 && ch <= 0x9F) || (ch >= 0xE0 && ch <= 0xFC);
}

// Left-cell word of the Shift-JIS pair (s1, s2) in JIS form; the right cell is this word | 8000h.
uint16_t vram_sjis_cell(uint8_t s1, uint8_t s2);

// Shift-JIS pair of a left-half cell word (the inverse of vram_sjis_cell).
void vram_cell_sjis(uint16_t left, uint8_t* s1, uint8_t* s2);
