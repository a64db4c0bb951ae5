#include "eventedit/commands.h"

#include <cstdio>
#include <cstring>

#include "codec/codec.h"
#include "eventedit/keys.h"
#include "eventedit/listview.h"
#include "eventedit/state.h"
#include "eventedit/undo.h"
#include "midi/clock.h"
#include "player/seq.h"
#include "screen/input.h"
#include "screen/screen.h"
#include "screen/window.h"
#include "store/editlist.h"
#include "store/history.h"
#include "store/measure.h"
#include "store/song.h"

namespace {

bool is_channel_message(uint8_t status) {
    return status >= 0x80 && status < 0xF0;
}
bool is_note(uint8_t status) {
    return midibyte_kind(status) == MIDI_NOTE_OFF || midibyte_kind(status) == MIDI_NOTE_ON;
}

// Digits and ROLL UP/DOWN open the quick entry fields of a column.
bool opens_entry(uint16_t k) {
    return ed_key_digit(k) || k == KEY_ROLLUP || k == KEY_ROLLDOWN;
}

// Pushes the key that opened the field back and runs the field on the cursor row.
uint16_t quick(uint16_t k, uint16_t x, uint16_t min, uint16_t max, uint16_t cur, uint16_t w, const char* what) {
    key_unget(k);
    return inp_quick(x, ed_state().row, min, max, cur, w, what);
}

uint32_t lquick(uint16_t k, uint16_t x, uint32_t min, uint32_t max, uint32_t cur, uint16_t w, const char* what) {
    key_unget(k);
    return inp_lquick(x, ed_state().row, min, max, cur, w, what);
}

// The tempo field, in tenths of a BPM: whole BPM typed (or stepped with ROLL UP/DOWN, the tenth kept),
// then, after a typed ".", one digit for the tenth; a whole number typed alone is that many BPM
// exactly.
uint32_t tempo_entry(uint16_t k, uint32_t tenths) {
    const EdState& ed = ed_state();
    const uint32_t bpm = lquick(k, ED_VEL.entry, 4, CLK_TEMPO_MAX, tenths / 10, 3, "Tempo");
    uint32_t tenth = ed_key_digit(k) ? 0 : tenths % 10;
    if (!ed_key_digit(k)) return bpm * 10 + tenth; // stepped: nothing was pushed back
    const uint16_t ended = key_at(ED_VEL.entry + 3, ed.row); // the key that ended the digits
    if (ended != '.') {
        key_unget(ended);
    } else {
        scr_puts(ED_VEL.entry + 3, ed.row, ".");
        const uint16_t d = key_at(ED_VEL.entry + 4, ed.row);
        if (ed_key_digit(d))
            tenth = d - '0';
        else
            key_unget(d);
    }
    return bpm >= CLK_TEMPO_MAX ? CLK_TEMPO_MAX * 10u : bpm * 10 + tenth;
}

// Whether the quick field just left ended with RETURN, which it pushed back; the key it pushed back is
// taken (it is not the list's). A field given up with ESC after a range message pushed nothing back.
bool ended_by_return() {
    if (key_unget(0) == 0) return false; // the slot was empty: nothing to take
    return key_at(1, 1) == KEY_RETURN;
}

// The longest delta time and gate a track holds: four bytes of a variable-length number.

// What the first data byte of a channel message is, for its range message.
const char* data1_name(uint8_t status) {
    switch (midibyte_kind(status)) {
    case MIDI_CONTROL:
        return "Controller";
    case MIDI_PROGRAM:
        return "Program";
    case MIDI_CHANNEL_PRESSURE:
        return "Pressure";
    default:
        return "Key number";
    }
}

// Semitone of a note letter within its octave.
int semitone(uint8_t upper) {
    constexpr int tones[7] = {9, 11, 0, 2, 4, 5, 7}; // A B C D E F G
    return tones[upper - 'A'];
}

// Finds the nearest note-on at or before cell a, walking back along prev; true with it in *ev.
bool note_on_from(uint32_t a, Event* ev) {
    for (; a != 0; a = el_prev(a)) {
        el_unpack(a, ev);
        if (midibyte_kind(ev->status) == MIDI_NOTE_ON) return true;
    }
    return false;
}

// Octave base (a multiple of 12) of the nearest note-on before cell c; 0 without one.
int earlier_octave(uint32_t c) {
    Event ev{};
    return note_on_from(el_prev(c), &ev) ? ev.data1 / 12 * 12 : 0;
}

void set_next(uint32_t c, uint32_t next) {
    Event ev{};
    el_unpack(c, &ev);
    ev.next = next;
    el_pack(c, &ev);
}

void set_prev(uint32_t c, uint32_t prev) {
    Event ev{};
    el_unpack(c, &ev);
    ev.prev = prev;
    el_pack(c, &ev);
}

// Stores ev into the current cell when a field the column handlers set differs from the cell's; only
// then has the list changed. A long event's length and data are never changed this way.
void store_current(const Event& ev) {
    const EdState& ed = ed_state();
    Event old{};
    el_unpack(ed.cur, &old);
    const bool same =
        old.delta == ev.delta && old.status == ev.status &&
        (el_is_long(ev.status) || (old.data1 == ev.data1 && old.data2 == ev.data2 && old.gate == ev.gate));
    if (same) return;
    el_pack(ed.cur, &ev);
    ed_touch();
}

// The first data bytes of a long event, changed in place by a codec: a change of the list only when
// they differ from the bytes kept before.
constexpr uint16_t DATA_WATCHED = 4;
struct DataBefore {
    uint8_t bytes[DATA_WATCHED];
};
DataBefore data_before(const Event& ev) {
    DataBefore b{};
    std::memcpy(b.bytes, ev.data, ev.length < DATA_WATCHED ? ev.length : DATA_WATCHED);
    return b;
}
void note_data_change(const Event& ev, const DataBefore& b) {
    if (std::memcmp(b.bytes, ev.data, ev.length < DATA_WATCHED ? ev.length : DATA_WATCHED) != 0) ed_touch();
}

void col_ch(uint16_t k) {
    EdState& ed = ed_state();
    Event ev{};
    el_unpack(ed.cur, &ev);
    if (k == KEY_RIGHT || k == KEY_SPACE) {
        ed.col = ED_DT.col;
    } else if (is_channel_message(ev.status) && opens_entry(k)) {
        const uint16_t ch = quick(k, ED_CH.entry, 1, 16, (ev.status & 0x0F) + 1, 2, "MIDI channel");
        ev.status = static_cast<uint8_t>(midibyte_kind(ev.status) + ch - 1);
        store_current(ev);
    }
}

void col_dt(uint16_t k) {
    EdState& ed = ed_state();
    Event ev{};
    el_unpack(ed.cur, &ev);
    if (k == KEY_SPACE || k == KEY_RIGHT) {
        ed.col = ED_NOTE.col;
    } else if (k == KEY_LEFT) {
        if (is_channel_message(ev.status)) ed.col = ED_CH.col;
    } else if (opens_entry(k)) {
        ev.delta = lquick(k, ED_DT.entry, 0, TICKS_MAX, ev.delta, ed_ev_delta_width(ev.delta), "Delta time");
        store_current(ev);
        ed_ev_reposition(); // every later time has moved
    }
}

void col_note(uint16_t k) {
    EdState& ed = ed_state();
    Event ev{};
    el_unpack(ed.cur, &ev);
    if (k == KEY_LEFT) {
        ed.col = ED_DT.col;
        return;
    }
    if (!is_note(ev.status)) {
        if (k == KEY_SPACE || k == KEY_RIGHT) ed.col = ED_KEY.col;
        return;
    }
    if (k == KEY_SPACE || k == KEY_RIGHT) {
        ed.col = ED_VEL.col; // the note name stands for the key number
    } else if (opens_entry(k)) {
        ed.col = ED_KEY.col;
        ev.data1 = static_cast<uint8_t>(quick(k, ED_KEY.entry, 0, 127, ev.data1, 3, "Key number"));
        store_current(ev);
    } else if (ed_key_note_letter(k)) {
        ev.data1 = static_cast<uint8_t>(ed_ev_note_entry(k, ED_NOTE.entry, ed.row, ed.cur));
        store_current(ev);
    }
}

void col_key(uint16_t k) {
    EdState& ed = ed_state();
    Event ev{};
    el_unpack(ed.cur, &ev);
    if (k == KEY_SPACE || k == KEY_RIGHT) {
        ed.col = ED_VEL.col;
    } else if (k == KEY_LEFT) {
        ed.col = ED_NOTE.col;
    } else if (opens_entry(k)) {
        if (ev.status == META_TIME_SIG && ev.length >= 4) {
            uint16_t num, den, clk, qn;
            ev_beat_get(ev.data, &num, &den, &clk, &qn);
            num = quick(k, ED_KEY.entry, 0, 127, num, 3, "Beats in a measure");
            const DataBefore b = data_before(ev);
            ev_beat_put(ev.data, num, den, clk, qn);
            note_data_change(ev, b);
        } else if (ev.status >= 0x80 && ev.status < 0xE0) {
            ev.data1 = static_cast<uint8_t>(quick(k, ED_KEY.entry, 0, 127, ev.data1, 3, data1_name(ev.status)));
            store_current(ev);
        }
    }
}

void col_vel(uint16_t k) {
    EdState& ed = ed_state();
    Event ev{};
    el_unpack(ed.cur, &ev);
    if (k == KEY_SPACE || k == KEY_RIGHT) {
        ed.col = ED_GATE.col;
        return;
    }
    if (k == KEY_LEFT) {
        ed.col = ED_KEY.col;
        return;
    }
    if (!opens_entry(k)) return;
    const uint8_t kind = midibyte_kind(ev.status);
    if (ev.status == META_TEMPO && ev.length >= 3) {
        const uint32_t tenths = tempo_entry(k, ev_tempo_tenths(ev.data));
        const DataBefore b = data_before(ev);
        ev_tenths_tempo(ev.data, tenths);
        note_data_change(ev, b);
    } else if (ev.status == META_TIME_SIG && ev.length >= 4) {
        uint16_t num, den, clk, qn;
        ev_beat_get(ev.data, &num, &den, &clk, &qn);
        den = quick(k, ED_VEL.entry, 0, 127, den, 3, "Beat note");
        const DataBefore b = data_before(ev);
        ev_beat_put(ev.data, num, den, clk, qn);
        note_data_change(ev, b);
    } else if (ev.status >= 0x80 && (kind == MIDI_NOTE_OFF || kind == MIDI_NOTE_ON)) {
        ev.data2 = static_cast<uint8_t>(quick(k, ED_VEL.entry, 1, 127, ev.data2, 3, "Velocity"));
        store_current(ev);
    } else if (ev.status >= 0x80 && (kind == MIDI_POLY_PRESSURE || kind == MIDI_CONTROL)) {
        ev.data2 = static_cast<uint8_t>(quick(k, ED_VEL.entry, 0, 127, ev.data2, 3, kind == MIDI_POLY_PRESSURE ? "Pressure" : "Value"));
        store_current(ev);
    } else if (ev.status >= 0x80 && kind == MIDI_PITCH_BEND) {
        const uint32_t v = lquick(k, ED_BEND_ENTRY, 0, 16383, ev.data2 * 128u + ev.data1, 5, "Pitch bend");
        ev.data1 = static_cast<uint8_t>(v & 0x7F);
        ev.data2 = static_cast<uint8_t>(v / 128);
        store_current(ev);
    }
}

void col_gate(uint16_t k) {
    EdState& ed = ed_state();
    Event ev{};
    el_unpack(ed.cur, &ev);
    if (k == KEY_LEFT) {
        ed.col = ED_VEL.col;
    } else if (k == KEY_SPACE) {
        key_unget(KEY_RETURN); // the key loop adds the next note in insert mode
        ed.col = ED_NOTE.col;
    } else if (opens_entry(k)) {
        if ((ev.status == META_CHANNEL_PREFIX || ev.status == META_PORT) && ev.length >= 1) {
            uint16_t v = 0;
            ev_byte_get(ev.data, &v);
            const DataBefore b = data_before(ev);
            ev_byte_put(ev.data, quick(k, ED_GATE.entry, 0, 15, v, 4,
                                        ev.status == META_PORT ? "MIDI port" : "Channel prefix"));
            note_data_change(ev, b);
        } else if (is_note(ev.status)) {
            ev.gate = lquick(k, ED_GATE.entry, 1, TICKS_MAX, ev.gate, ed_ev_gate_width(ev.gate), "Gate time");
            store_current(ev);
        }
    }
}

// A column handler changes at most the current event: when it did, that is one step.
template <typename Change> void as_cell_step(Change change) {
    const uint32_t c = ed_state().cur;
    if (!ed_ev_step_begin(c, 1)) return;
    change();
    if (hist_el_unchanged(c))
        hist_el_cancel();
    else
        hist_el_end(c, 1);
}

// Insert mode's new note: a copy of the nearest note-on at or before the current event, else the
// default note on the track's channel.
Event new_note() {
    Event ev{};
    ev.status = static_cast<uint8_t>(MIDI_NOTE_ON + ed_track_channel() - 1);
    ev.data1 = ED_NEW_NOTE_KEY;
    ev.data2 = ED_NEW_NOTE_VEL;
    ev.gate = ED_NEW_NOTE_GATE;
    Event e{};
    if (note_on_from(ed_state().cur, &e)) {
        ev.delta = e.delta;
        ev.status = e.status;
        ev.data1 = e.data1;
        ev.data2 = e.data2;
        ev.gate = e.gate;
    }
    return ev;
}

// Puts ev in after cell `after` as one step (or as part of an open one), the cursor column on the
// note, the list drawn again. The new cell, 0 without room.
uint32_t put_after(uint32_t after, Event* ev) {
    ev->prev = after;
    ev->next = el_next(after);
    if (!ed_ev_step_begin(0, 0)) return 0;
    const uint32_t c = el_insert(ev);
    if (c == 0) {
        hist_el_cancel();
        msg_row(2, "No room for another event: the song fills the memory");
        return 0;
    }
    hist_el_end(c, 1);
    ed_state().col = ED_NOTE.col;
    ed_ev_reposition();
    ed_touch();
    return c;
}

// Frees the detached chain of cells from head along next to tail, both included.
void free_chain(uint32_t head, uint32_t tail) {
    for (uint32_t a = head; a != 0;) {
        const uint32_t next = el_next(a);
        el_free(a, 0);
        if (a == tail) break;
        a = next;
    }
}

// Events of the chain from cell a to cell b, both included.
uint32_t chain_length(uint32_t a, uint32_t b) {
    uint32_t n = 1;
    for (; a != b && a != 0; a = el_next(a))
        ++n;
    return n;
}

} // namespace

void ed_ev_col_ch(uint16_t k) {
    as_cell_step([k] { col_ch(k); });
}
void ed_ev_col_dt(uint16_t k) {
    as_cell_step([k] { col_dt(k); });
}
void ed_ev_col_note(uint16_t k) {
    as_cell_step([k] { col_note(k); });
}
void ed_ev_col_key(uint16_t k) {
    as_cell_step([k] { col_key(k); });
}
void ed_ev_col_vel(uint16_t k) {
    as_cell_step([k] { col_vel(k); });
}
void ed_ev_col_gate(uint16_t k) {
    as_cell_step([k] { col_gate(k); });
}

uint16_t ed_ev_note_entry(uint16_t k, uint16_t x, uint16_t y, uint32_t c) {
    char field[4] = "   ";
    uint16_t n = 0;
    int v = 0;
    bool digit = false;
    bool sign = false;
    key_unget(k);
    scr_puts(x, y, field);
    scr_cursor(1);
    for (;;) {
        const uint16_t key = key_at(x + n, y);
        const uint8_t ch = key < 0x100 ? static_cast<uint8_t>(key) : 0;
        if (key == KEY_DEL || key == KEY_BS) {
            field[0] = field[1] = field[2] = ' ';
            n = 0;
            digit = sign = false;
        } else if (n == 0 && ed_key_letter(key)) {
            const uint8_t upper = ch & 0xDF;
            if (upper >= 'A' && upper <= 'G') {
                field[0] = static_cast<char>(upper);
                n = 1;
                v = semitone(upper);
            }
        } else if ((n == 1 || n == 2) && (ed_key_digit(key) || ch == '+' || ch == '-')) {
            if (ed_key_digit(key) && !digit) {
                field[n++] = static_cast<char>(ch);
                v += (ch - '0' + 1) * 12;
                digit = true;
            } else if (ch != '+' && ch != '-') {
                // a second digit is ignored
            } else if (!sign) {
                field[n++] = static_cast<char>(ch);
                v += ch == '+' ? 1 : -1;
                sign = true;
            }
        } else {
            key_unget(key);
            break;
        }
        scr_puts(x, y, field);
    }
    if (field[0] == ' ') {
        Event ev{};
        el_unpack(c, &ev);
        return ev.data1;
    }
    if (!digit) v += earlier_octave(c);
    // B9 reaches 131 and a flat C without an earlier note -1: keep to the MIDI key range.
    return static_cast<uint16_t>(v < 0 ? 0 : v > 127 ? 127 : v);
}

uint32_t ed_ev_insert_after() {
    const EdState& ed = ed_state();
    Event cur{};
    el_unpack(ed.cur, &cur);
    if (cur.next == 0 || cur.status == META_EOT) return 0;
    Event ev = new_note();
    return put_after(ed.cur, &ev);
}

uint32_t ed_ev_put_played(uint8_t key, uint8_t vel, uint32_t delta) {
    const EdState& ed = ed_state();
    Event ev = new_note();
    ev.data1 = key;
    ev.data2 = vel;
    ev.delta = delta;
    Event cur{};
    el_unpack(ed.cur, &cur);
    const bool before_end = cur.status == META_EOT;
    const uint32_t c = put_after(before_end ? cur.prev : ed.cur, &ev);
    if (c == 0) return 0;
    if (before_end) {
        ed_ev_go_to(c); // it stands where the end stood
    } else {
        ed_ev_down();
    }
    return c;
}

uint32_t ed_ev_last_step(uint32_t fallback) {
    Event ev{};
    for (uint32_t a = ed_state().cur; note_on_from(a, &ev); a = ev.prev) {
        Event before{};
        if (ev.delta != 0 || !note_on_from(ev.prev, &before)) return ev.delta;
    }
    return fallback;
}

void ed_ev_played_key(uint8_t key, uint8_t vel) {
    const EdState& ed = ed_state();
    as_cell_step([&ed, key, vel] {
        Event ev{};
        el_unpack(ed.cur, &ev);
        if (!is_note(ev.status)) return;
        ev.data1 = key;
        if (ed.col == ED_VEL.col) ev.data2 = vel;
        store_current(ev);
    });
}

void ed_ev_mark() {
    EdState& ed = ed_state();
    if (ed.mark.mode != 0) {
        ed.mark.mode = 0;
        ed_ev_redraw(ed.top);
        return;
    }
    ed.mark.start = ed.cur;
    ed.mark.end = 0;
    ed.mark.mode = 1;
}

int16_t ed_ev_mark_close(uint32_t c) {
    EdState& ed = ed_state();
    if (el_next(c) == 0) return 0; // the last event never ends a range
    if (ed.mark.mode == 0) {
        ed.mark.start = c;
        ed.mark.end = c;
        ed.mark.mode = 2;
        return 1;
    }
    ed.mark.mode = 1;
    if (!ed_ev_in_mark(c)) return 0;
    ed.mark.end = c;
    ed.mark.mode = 2;
    ed_ev_redraw(ed.top);
    return 1;
}

void ed_ev_cut_clear() {
    EdState& ed = ed_state();
    free_chain(ed.cut.head, ed.cut.tail);
    ed.cut.head = 0;
    ed.cut.tail = 0;
    ed.cut.full = 0;
}

void ed_ev_cut_rescale(uint16_t from, uint16_t to) {
    const EdState& ed = ed_state();
    if (!ed.cut.full || from == 0 || to == 0 || from == to) return;
    uint64_t t = 0;   // at the old division
    uint64_t now = 0; // the rescaled time of the event before
    for (uint32_t a = ed.cut.head; a != 0; a = el_next(a)) {
        Event ev{};
        el_unpack(a, &ev);
        t += ev.delta;
        const uint64_t at = song_rescaled(t, from, to);
        ev.delta = static_cast<uint32_t>(at - now);
        if (!el_is_long(ev.status) && ev.gate != 0) {
            const uint64_t gate = song_rescaled(t + ev.gate, from, to) - at;
            ev.gate = gate == 0 ? 1 : static_cast<uint32_t>(gate); // a note keeps a length
        }
        el_pack(a, &ev);
        now = at;
        if (a == ed.cut.tail) break;
    }
}

int16_t ed_ev_copy() {
    EdState& ed = ed_state();
    if (!ed_ev_mark_close(ed.cur)) return 0;
    ed.mark.mode = 0;
    ed_ev_redraw(ed.top);
    // The copy is made in new cells first: the buffer's old contents go only once it is complete.
    uint32_t a = ed.mark.start;
    uint32_t head = el_copy(a, 0, 0);
    uint32_t tail = head;
    while (tail != 0 && a != ed.mark.end) {
        a = el_next(a);
        const uint32_t b = el_copy(a, tail, 0);
        if (b == 0) {
            free_chain(head, tail);
            tail = 0;
        } else {
            tail = b;
        }
    }
    if (tail == 0) {
        msg_until_key("Not enough memory to copy: the cut buffer keeps what it held");
        return 0;
    }
    if (ed.cut.full) ed_ev_cut_clear();
    ed.cut.head = head;
    ed.cut.tail = tail;
    ed.cut.full = 1;
    return 1;
}

namespace {
// Moves the marked range (or the current event) out of the list into the cut buffer. With keep_time
// the range's deltas go onto the event after it, so every later event keeps its time.
int16_t cut_range(bool keep_time) {
    EdState& ed = ed_state();
    if (!ed_ev_mark_close(ed.cur)) {
        msg_row(2, el_next(ed.cur) == 0 ? "The end of the track is not cut"
                                        : "The current event lies outside the marked range");
        return 0;
    }
    const uint32_t n = chain_length(ed.mark.start, ed.mark.end);
    // the event after the range changes too when it takes the range's deltas
    if (!ed_ev_step_begin(ed.mark.start, keep_time ? n + 1 : n)) return 0;
    if (ed.cut.full) ed_ev_cut_clear();
    ed.cut.head = ed.mark.start;
    ed.cut.tail = ed.mark.end;
    const uint32_t before = el_prev(ed.cut.head);
    const uint32_t after = el_next(ed.cut.tail); // never 0: the last event ends no range
    set_next(before, after);
    set_prev(after, before);
    if (keep_time) {
        Event ev{};
        el_unpack(after, &ev);
        for (uint32_t a = ed.cut.head;; a = el_next(a)) {
            Event r{};
            el_unpack(a, &r);
            ev.delta += r.delta;
            if (a == ed.cut.tail) break;
        }
        el_pack(after, &ev);
    }
    hist_el_end(after, keep_time ? 1 : 0);
    if (ed_ev_in_mark(ed.top)) ed.top = el_find_time(0);
    ed_ev_go_to(after);
    ed.mark.mode = 0;
    ed.cut.full = 1;
    ed_touch();
    return 1;
}
} // namespace

int16_t ed_ev_cut() {
    return cut_range(false);
}

int16_t ed_ev_delete() {
    return cut_range(true);
}

void ed_ev_time() {
    const EdState& ed = ed_state();
    Event ev{};
    el_unpack(ed.cur, &ev);
    const uint32_t t = el_time_of(ed.cur);
    const uint32_t lo = t - ev.delta;
    Event next{};
    if (ev.next != 0) el_unpack(ev.next, &next);
    const uint32_t hi = ev.next != 0 ? t + next.delta : lo + TICKS_MAX;
    ed_ev_status(ATTR_NORMAL);
    scr_cursor(1);
    const uint32_t nt = inp_lquick(ED_STEP_ENTRY, 2, lo, hi, t, 6, "Time");
    // only RETURN takes the time; the key that ended the entry is not the list's
    if (!ended_by_return() || nt == t) return;
    if (!ed_ev_step_begin(ed.cur, ev.next != 0 ? 2 : 1)) return;
    ev.delta = nt - lo;
    el_pack(ed.cur, &ev);
    if (ev.next != 0) {
        next.delta = hi - nt;
        el_pack(ev.next, &next);
    }
    hist_el_end(ed.cur, ev.next != 0 ? 2 : 1);
    ed_touch();
    ed_ev_reposition();
}

namespace {
// A paste with nothing in the cut buffer says so.
bool cut_buffer_holds() {
    const EdState& ed = ed_state();
    if (!ed.cut.full) msg_row(2, "The cut buffer is empty: CTRL+K copies, CTRL+Y and DEL cut");
    return ed.cut.full != 0;
}
} // namespace

int16_t ed_ev_paste_move() {
    EdState& ed = ed_state();
    if (!cut_buffer_holds()) return 0;
    if (!ed_ev_step_begin(0, 0)) return 0;
    ed.cut.full = 0;
    const uint32_t before = el_prev(ed.cur);
    set_next(before, ed.cut.head);
    set_prev(ed.cut.head, before);
    set_prev(ed.cur, ed.cut.tail);
    set_next(ed.cut.tail, ed.cur);
    hist_el_end(ed.cut.head, chain_length(ed.cut.head, ed.cut.tail));
    ed_ev_go_to(ed.cut.head);
    ed_touch();
    return 1;
}

int16_t ed_ev_paste_copy() {
    const EdState& ed = ed_state();
    if (!cut_buffer_holds()) return 0;
    if (!ed_ev_step_begin(0, 0)) return 0;
    const uint32_t d = el_prev(ed.cur);
    uint32_t e = d;
    uint32_t n = 0;
    for (uint32_t a = ed.cut.head;; a = el_next(a), ++n) {
        e = el_copy(a, e, ed.cur);
        if (e == 0) {
            // take the copies inserted so far out again: the list is as before
            for (uint32_t x = el_next(d); x != ed.cur;) {
                const uint32_t next = el_next(x);
                el_free(x, 1);
                x = next;
            }
            hist_el_cancel();
            return 0;
        }
        if (a == ed.cut.tail) break;
    }
    hist_el_end(el_next(d), n + 1);
    ed_ev_go_to(el_next(d));
    ed_touch();
    return 1;
}

namespace {
// Cell c on row 4 and the list below it, the cursor on c in the NOTE column: the end of a jump.
void show_on_first_row(uint32_t c) {
    EdState& ed = ed_state();
    ed.col = ED_NOTE.col;
    ed.row = ED_FIRST_ROW;
    ed_ev_redraw(c);
}
} // namespace

void ed_ev_jump() {
    const EdState& ed = ed_state();
    MeasPos p{};
    meas_pos(el_time_of(ed.top), &p);
    ed_ev_status(ATTR_NORMAL);
    const uint16_t n = inp_quick(ED_MEAS_ENTRY, ED_FIRST_ROW, 1, 999, p.meas, 3, "Measure");
    const uint32_t c = ended_by_return() ? meas_find_cell(n) : 0;
    if (c == 0) {
        ed_ev_redraw(ed.top); // row 4 shows its own measure again
        return;
    }
    show_on_first_row(c);
}

void ed_ev_home() {
    const EdState& ed = ed_state();
    ed_ev_status(ATTR_NORMAL);
    show_on_first_row(ed.mark.mode != 0 ? ed.mark.start : ed_first_event());
}

void ed_ev_end() {
    uint32_t c = ed_state().cur;
    for (;;) {
        Event ev{};
        el_unpack(c, &ev);
        if (ev.status == 0x2F || ev.next == 0) break;
        c = ev.next;
    }
    ed_ev_status(ATTR_NORMAL);
    show_on_first_row(c);
}

int16_t ed_ev_play_bounds(uint16_t one, uint32_t* start, uint32_t* end) {
    const EdState& ed = ed_state();
    if (ed.mark.mode != 0) {
        if (!ed_ev_mark_close(ed.cur)) return 0;
        *start = el_time_of(ed.mark.start);
        *end = el_time_of(ed.mark.end);
        return 1;
    }
    MeasPos p{};
    meas_pos(el_time_of(ed.cur), &p);
    *start = el_time_of(meas_find_cell(p.meas));
    // without a next measure the time found is 0, and end wraps round to the end of the song
    *end = one ? el_time_of(meas_find_cell(static_cast<uint16_t>(p.meas + 1))) - 1 : 0xFFFFFFFFu;
    return 1;
}

namespace {
// A play from the editor: the cursor follows the event last sent, row 2 says what plays and where.
struct Following {
    const char* what;
    const char* keys; // what the keys do meanwhile
    uint32_t cell; // the event the cursor follows
    uint32_t time; // its time
    uint32_t shown; // the position row 2 shows
};
Following following;

void show_play_line(uint32_t t) {
    MeasPos p{};
    meas_pos(t, &p);
    char line[81];
    std::snprintf(line, sizeof line, "%s   Meas:%4u  Beat:%3u   (%s)", following.what, unsigned(p.meas),
                  unsigned(p.beat), following.keys);
    scr_attr(ATTR_NORMAL);
    scr_fill(1, 2, ' ', 80);
    scr_puts(1, 2, line);
    following.shown = t;
}

} // namespace

void ed_ev_follow_begin(const char* what, const char* keys, uint32_t start) {
    uint32_t c = el_find_time(start);
    if (c == 0) c = ed_state().cur;
    following = {what, keys, c, el_time_of(c), 0xFFFFFFFFu};
    ed_ev_go_to(c);
}

// The cursor on the last event at or before song time t (the play only goes forward).
void ed_ev_follow(uint32_t t) {
    uint32_t c = following.cell;
    uint32_t ct = following.time;
    for (uint32_t n = el_next(c); n != 0; n = el_next(c)) {
        Event ev{};
        el_unpack(n, &ev);
        if (ct + ev.delta > t) break;
        c = n;
        ct += ev.delta;
    }
    if (c == following.cell && t == following.shown) return;
    if (c != following.cell) {
        following.cell = c;
        following.time = ct;
        ed_ev_go_to(c);
    }
    show_play_line(t);
    scr_refresh(); // nothing waits for a key while it plays
}

int16_t ed_ev_play(uint16_t trk, uint16_t one) {
    EdState& ed = ed_state();
    uint32_t start;
    uint32_t end;
    if (!ed_ev_play_bounds(one, &start, &end)) return 0;
    if (ed_write_back() == ED_BACK_FAILED) return 0;
    uint8_t status_row[80 * 4];
    const int saved = scr_save(1, 2, 80, 2, status_row);
    const uint32_t from = ed.cur;
    ed_ev_follow_begin(trk != 0 ? "Now playing this track!" : "Now playing all track!", "a key stops", start);
    seq_play_range(trk, start, end, ed_ev_follow);
    if (saved) scr_restore(1, 2, 80, 2, status_row);
    ed_ev_redraw(ed.top);
    ed.play_from = from; // the key loop's ESC goes back there first
    return 1;
}
