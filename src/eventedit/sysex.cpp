#include "eventedit/sysex.h"

#include <cstring>
#include <vector>

#include "eventedit/insert.h"
#include "eventedit/keys.h"
#include "eventedit/state.h"
#include "eventedit/undo.h"
#include "screen/help.h"
#include "screen/input.h"
#include "screen/screen.h"
#include "screen/window.h"
#include "store/editlist.h"
#include "store/history.h"

namespace {

constexpr const char* TITLE = "SYSTEM-EXCLUSIVE [F0]      Byte   Check-sum Start Address:";
constexpr const char* LEGEND = "Check-sum Start Address Set:'S'  Check-sum Set:'M'";
constexpr uint16_t NEW_LEN = 10;     // bytes of a new event
constexpr uint16_t COUNT_DX = 24;    // byte count in the title
constexpr uint16_t START_DX = 60;    // checksum start in the title
constexpr uint8_t MIDDLE_DOT = 0xA5; // stands for a byte that is no printable character
constexpr uint16_t ROW_BYTES = 16;

uint32_t top_row; // the first row of bytes the window shows

uint16_t byte_dx(uint32_t p) {
    return static_cast<uint16_t>(4 + 3 * (p % ROW_BYTES));
}
uint16_t byte_dy(uint32_t p) {
    return static_cast<uint16_t>(2 + p / ROW_BYTES - top_row);
}

// The row numbers beside the page: two hex digits, three from row 100h on (a message of more than
// 4096 bytes), four from row 1000h on (more than 64 KiB; they take the frame's cell before them), in
// the cyan of the headings that sets them apart from the bytes. Past row FFFFh the low four digits.
void draw_row_numbers(WinRec w) {
    scr_attr(ATTR_CYAN);
    for (uint16_t r = 0; r < ED_SYSEX_ROWS; ++r) {
        const uint32_t row = top_row + r;
        const uint16_t shown = static_cast<uint16_t>(row);
        if (row > 0xFFF)
            win_hex(w, 0, 2 + r, shown, 4);
        else if (row > 0xFF)
            win_hex(w, 1, 2 + r, shown, 3);
        else
            win_hex(w, 1, 2 + r, shown, 2);
    }
    scr_attr(ATTR_NORMAL);
}

// The bytes of the page shown; cells past the message's end are blank.
void draw_bytes(WinRec w, const uint8_t* buf, uint32_t len) {
    draw_row_numbers(w);
    const uint32_t first = top_row * ROW_BYTES;
    for (uint32_t p = first; p < first + ED_SYSEX_ROWS * ROW_BYTES; ++p) {
        if (p < len) {
            ed_ev_sysex_byte(w, p, buf[p]);
        } else {
            win_puts(w, byte_dx(p), byte_dy(p), "  ");
            win_puts(w, static_cast<uint16_t>(52 + p % ROW_BYTES), byte_dy(p), " ");
        }
    }
}

// Scrolls the page so that it shows byte p; true when it moved (and was drawn again).
bool page_to(WinRec w, const uint8_t* buf, uint32_t len, uint32_t p) {
    const uint32_t row = p / ROW_BYTES;
    uint32_t top = top_row;
    if (row < top) top = row;
    if (row >= top + ED_SYSEX_ROWS) top = row - ED_SYSEX_ROWS + 1;
    if (top == top_row) return false;
    top_row = top;
    draw_bytes(w, buf, len);
    return true;
}

// The checksum start in the title: three hex digits, four from 1000h on, five from 10000h on.
void put_sum_start(WinRec w, uint32_t start) {
    if (start > 0xFFFF) {
        win_hex(w, START_DX, 0, static_cast<uint16_t>(start >> 16 & 0xF), 1);
        win_hex(w, START_DX + 1, 0, static_cast<uint16_t>(start), 4);
        return;
    }
    win_hex(w, START_DX, 0, static_cast<uint16_t>(start), start > 0xFFF ? 4 : 3);
}

// The byte count in the title, five cells; a longer count widens to the right and " Byte" moves over
// into the blanks after it.
void put_count(WinRec w, uint32_t n) {
    const uint16_t cells = scr_dec_cells(n, 5);
    scr_ludec(w.left + COUNT_DX - 2, w.top, n, cells);
    if (cells > 5) win_puts(w, COUNT_DX - 2 + cells, 0, " Byte");
}

// Checksum byte at p: makes the sum of the bytes from the start address up to p a multiple of 128.
uint8_t checksum(const uint8_t* buf, uint32_t from, uint32_t p) {
    uint32_t s = 0;
    for (uint32_t i = from; i < p; ++i)
        s += buf[i];
    return static_cast<uint8_t>((0u - s) & 0x7F);
}

// Edits the byte count in the title; the window is opened again for the new count. Bytes added are
// 00h. An F0h message keeps F7h as its last byte: the data before it grow or shrink at their end.
WinRec edit_count(WinRec w, std::vector<uint8_t>& buf, uint32_t* len, uint8_t type) {
    uint32_t n = *len;
    scr_attr(ATTR_GREEN_REV);
    inp_lnum(w.left + COUNT_DX - 2, w.top, 1, ED_SYSEX_MAX, 5, &n, "Byte count");
    win_close(w);
    const bool ends = type == MIDI_SYSEX;
    const uint32_t data = ends && buf[*len - 1] == MIDI_SYSEX_END ? *len - 1 : *len;
    const uint32_t keep = ends ? n - 1 : n;
    if (n > buf.size()) buf.resize(n);
    if (keep > data) std::memset(buf.data() + data, 0, keep - data);
    if (ends) buf[n - 1] = MIDI_SYSEX_END;
    *len = n;
    top_row = 0;
    w = ed_ev_sysex_window(n, ed_state().sum_start, type);
    draw_bytes(w, buf.data(), n);
    return w;
}

// A byte typed at p of len: data bytes are 00h-7Fh; only the last may be F7h, which ends the message.
// Row 2 says so until a key when the byte is refused.
bool byte_allowed(uint8_t b, uint32_t p, uint32_t len) {
    if (b < 0x80 || (b == MIDI_SYSEX_END && p + 1 == len)) return true;
    msg_row(2, "SysEx data bytes are 00h-7Fh; only the last byte may be F7h");
    return false;
}

// RETURN: the bytes replace the current event (modify) or go in before it as a new event.
void store_event(uint16_t modify, uint8_t type, const uint8_t* buf, uint32_t len) {
    if (!modify) {
        ed_ev_insert_long(type, buf, len);
        return;
    }
    ed_replace_current(type, buf, len);
}

// Fills the work buffer: the current event's bytes (modify) or a new event's ten. Returns the byte
// count.
uint32_t work_bytes(uint16_t modify, uint8_t type, std::vector<uint8_t>& buf) {
    if (!modify) {
        buf.assign(NEW_LEN, 0);
        if (type == MIDI_SYSEX) buf[NEW_LEN - 1] = MIDI_SYSEX_END;
        return NEW_LEN;
    }
    Event ev{};
    el_unpack(ed_state().cur, &ev);
    if (ev.length > 0) {
        buf.assign(ev.data, ev.data + ev.length);
        return ev.length;
    }
    // an empty event opens with one byte: the editor needs a byte to stand on
    buf.assign(1, type == MIDI_SYSEX ? MIDI_SYSEX_END : 0);
    return 1;
}

// S: later checksums start at byte p; the title shows it.
void set_sum_start(WinRec w, uint32_t p) {
    EdState& ed = ed_state();
    ed.sum_start = p;
    scr_attr(ATTR_GREEN_REV);
    put_sum_start(w, ed.sum_start);
    scr_attr(ATTR_NORMAL);
}

} // namespace

WinRec ed_ev_sysex_window(uint32_t n, uint32_t start, uint8_t type) {
    WinRec w{};
    win_open(&w, TITLE, 2, 4, 67, 18);
    if (w.saved) {
        scr_attr(ATTR_CYAN);
        win_puts(w, 1, 1, "Adr");
        for (uint16_t i = 0; i < 16; ++i)
            win_hex(w, byte_dx(i), 1, i, 2);
        win_puts(w, 52, 1, "0123456789ABCDEF");
        for (uint16_t dy = 1; dy <= 18; ++dy)
            win_puts(w, 27, dy, "-");
        draw_row_numbers(w);
        scr_attr(ATTR_GREEN_REV);
        if (type == MIDI_SYSEX_END) win_puts(w, 19, 0, "F7");
        // a count of more than three digits widens into the blanks before it
        put_count(w, n);
        put_sum_start(w, start);
        win_puts(w, 1, 19, LEGEND);
    }
    scr_attr(ATTR_NORMAL);
    return w;
}

void ed_ev_sysex_byte(WinRec w, uint32_t p, uint8_t b) {
    win_hex(w, byte_dx(p), byte_dy(p), b, 2);
    const char ch[2] = {static_cast<char>(b >= 0x20 && b <= 0x7E ? b : MIDDLE_DOT), '\0'};
    win_puts(w, static_cast<uint16_t>(52 + p % 16), byte_dy(p), ch);
}

uint8_t ed_ev_hex_entry(WinRec w, uint16_t dx, uint16_t dy, uint8_t old) {
    const int d1 = ed_key_hex(key_at(w.left + dx, w.top + dy));
    if (d1 < 0) return old;
    const char shown[2] = {"0123456789ABCDEF"[d1], '\0'};
    win_puts(w, dx, dy, shown);
    const int d2 = ed_key_hex(key_at(w.left + dx + 1, w.top + dy));
    if (d2 < 0) return old;
    key_unget(KEY_RIGHT); // on to the next byte
    return static_cast<uint8_t>(d1 * 16 + d2);
}

int16_t ed_ev_sysex(uint16_t modify, uint8_t type) {
    const EdState& ed = ed_state();
    std::vector<uint8_t> work;
    uint32_t len = work_bytes(modify, type, work);
    // a modify keeps the old event for undo before the bytes are edited
    if (modify && !ed_ev_step_begin(ed.cur, 1)) return 0;
    top_row = 0;
    WinRec w = ed_ev_sysex_window(len, ed.sum_start, type);
    draw_bytes(w, work.data(), len);
    scr_cursor(1);
    uint32_t p = 0;
    for (;;) {
        uint8_t* const buf = work.data(); // a new byte count may move the bytes
        page_to(w, buf, len, p);
        scr_attr(ATTR_NORMAL);
        ed_ev_sysex_byte(w, p, buf[p]);
        const uint16_t k = key_at(w.left + byte_dx(p), w.top + byte_dy(p));
        if (k == KEY_RETURN) {
            win_close(w);
            top_row = 0;
            store_event(modify, type, buf, len);
            return 0;
        }
        if (k == KEY_ESC) {
            win_close(w);
            top_row = 0;
            if (modify) hist_el_cancel();
            return 0;
        }
        if (k == 'M' || k == 'm') {
            if (p > ed.sum_start) buf[p] = checksum(buf, ed.sum_start, p);
        } else if (k == 'S' || k == 's') {
            set_sum_start(w, p);
        } else if (k == KEY_HELP) {
            help_show(HELP_SYSEX);
        } else if (k == KEY_UP) {
            if (p > 15) {
                p -= 16;
            } else {
                w = edit_count(w, work, &len, type);
                p = 0;
            }
        } else if (k == KEY_DOWN) {
            p = p + 16 < len ? p + 16 : len - 1;
        } else if (k == KEY_ROLLDOWN) {
            const uint32_t q = p + ED_SYSEX_ROWS * ROW_BYTES;
            p = q < len ? q : len - 1;
        } else if (k == KEY_ROLLUP) {
            p = p >= ED_SYSEX_ROWS * ROW_BYTES ? p - ED_SYSEX_ROWS * ROW_BYTES : p % ROW_BYTES;
        } else if (k == KEY_HOME) {
            p = 0;
        } else if (k == KEY_END) {
            p = len - 1;
        } else if (k == KEY_LEFT) {
            if (p > 0) --p;
        } else if (k == KEY_RIGHT) {
            if (p + 1 < len) ++p;
        } else if (ed_key_hex(k) >= 0) {
            key_unget(k);
            const uint8_t b = ed_ev_hex_entry(w, byte_dx(p), byte_dy(p), buf[p]);
            if (b == buf[p] || byte_allowed(b, p, len)) {
                buf[p] = b;
            } else if (key_unget(0) != 0) {
                key_at(1, 1); // the RIGHT the entry pushed back goes: the editor stays on the byte
            }
        }
    }
}
