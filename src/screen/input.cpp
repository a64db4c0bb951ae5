#include "screen/input.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "screen/screen.h"

namespace {

// The one text entry buffer: the field's len bytes of text and the terminator, sized at each entry.
std::vector<char> text_store;
char* text_buf = nullptr;

bool is_lead(char c) {
    return sjis_lead(uint8_t(c)) != 0;
}

// Start of the character before byte p (p > 0), found by scanning from the start of the text.
uint32_t char_before(uint32_t p) {
    uint32_t start = 0;
    for (uint32_t i = 0; i < p;) {
        start = i;
        i += is_lead(text_buf[i]) ? 2 : 1;
    }
    return start;
}

// Removes the character at p from a text cut at len bytes.
void delete_char(uint32_t p, uint32_t len) {
    if (p >= len) return;
    uint32_t n = is_lead(text_buf[p]) && p + 1 < len ? 2 : 1;
    std::memmove(text_buf + p, text_buf + p + n, len - p - n);
    std::memset(text_buf + len - n, 0, n);
    text_buf[len] = 0;
}

// Opens a gap of n bytes at p; what is pushed past len bytes falls off.
void open_gap(uint32_t p, uint32_t n, uint32_t len) {
    if (p + n <= len) std::memmove(text_buf + p + n, text_buf + p, len - p - n);
    text_buf[len] = 0;
}

// A double-byte character cut in half at the end of the field would leave a lone lead byte; drop it.
void drop_cut_lead(uint32_t len) {
    for (uint32_t i = 0; i < len && text_buf[i];) {
        if (is_lead(text_buf[i]) && (i + 1 >= len || text_buf[i + 1] == 0)) {
            text_buf[i] = 0;
            return;
        }
        i += is_lead(text_buf[i]) ? 2 : 1;
    }
}


bool insertable(uint8_t ch) {
    return (ch >= 0x20 && ch <= 0x7E) || (ch >= 0xA1 && ch <= 0xDF);
}

bool is_digit_key(uint16_t key) {
    return key >= '0' && key <= '9';
}

uint16_t digits_of(uint64_t v) {
    uint16_t n = 1;
    for (; v >= 10; v /= 10)
        ++n;
    return n;
}

// A number being typed. The first digit replaces the value shown; later digits append, up to as many
// as the field's largest value has; BS or DEL takes the last digit off.
struct Typed {
    uint64_t v;
    uint16_t n;    // digits typed (leading zeros count)
    bool fresh;    // nothing typed since the value was shown: a digit starts a new number
    uint16_t most; // digits of the largest value
};

Typed typed_from(uint32_t v, uint32_t max) {
    return {v, digits_of(v), true, digits_of(max)};
}

void type_digit(Typed* t, uint16_t digit) {
    if (t->fresh) {
        *t = {digit, 1, false, t->most};
    } else if (t->n < t->most) {
        t->v = t->v * 10 + digit;
        ++t->n;
    }
}

void take_digit_off(Typed* t) {
    if (t->fresh) t->n = digits_of(t->v);
    t->fresh = false;
    t->v /= 10;
    if (t->n > 0) --t->n;
}

// The field at (x, y): w cells, or as many as the number's digits; cells a wider number took before
// are blanked. Returns the cells it takes now.
uint16_t draw_field(uint16_t x, uint16_t y, uint64_t v, uint16_t w, uint16_t* widest) {
    const uint16_t cells = scr_dec_cells(uint32_t(v), w);
    if (cells > *widest) *widest = cells;
    scr_fill(x, y, ' ', *widest);
    scr_ludec(x, y, uint32_t(v), cells);
    return cells;
}

// Says the field's range on row 2 until a key; returns that key.
uint16_t range_message(const char* what, uint32_t min, uint32_t max) {
    char line[96];
    std::snprintf(line, sizeof line, "%s %u-%u", what, unsigned(min), unsigned(max));
    return msg_row(2, line);
}

// The keys that edit the digits of a field; a key that only clears a range message is none of them.
bool edits_number(uint16_t key) {
    return is_digit_key(key) || key == KEY_BS || key == KEY_DEL || key == KEY_ROLLUP || key == KEY_ROLLDOWN ||
           key == KEY_ESC;
}

// The quick fields of both widths.
uint32_t quick_entry(uint16_t x, uint16_t y, uint32_t min, uint32_t max, uint32_t current, uint16_t w,
                     const char* what) {
    Typed t = typed_from(current, max);
    uint16_t widest = w;
    uint16_t cells = draw_field(x, y, t.v, w, &widest);
    scr_cursor(1);
    uint16_t key = key_at(x + cells - 1, y);
    for (;;) {
        if (is_digit_key(key)) {
            type_digit(&t, key - '0');
        } else if (key == KEY_BS || key == KEY_DEL) {
            take_digit_off(&t);
        } else if (key == KEY_ROLLUP) {
            return current < max ? current + 1 : current;
        } else if (key == KEY_ROLLDOWN) {
            return current > min ? current - 1 : current;
        } else if (t.v >= min && t.v <= max) {
            key_unget(key); // RETURN, ESC, a cursor key ... is the caller's
            return uint32_t(t.v);
        } else {
            // Out of range: the field stays open on what was typed; ESC then gives the entry up.
            key = range_message(what, min, max);
            t.fresh = true;
            if (key == KEY_ESC) return current;
            if (edits_number(key)) continue;
        }
        cells = draw_field(x, y, t.v, w, &widest);
        key = key_at(x + cells - 1, y);
    }
}
// Typing stops at the end of the field; row 2 says so until a key. A key that types takes the message
// away; any other (RETURN, ESC, BS, a cursor key) also does what it does.
void no_room_message(uint32_t len) {
    char line[64];
    std::snprintf(line, sizeof line, "The text holds %u bytes: no room for another character", unsigned(len));
    const uint16_t key = msg_row(2, line);
    if (key > 0xFF || !(insertable(uint8_t(key)) || sjis_lead(uint8_t(key)))) key_unget(key);
}

// Bytes of the text from s that fit in cells cells without cutting a double-byte character.
uint32_t bytes_within(const char* s, uint16_t cells) {
    uint32_t i = 0;
    while (s[i]) {
        const uint32_t n = is_lead(s[i]) && s[i + 1] ? 2 : 1;
        if (i + n > cells) break;
        i += n;
    }
    return i;
}

// The first byte to show so that the cursor at p stands inside a field of cells cells: the view moves
// only when the cursor leaves it, and a whole character at a time.
uint32_t view_for(uint32_t view, uint32_t p, uint16_t cells) {
    if (p < view) return p;
    // The cursor's cell and, on a double-byte character, the one after it must show; at the end of the
    // text the cursor may stand just after the field, as it does in a field that does not scroll.
    const uint32_t need = text_buf[p] == 0 ? 0 : is_lead(text_buf[p]) ? 2 : 1;
    while (p + need - view > cells)
        view += is_lead(text_buf[view]) && text_buf[view + 1] ? 2 : 1;
    return view;
}

} // namespace

const char* inp_text_wide(uint16_t x, uint16_t y, uint16_t cells, uint32_t len, const char* init, bool at_end) {
    if (len > INP_TEXT_WIDE_LEN_MAX || cells < 2 || cells > len) return init;
    // A copy of init first: init may be the entry buffer itself, which the resize moves.
    const std::string start = init ? init : "";
    text_store.assign(len + 1u, 0);
    text_buf = text_store.data();
    if (init) std::strncpy(text_buf, start.c_str(), len);
    drop_cut_lead(len);
    scr_cursor(1);
    uint32_t p = at_end ? uint32_t(std::strlen(text_buf)) : 0;
    uint32_t view = 0; // the byte shown in the field's first cell, always the start of a character
    for (;;) {
        view = view_for(view, p, cells);
        scr_fill(x, y, ' ', cells);
        const uint32_t n = bytes_within(text_buf + view, cells);
        scr_puts(x, y, std::string(text_buf + view, n).c_str());
        uint16_t key = key_at(uint16_t(x + p - view), y);
        if (key == KEY_BS) {
            if (p > 0) {
                p = char_before(p);
                delete_char(p, len);
            }
        } else if (key == KEY_DEL) {
            delete_char(p, len);
        } else if (key == KEY_LEFT) {
            if (p > 0) p = char_before(p);
        } else if (key == KEY_RIGHT) {
            if (p < len) {
                if (text_buf[p] == 0) text_buf[p] = ' ';
                p += is_lead(text_buf[p]) ? 2 : 1;
                if (p > len) p = len;
            }
        } else if (key == KEY_RETURN) {
            return text_buf;
        } else if (key == KEY_ESC) {
            return init;
        } else if (key <= 0xFF) {
            // Keys without a character code (cursor, ROLL, INS, function keys) never type anything.
            uint8_t ch = uint8_t(key);
            if (sjis_lead(ch) && p + 1 < len) {
                open_gap(p, 2, len);
                text_buf[p] = char(ch);
                ++p;
                text_buf[p] = char(key_at(uint16_t(x + p - view), y) & 0xFF);
                ++p;
                drop_cut_lead(len);
            } else if (sjis_lead(ch)) {
                // Half a character would end the text: its second byte goes with it.
                key_at(uint16_t(x + p - view), y);
                no_room_message(len);
            } else if (insertable(ch) && p >= len) {
                no_room_message(len);
            } else if (insertable(ch)) {
                open_gap(p, 1, len);
                text_buf[p++] = char(ch);
                drop_cut_lead(len);
            }
        }
    }
}

uint16_t inp_num(uint16_t x, uint16_t y, uint16_t min, uint16_t max, uint16_t w, uint16_t* value,
                 const char* what) {
    uint32_t v = *value;
    const uint16_t key = inp_lnum(x, y, min, max, w, &v, what);
    *value = uint16_t(v);
    return key;
}

uint16_t inp_lnum(uint16_t x, uint16_t y, uint32_t min, uint32_t max, uint16_t w, uint32_t* value,
                  const char* what) {
    Typed t = typed_from(*value, max);
    uint16_t widest = w;
    scr_cursor(1);
    uint16_t key = 0;
    bool held = false; // key is the one that cleared a range message
    for (;;) {
        if (!held) key = key_at(x + draw_field(x, y, t.v, w, &widest) - 1, y);
        held = false;
        if (is_digit_key(key)) {
            type_digit(&t, key - '0');
        } else if (key == KEY_BS || key == KEY_DEL) {
            take_digit_off(&t);
        } else if (key == KEY_ROLLUP) {
            if (t.v < max) t = typed_from(t.v < min ? min : uint32_t(t.v + 1), max);
        } else if (key == KEY_ROLLDOWN) {
            if (t.v > min) t = typed_from(t.v > max ? max : uint32_t(t.v - 1), max);
        } else if (key == KEY_ESC) {
            t.v = *value;
            break;
        } else if (key == KEY_RETURN || key == KEY_DOWN || key == KEY_UP) {
            if (t.v >= min && t.v <= max) break;
            key = range_message(what, min, max);
            t.fresh = true;
            held = edits_number(key);
        }
    }
    draw_field(x, y, t.v, w, &widest);
    *value = uint32_t(t.v);
    return key;
}

uint16_t inp_quick(uint16_t x, uint16_t y, uint16_t min, uint16_t max, uint16_t current, uint16_t w,
                   const char* what) {
    return uint16_t(quick_entry(x, y, min, max, current, w, what));
}

uint32_t inp_lquick(uint16_t x, uint16_t y, uint32_t min, uint32_t max, uint32_t current, uint16_t w,
                    const char* what) {
    return quick_entry(x, y, min, max, current, w, what);
}
