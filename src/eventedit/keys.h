#pragma once
// Key tests of the event editor. Only keys that carry a character code (values below 100h) count
// as digits or letters: function keys such as f-2 (8063h) must not type a note name or a hex digit.

#include <cstdint>

// A key that carries a character code.
inline bool ed_key_char(uint16_t k) {
    return k < 0x100;
}

// '0' to '9'.
inline bool ed_key_digit(uint16_t k) {
    return ed_key_char(k) && k >= '0' && k <= '9';
}

// A to Z or a to z.
inline bool ed_key_letter(uint16_t k) {
    return ed_key_char(k) && ((k >= 'A' && k <= 'Z') || (k >= 'a' && k <= 'z'));
}

// A note letter A to G, either case.
inline bool ed_key_note_letter(uint16_t k) {
    return ed_key_letter(k) && (k & 0xDF) >= 'A' && (k & 0xDF) <= 'G';
}

// Value 0-15 of a hexadecimal digit key, -1 for any other key.
inline int ed_key_hex(uint16_t k) {
    if (ed_key_digit(k)) return k - '0';
    if (ed_key_char(k) && (k & 0xDF) >= 'A' && (k & 0xDF) <= 'F') return (k & 0xDF) - 'A' + 10;
    return -1;
}
