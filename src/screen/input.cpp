#include "screen/input.h"

#include <cstring>

#include "screen/screen.h"

namespace {

// The one text entry buffer: up to INP_TEXT_MAX bytes of text and the terminator.
char text_buf[INP_TEXT_MAX + 1];

bool is_lead(char c) {
    return sjis_lead(uint8_t(c)) != 0;
}

// Start of the character before byte p (p > 0), found by scanning from the start of the text.
uint16_t char_before(uint16_t p) {
    uint16_t start = 0;
    for (uint16_t i = 0; i < p;) {
        start = i;
        i += is_lead(text_buf[i]) ? 2 : 1;
    }
    return start;
}

// Removes the character at p from a text cut at len bytes.
void delete_char(uint16_t p, uint16_t len) {
    if (p >= len) return;
    uint16_t n = is_lead(text_buf[p]) && p + 1 < len ? 2 : 1;
    std::memmove(text_buf + p, text_buf + p + n, len - p - n);
    std::memset(text_buf + len - n, 0, n);
    text_buf[len] = 0;
}

// Opens a gap of n bytes at p; what is pushed past len bytes falls off.
void open_gap(uint16_t p, uint16_t n, uint16_t len) {
    if (p + n <= len) std::memmove(text_buf + p + n, text_buf + p, len - p - n);
    text_buf[len] = 0;
}

// A double-byte character cut in half at the end of the field would leave a lone lead byte; drop it.
void drop_cut_lead(uint16_t len) {
    for (uint16_t i = 0; i < len && text_buf[i];) {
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

// 10 to the power w - 1: the place of a field's top digit.
uint64_t digit_scale(uint16_t w) {
    uint64_t scale = 1;
    for (uint16_t i = 1; i < w && i < 10; ++i)
        scale *= 10;
    return scale;
}

// The quick fields of both widths: typed digits are kept in 64 bits so no entry wraps around.
uint32_t quick_entry(uint16_t x, uint16_t y, uint32_t min, uint32_t max, uint32_t current, uint16_t w) {
    uint64_t typed = 0;
    uint64_t scale = digit_scale(w);
    scr_ludec(x, y, current, w);
    scr_cursor(1);
    uint16_t key;
    for (;;) {
        key = key_at(x + w - 1, y);
        if (is_digit_key(key)) {
            typed = typed % scale * 10 + (key - '0');
        } else if (key == KEY_DEL) {
            typed /= 10;
        } else {
            break;
        }
        scr_ludec(x, y, uint32_t(typed), w);
    }
    if (key == KEY_ROLLUP) return current < max ? current + 1 : current;
    if (key == KEY_ROLLDOWN) return current > min ? current - 1 : current;
    key_unget(key);
    return typed >= min && typed <= max ? uint32_t(typed) : current;
}

} // namespace

const char* inp_text(uint16_t x, uint16_t y, uint16_t len, const char* init) {
    if (len > INP_TEXT_MAX) return init;
    std::memset(text_buf, 0, sizeof text_buf);
    if (init) std::strncpy(text_buf, init, len);
    drop_cut_lead(len);
    scr_cursor(1);
    uint16_t p = 0;
    for (;;) {
        scr_fill(x, y, ' ', len);
        scr_puts(x, y, text_buf);
        uint16_t key = key_at(x + p, y);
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
                text_buf[p] = char(key_at(x + p, y) & 0xFF);
                ++p;
                drop_cut_lead(len);
            } else if (insertable(ch) && p < len) {
                open_gap(p, 1, len);
                text_buf[p++] = char(ch);
                drop_cut_lead(len);
            }
        }
    }
}

uint16_t inp_num(uint16_t x, uint16_t y, uint16_t min, uint16_t max, uint16_t w, uint16_t* value) {
    // Kept in 32 bits so that typing into a five-digit field never wraps into the range.
    uint32_t v = *value;
    uint64_t scale = digit_scale(w);
    scr_cursor(1);
    uint16_t key;
    for (;;) {
        scr_ludec(x, y, v, w);
        key = key_at(x + w - 1, y);
        if (is_digit_key(key)) {
            v = uint32_t(v % scale * 10 + (key - '0'));
        } else if (key == KEY_DEL) {
            v /= 10;
        } else if (key == KEY_ROLLUP) {
            if (v < max) ++v;
        } else if (key == KEY_ROLLDOWN) {
            if (v > min) --v;
        } else if (key == KEY_ESC) {
            v = *value;
            break;
        } else if (key == KEY_RETURN || key == KEY_DOWN || key == KEY_UP) {
            if (v >= min && v <= max) break;
            v = *value;
        }
    }
    scr_ludec(x, y, v, w);
    *value = uint16_t(v);
    return key;
}

uint16_t inp_quick(uint16_t x, uint16_t y, uint16_t min, uint16_t max, uint16_t current, uint16_t w) {
    return uint16_t(quick_entry(x, y, min, max, current, w));
}

uint32_t inp_lquick(uint16_t x, uint16_t y, uint32_t min, uint32_t max, uint32_t current, uint16_t w) {
    return quick_entry(x, y, min, max, current, w);
}
