#pragma once
// Entry fields: a one-line text field that understands Shift-JIS, a ranged number field that edits a
// value in place, and the two quick number fields the event editor opens on a digit or ROLL key.
// All of them read keys with key_at, so a key pushed back by the caller is the first key they see, and
// they draw with the current attribute. Positions are 1-based, column first.
#include <cstdint>

// Size of the one text entry buffer (80 bytes of text and a terminator); longer fields are refused.
constexpr uint16_t INP_TEXT_MAX = 80;

// Edits a text field of len bytes at (x, y), starting from init (may be null). RETURN: the entry
// buffer with the edited text (valid until the next inp_text). ESC: init unchanged (null stays null).
// len > INP_TEXT_MAX: init at once, nothing drawn.
const char* inp_text(uint16_t x, uint16_t y, uint16_t len, const char* init);

// Edits *value in a field w cells wide at (x, y) within min..max. Returns the key that ended the entry
// (ESC, RETURN, KEY_UP or KEY_DOWN); *value holds the result, unchanged after ESC. A value out of range
// is never stored: leaving then reverts to the value passed in and editing goes on.
uint16_t inp_num(uint16_t x, uint16_t y, uint16_t min, uint16_t max, uint16_t w, uint16_t* value);

// Quick 16-bit field entered through a pushed-back digit or ROLL key. Returns the new value: typed
// digits when they lie in min..max, else current; ROLL UP/DOWN step current within the range. The key
// that ended the digits is pushed back (ROLL keys are not).
uint16_t inp_quick(uint16_t x, uint16_t y, uint16_t min, uint16_t max, uint16_t current, uint16_t w);

// inp_quick on 32-bit values.
uint32_t inp_lquick(uint16_t x, uint16_t y, uint32_t min, uint32_t max, uint32_t current, uint16_t w);
