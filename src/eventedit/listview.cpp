#include "eventedit/listview.h"

#include <cstring>

#include "codec/codec.h"
#include "dos/heap.h"
#include "eventedit/names.h"
#include "eventedit/state.h"
#include "screen/screen.h"
#include "store/editlist.h"
#include "store/measure.h"
#include "store/song.h"

namespace {

constexpr uint32_t FREE_FIELD_MAX = 99999; // each free figure has 5 cells
constexpr uint8_t ED_DRUM_CHANNEL = 9;      // MIDI channel 10, the General MIDI percussion
constexpr uint16_t MAX_ROWS = 25;          // rows of the screen

struct Label {
    uint16_t x;
    const char* text;
};

constexpr Label header_labels[] = {{1, "CH"},  {4, "MEAS"},    {9, "BT"},        {12, "TICK"},
                                   {17, "DT"}, {24, "NOTE"},   {30, "K#"},       {33, "VEL"},
                                   {38, "GT"}, {58, "Ntrks:"}};

constexpr Label legend_labels[] = {{5, "music "},  {12, " undo "}, {19, " redo "}, {26, "modify"},
                                   {33, " jump "}, {42, " meta "}, {49, " midi "}, {56, " cut  "},
                                   {63, "insert"}, {70, " mark "}};

// Rows of the list: 4 to scr_bottom().
uint16_t rows_shown() {
    return scr_bottom() - ED_FIRST_ROW + 1;
}

// Controller row: number, value, then the controller's name and the value in hexadecimal after it.
void draw_control(const Event& ev, uint16_t y) {
    scr_puts(24, y, "CONT");
    scr_udec(29, y, ev.data1, 3);
    scr_udec(33, y, ev.data2, 3);
    const char* name = ev.data1 < 128 ? ed_ctrl_name[ev.data1] : "";
    scr_puts(42, y, ";");
    scr_puts(43, y, name);
    const uint16_t x = 43 + static_cast<uint16_t>(std::strlen(name)) + 1;
    scr_hex(x, y, ev.data2, 2);
    scr_puts(x + 2, y, "h");
}

// Pitch bend row: the 14-bit value, its direction and its distance from the centre.
void draw_pitch(const Event& ev, uint16_t y) {
    const uint16_t v = static_cast<uint16_t>(ev.data2 * 128 + ev.data1);
    scr_puts(24, y, "PITCH");
    scr_udec(31, y, v, 5);
    scr_puts(42, y, v == 8192 ? ";(Center)" : v > 8192 ? ";(Up)" : ";(Down)");
    scr_sdec(52, y, static_cast<int16_t>(v - 8192), 4);
}

// System Exclusive row: the byte count and, for F0h, the message's name where the table has one.
void draw_sysex(const Event& ev, uint16_t y) {
    scr_puts(24, y, ev.status == MIDI_SYSEX ? "@F0" : "@F7");
    scr_puts(31, y, "[");
    scr_ludec(32, y, ev.length, 6);
    scr_puts(38, y, "]");
    const char* name = ev.status == MIDI_SYSEX ? ed_sysex_name(ev.data, ev.length) : nullptr;
    if (name == nullptr) return;
    scr_puts(42, y, ";");
    scr_puts(43, y, name);
}

// Note row: its name, key, velocity and gate. On the percussion channel the name is the drum's, its
// full name after the gate.
void draw_note(const Event& ev, uint16_t y) {
    const EdDrumName* drum = (ev.status & 0x0F) == ED_DRUM_CHANNEL ? ed_drum_name(ev.data1) : nullptr;
    scr_puts(24, y, drum ? drum->brief : ev_note_name(ev.data1));
    scr_udec(29, y, ev.data1, 3);
    scr_udec(33, y, ev.data2, 3);
    const uint16_t w = ed_ev_gate_width(ev.gate);
    scr_ludec(37, y, ev.gate, w);
    if (!drum) return;
    const uint16_t x = 37 + w + 1 > 42 ? 37 + w + 1 : 42;
    scr_puts(x, y, ";");
    scr_puts(x + 1, y, drum->name);
}

void draw_channel_body(const Event& ev, uint16_t y) {
    const uint8_t kind = midibyte_kind(ev.status);
    if (ev.status < 0xF0) scr_udec(1, y, (ev.status & 0x0F) + 1, 2);
    switch (kind) {
    case MIDI_NOTE_OFF:
    case MIDI_NOTE_ON:
        draw_note(ev, y);
        break;
    case MIDI_POLY_PRESSURE:
        scr_puts(24, y, "POLY");
        scr_udec(29, y, ev.data1, 3);
        scr_udec(33, y, ev.data2, 3);
        break;
    case MIDI_CONTROL:
        draw_control(ev, y);
        break;
    case MIDI_PROGRAM:
        scr_puts(24, y, "PROG");
        scr_udec(29, y, ev.data1, 3);
        scr_puts(42, y, ";");
        if (ev.data1 < 128) scr_puts(43, y, ed_tone_name[ev.data1]);
        break;
    case MIDI_CHANNEL_PRESSURE:
        scr_puts(24, y, "MONO");
        scr_udec(29, y, ev.data1, 3);
        break;
    case MIDI_PITCH_BEND:
        draw_pitch(ev, y);
        break;
    default: // F0h and the other F-rows
        draw_sysex(ev, y);
        break;
    }
}

// @BEAT row from the n data bytes at d: each field only when the event holds its byte.
void draw_beat(const uint8_t* d, uint32_t n, uint16_t y) {
    uint8_t b[4] = {0, 0, 0, 0};
    if (n > 0) std::memcpy(b, d, n < 4 ? n : 4); // an empty event may have no data at all
    uint16_t num, den, clk, qn;
    ev_beat_get(b, &num, &den, &clk, &qn);
    if (n >= 1) scr_udec(29, y, num, 3);
    if (n >= 2) {
        scr_puts(32, y, "/");
        scr_udec(33, y, den, 3);
    }
    if (n >= 3) {
        scr_puts(37, y, "Clk:");
        scr_udec(41, y, clk, 2);
    }
    if (n >= 4) {
        scr_puts(44, y, "Qn:");
        scr_udec(47, y, qn, 2);
    }
}

// A field made of data bytes is drawn only when the event holds all of them: a short meta event
// shows what it has, and nothing is read past its length.
void draw_meta_body(const Event& ev, uint16_t y) {
    const uint8_t* d = ev.data;
    const uint32_t n = ev.length;
    scr_puts(24, y, ev_meta_tag(ev.status));
    switch (ev.status) {
    case META_SEQ_NUMBER:
        if (n >= 2) scr_hex(37, y, static_cast<uint16_t>(d[0] * 256 + d[1]), 4);
        break;
    case META_TEXT:
    case META_COPYRIGHT:
    case META_NAME:
    case META_INSTRUMENT:
    case META_LYRIC:
    case META_MARKER:
    case META_CUE:
        scr_puts(37, y, ev_fit_text(d, n, 37));
        break;
    case META_CHANNEL_PREFIX:
    case META_PORT:
        if (n >= 1) scr_udec(38, y, d[0], 3);
        break;
    case META_EOT:
        break;
    case META_TEMPO:
        if (n >= 3) {
            const uint32_t tenths = ev_tempo_tenths(d);
            scr_udec(33, y, static_cast<uint16_t>(tenths / 10), 3);
            scr_puts(36, y, ".");
            scr_udec(37, y, static_cast<uint16_t>(tenths % 10), 1);
        }
        break;
    case META_SMPTE:
        for (uint16_t i = 0; i < 5 && i < n; ++i)
            scr_udec(30 + 4 * i, y, d[i], 3);
        break;
    case META_TIME_SIG:
        draw_beat(d, n, y);
        break;
    case META_KEY_SIG:
        if (n >= 2) scr_puts(33, y, ev_key_name(static_cast<int8_t>(d[0]), d[1]));
        break;
    default:
        scr_puts(33, y, "[0x");
        scr_hex(36, y, ev.status, 2);
        scr_puts(38, y, "]");
        break;
    }
}

// The row of the list that shows cell c, counting from ed.top; 0 when c is not on screen.
uint16_t row_of(uint32_t c) {
    uint32_t a = ed_state().top;
    for (uint16_t y = ED_FIRST_ROW; a != 0 && y <= scr_bottom(); ++y) {
        if (a == c) return y;
        a = el_next(a);
    }
    return 0;
}

// A number of row 2 in w cells from x, or in one more, the blank after them, when it has more digits
// (a longer one shows its lowest w + 1).
void put_status_number(uint16_t x, uint32_t v, uint16_t w) {
    scr_fill(x + w, 2, ' ', 1);
    scr_ludec(x, 2, v, scr_dec_cells(v, w) > w ? w + 1 : w);
}

} // namespace

uint16_t ed_ev_gate_width(uint32_t gate) {
    return scr_dec_cells(gate, 4);
}

uint16_t ed_ev_delta_width(uint32_t delta) {
    return scr_dec_cells(delta, 6) > 6 ? 7 : 6;
}

namespace {

// The DT column has seven cells before NOTE: a delta of eight or nine digits shows in whole thousands
// ("268435k"), never as its lowest seven digits.
constexpr uint32_t DELTA_SHOWN_WHOLE = 10000000;

void put_delta(uint32_t delta, uint16_t y) {
    if (delta < DELTA_SHOWN_WHOLE) {
        scr_ludec(17, y, delta, ed_ev_delta_width(delta));
        return;
    }
    scr_ludec(17, y, delta / 1000, 6);
    scr_puts(23, y, "k");
}

} // namespace

uint32_t ed_first_event() {
    return el_next(el_head);
}

void ed_ev_screen() {
    scr_title(" EDIT ");
    scr_attr(ATTR_CYAN_REV);
    scr_fill(1, 3, ' ', 80);
    for (const Label& l : header_labels)
        scr_puts(l.x, 3, l.text);
    // A track count of more digits widens its field leftwards, into the blank before "Ntrks:".
    const uint16_t nw = scr_dec_cells(song.ntrks, 2), nx = static_cast<uint16_t>(nw - 2);
    scr_fill(58 - nx, 3, ' ', nx);
    scr_puts(58 - nx, 3, "Ntrks:");
    scr_udec(64 - nx, 3, song.ntrks, nw);
    ev_put_division(3, song.division);
    scr_attr(ATTR_REVERSE);
    for (const Label& l : legend_labels)
        scr_puts(l.x, scr_rows(), l.text);
    scr_attr(ATTR_NORMAL);
    scr_label_udec(1, 2, "Track No:", "Track:", ed_state().track, 2, scr_dec_cells(song.ntrks, 2));
    scr_puts(13, 2, "Step:");
    scr_puts(25, 2, "Meas_time:");
    scr_puts(64, 2, "Free:     :");
}

void ed_ev_indicators() {
    const EdState& ed = ed_state();
    scr_attr(ed.insert ? ATTR_REVERSE : ATTR_NORMAL);
    scr_puts(40, 2, ed.insert ? "Insert" : "      ");
    scr_attr(ed.mark.mode != 0 ? ATTR_REVERSE : ATTR_NORMAL);
    scr_puts(48, 2, ed.mark.mode != 0 ? "MARK SET" : "        ");
    scr_attr(ATTR_NORMAL);
}

void ed_ev_draw_row(uint32_t c, uint32_t t, uint16_t y) {
    MeasPos p{};
    meas_pos(t, &p);
    Event ev{};
    el_unpack(c, &ev);
    scr_fill(1, y, ' ', 80);
    // A measure or tick of more digits than its field widens it leftwards, into the blank before it.
    const uint16_t mw = scr_dec_cells(p.meas, 3);
    scr_udec(8 - mw, y, p.meas, mw);
    scr_udec(9, y, p.beat, 2);
    const uint16_t tw = scr_dec_cells(p.tick, 3);
    scr_udec(16 - tw, y, p.tick, tw);
    put_delta(ev.delta, y);
    if (ev.status >= 0x80)
        draw_channel_body(ev, y);
    else
        draw_meta_body(ev, y);
}

int16_t ed_ev_in_mark(uint32_t c) {
    EdState& ed = ed_state();
    if (ed.mark.mode == 0) return 0;
    if (ed.mark.mode == 1) ed.mark.end = ed.cur;
    for (uint32_t a = ed.mark.start; a != 0; a = el_next(a)) {
        if (a == c) return 1;
        if (a == ed.mark.end) return 0;
    }
    return 0;
}

void ed_ev_redraw(uint32_t c) {
    EdState& ed = ed_state();
    ed.top = c;
    // The rows' cells, and the cursor row: ed.row, or the last event when the list ends above it.
    uint32_t cells[MAX_ROWS] = {};
    uint16_t n = 0;
    uint16_t cursor = 0;
    bool reached = false;
    uint32_t a = c;
    for (uint16_t y = ED_FIRST_ROW; a != 0 && y <= scr_bottom() && n < MAX_ROWS; ++y) {
        const uint32_t next = el_next(a);
        if (!reached && (y == ed.row || (next == 0 && y < ed.row))) {
            reached = true;
            cursor = n;
            ed.row = y;
        }
        cells[n++] = a;
        a = next;
    }
    if (n != 0) ed.cur = cells[reached ? cursor : n - 1];
    // Membership of consecutive rows follows from the first row's: one walk instead of one a row.
    bool marked = n != 0 && ed_ev_in_mark(cells[0]);
    uint32_t t = 0;
    if (n != 0) {
        Event ev{};
        el_unpack(c, &ev);
        t = el_time_of(c) - ev.delta;
    }
    uint16_t y = ED_FIRST_ROW;
    for (uint16_t i = 0; i < n; ++i, ++y) {
        if (i != 0)
            marked =
                (marked && cells[i - 1] != ed.mark.end) || (ed.mark.mode != 0 && cells[i] == ed.mark.start);
        uint8_t a = reached && i == cursor ? ATTR_UNDERLINE : ATTR_NORMAL;
        if (marked) a = ATTR_CYAN_REV;
        Event ev{};
        el_unpack(cells[i], &ev);
        scr_attr(a);
        t += ev.delta;
        ed_ev_draw_row(cells[i], t, y);
    }
    scr_attr(ATTR_NORMAL);
    for (; y <= scr_bottom(); ++y)
        scr_fill(1, y, ' ', 80);
}

void ed_ev_status(uint8_t a) {
    const EdState& ed = ed_state();
    const uint32_t t = el_time_of(ed.cur);
    const uint32_t f = heap_coreleft();
    scr_attr(ATTR_NORMAL);
    put_status_number(18, t, 6);
    MeasEntry e{};
    meas_entry(t, &e);
    put_status_number(35, e.tpm, 4);
    const uint32_t cells = el_room();
    scr_ludec(69, 2, cells > FREE_FIELD_MAX ? FREE_FIELD_MAX : cells, 5);
    uint32_t above = f >= EL_DATA_RESERVE ? f - EL_DATA_RESERVE : 0;
    if (above > FREE_FIELD_MAX) above = FREE_FIELD_MAX;
    scr_ludec(75, 2, above, 5);
    ed_ev_draw_row(ed.cur, t, ed.row);
    scr_paint(1, ed.row, a, 80);
}

void ed_ev_reposition() {
    EdState& ed = ed_state();
    const uint16_t y = row_of(ed.cur);
    if (y != 0) {
        ed.row = y;
    } else {
        ed.top = ed.cur;
        ed.row = ED_FIRST_ROW;
    }
    ed_ev_redraw(ed.top);
}

void ed_ev_go_to(uint32_t c) {
    ed_state().cur = c;
    ed_ev_reposition();
}

void ed_ev_up() {
    EdState& ed = ed_state();
    ed_ev_status(ATTR_NORMAL);
    if (ed.mark.mode != 0 && ed.cur == ed.mark.start) return;
    if (ed.cur == ed_first_event()) return;
    if (ed.row == ED_FIRST_ROW) {
        ed.top = el_prev(ed.top);
        ed.cur = el_prev(ed.cur);
        scr_locate(1, ED_FIRST_ROW);
        scr_insline();
    } else {
        ed.row = ed.row - 1;
        ed.cur = el_prev(ed.cur);
    }
}

void ed_ev_down() {
    EdState& ed = ed_state();
    ed_ev_status(ed.mark.mode != 0 ? ATTR_CYAN_REV : ATTR_NORMAL);
    const uint32_t next = el_next(ed.cur);
    if (next == 0) return;
    if (ed.row < scr_bottom()) {
        ed.row = ed.row + 1;
        ed.cur = next;
    } else {
        ed.top = el_next(ed.top);
        ed.cur = next;
        scr_locate(1, ED_FIRST_ROW);
        scr_delline();
    }
}

void ed_ev_page_up() {
    EdState& ed = ed_state();
    uint32_t a = ed.cur;
    const uint32_t first = ed_first_event();
    ed_ev_status(ATTR_NORMAL);
    for (uint16_t i = 0; i <= scr_bottom() + ed.row - 8; ++i) {
        if (a == first) {
            ed.row = ED_FIRST_ROW;
            break;
        }
        if (ed.mark.mode != 0 && a == ed.mark.start) break;
        a = el_prev(a);
    }
    ed_ev_redraw(a);
}

void ed_ev_page_down() {
    EdState& ed = ed_state();
    uint32_t a = ed.top;
    ed_ev_status(ATTR_NORMAL);
    for (uint16_t i = 0; i < rows_shown(); ++i) {
        Event ev{};
        el_unpack(a, &ev);
        if (ev.next == 0 || ev.status == META_EOT) {
            ed.row = ED_FIRST_ROW;
            break;
        }
        a = ev.next;
    }
    ed_ev_redraw(a);
}
