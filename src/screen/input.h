#pragma once
// Entry fields: a one-line text field that understands Shift-JIS, a ranged number field that edits a
// value in place, and the two quick number fields the event editor opens on a digit or ROLL key.
// All of them read keys with key_at, so a key pushed back by the caller is the first key they see, and
// they draw with the current attribute. Positions are 1-based, column first.
#include <cstdint>

// A path as long as the system takes, without its terminator: the longest name a file field takes.
constexpr uint16_t INP_TEXT_WIDE_MAX = 4095;
// Longest text of a field (a megabyte less its terminator).
constexpr uint32_t INP_TEXT_WIDE_LEN_MAX = 1048575;

// Edits a text of up to len bytes (at most INP_TEXT_WIDE_LEN_MAX) at (x, y), starting from init (may
// be null), in a field of cells cells (2 <= cells <= len) that scrolls with the cursor, a whole
// character at a time, so that no character shows cut in half; with cells == len it does not scroll.
// RETURN: the entry buffer with the edited text (valid until the next entry). ESC: init unchanged
// (null stays null). Outside those limits: init at once, nothing drawn. at_end: the cursor starts
// after the text, else on its first byte.
const char* inp_text_wide(uint16_t x, uint16_t y, uint16_t cells, uint32_t len, const char* init, bool at_end);

// Number fields. The first digit typed replaces the value shown and later digits append, up to as many
// digits as max has; BS or DEL takes the last digit off. The field is w cells wide and widens to the
// right for a longer number. A value out of min..max is never taken: row 2 says the range ("what
// min-max") until a key, and the field stays open on the digits typed (the next digit starts anew).

// Edits *value in a field at (x, y). Returns the key that ended the entry (ESC, RETURN, KEY_UP or
// KEY_DOWN); *value holds the result, unchanged after ESC.
uint16_t inp_num(uint16_t x, uint16_t y, uint16_t min, uint16_t max, uint16_t w, uint16_t* value,
                 const char* what);

// inp_num on a 32-bit value.
uint16_t inp_lnum(uint16_t x, uint16_t y, uint32_t min, uint32_t max, uint16_t w, uint32_t* value,
                  const char* what);

// Quick 16-bit field entered through a pushed-back digit or ROLL key. Returns the new value: the typed
// number, or ROLL UP/DOWN stepping current within the range. The key that ended the digits is pushed
// back (ROLL keys are not); ESC after a range message gives the entry up: current, nothing pushed back.
uint16_t inp_quick(uint16_t x, uint16_t y, uint16_t min, uint16_t max, uint16_t current, uint16_t w,
                   const char* what);

// inp_quick on 32-bit values.
uint32_t inp_lquick(uint16_t x, uint16_t y, uint32_t min, uint32_t max, uint32_t current, uint16_t w,
                    const char* what);
