#pragma once
// Character conversions for the terminal: Shift-JIS (decoded as CP932, with the NEC and IBM extensions) to
// Unicode and back, and the glyphs of the PC-98's single-byte character set.

#include <cstdint>

// Unicode code point of the double-byte Shift-JIS character (s1, s2); 0 when CP932 has none.
uint32_t cp932_decode(uint8_t s1, uint8_t s2);

// CP932 bytes of the Unicode character c into out; returns their number (1 or 2), or 0 when CP932 has none.
int cp932_encode(uint32_t c, uint8_t out[2]);

// Unicode code point shown for a single-byte cell: ASCII 20h-7Eh as is, half-width katakana A1h-DFh, the
// block and box characters 80h-9Fh; 0 for codes drawn as a blank.
uint32_t pc98_glyph(uint8_t code);

// An ASCII stand-in for a block or box character, for locales that would draw it two cells wide.
char pc98_glyph_fallback(uint8_t code);
