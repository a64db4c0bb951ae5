// The play screen's foreground side: the paints, the keys and the channels' live values. What the
// timer thread runs (the meters' decay) and the state it shares with it are in pscr_decay.cpp.

#include "player/pscr.h"

#include <algorithm>
#include <cstring>

#include "codec/codec.h"
#include "midi/clock.h"
#include "midi/midi.h"
#include "player/disp.h"
#include "screen/filesel.h"
#include "screen/screen.h"
#include "store/event.h"
#include "store/measure.h"
#include "store/song.h"

namespace {

// Live values of the channels (slots 0..15 used).
uint8_t pscr_vol[PSCR_SLOTS];
uint8_t pscr_exp[PSCR_SLOTS];
uint8_t pscr_pan[PSCR_SLOTS];
uint8_t pscr_prg[PSCR_SLOTS];
uint8_t pscr_colour[PSCR_CHANNELS];
uint16_t pscr_row; // cursor row
uint16_t pscr_col; // cursor column

uint8_t pscr_shown[PSCR_CHANNELS + 1]; // 0: title shown; 1..16: a name shown on that row

// Columns of the channel rows.
constexpr uint16_t COL_CH = 3;
constexpr uint16_t COL_NAME = 4;
constexpr uint16_t COL_METER = 31;
constexpr uint16_t COL_VOL = 34;
constexpr uint16_t COL_HOLD = 37;
constexpr uint16_t COL_EXP = 38;
constexpr uint16_t COL_PAN = 42;
constexpr uint16_t COL_PRG = 46;
constexpr uint16_t COL_PITCH = 50;
constexpr uint16_t COL_TEXT = 56;
constexpr uint16_t KEY_NAME_CELLS = 8; // the longest key name: a two-letter tonic, a blank, the mode
constexpr uint16_t COL_OFFSET = 12;
constexpr uint16_t ROW_TEMPO = 21;
constexpr uint16_t FIRST_ROW = 4; // channel 1's row
constexpr uint16_t CHANNEL_ROWS = 16;

// Cells that separate the fields of a channel row.
constexpr uint16_t separators[] = {3, 30, 33, 37, 41, 45, 49, 55, 80};

// The cursor's columns on a channel row, left to right.
constexpr uint16_t cursor_cols[] = {COL_CH, COL_VOL, COL_EXP, COL_PAN, COL_PRG};

// The values of a channel row that ROLL UP/DOWN change: their column, the live values, and the message
// that carries them (a controller's number; a program change has none).
struct ValueField {
    uint16_t col;
    uint8_t* values;
    uint8_t kind;
    uint8_t ctrl;
};
constexpr ValueField value_fields[] = {
    {COL_VOL, pscr_vol, MIDI_CONTROL, CC_VOLUME},
    {COL_EXP, pscr_exp, MIDI_CONTROL, CC_EXPRESSION},
    {COL_PAN, pscr_pan, MIDI_CONTROL, CC_PAN},
    {COL_PRG, pscr_prg, MIDI_PROGRAM, 0},
};

// Meter glyphs by level / 8: 87h is a full cell, 88h..8Eh are one to seven eighths of one.
constexpr uint8_t meter_left[16] = {0x20, 0x88, 0x89, 0x8A, 0x8B, 0x8C, 0x8D, 0x8E,
                                    0x87, 0x87, 0x87, 0x87, 0x87, 0x87, 0x87, 0x87};
constexpr uint8_t meter_right[16] = {0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20,
                                     0x88, 0x89, 0x8A, 0x8B, 0x8C, 0x8D, 0x8E, 0x87};

constexpr uint8_t COLOUR_ON = 0x40;  // red: a note-on raised the level
constexpr uint8_t COLOUR_OFF = 0x80; // green: after a note-off

constexpr const char header[] = "CH SEQ_NAME                   LV VOL EXP PAN PRG PITCH TEXT";
// Cells of the file name field, up to the blank before "MIDI I/F:".
constexpr size_t FILE_FIELD = 41;

constexpr uint8_t VOL_MAX = 127;
constexpr int16_t OFFSET_LIMIT = 127;

// The text video memory follows every refresh; the terminal is painted at most once every
// PSCR_PAINT_EVERY interrupts, and only when something on it changed. The player's waits end when the
// next paint is due.
constexpr uint32_t IDLE_PAINT = 146; // a second: nothing moves on the screen
bool paint_held = false; // a refresh since the last paint came before the paint interval was over

void paint_now() {
    pscr_mark_painted();
    paint_held = false;
    scr_refresh();
}

void paint_terminal() {
    if (pscr_since_paint() >= PSCR_PAINT_EVERY)
        paint_now();
    else
        paint_held = true;
}

// Interrupts until a meter moves to its next glyph: one every 8 levels, the full bar from 120 up
// (pscr_meters), one level a interrupt (pscr_decay).
constexpr uint32_t FULL_BAR = 120;
uint32_t meter_moves() {
    uint32_t next = IDLE_PAINT;
    for (uint16_t n = 0; n < PSCR_CHANNELS; ++n) {
        uint32_t l = pscr_level(n);
        if (l) next = std::min(next, l >= FULL_BAR ? l - FULL_BAR + 1 : l % 8 + 1);
    }
    return next;
}

// Interrupts until the position shown moves to its next beat or measure.
uint32_t position_moves() {
    uint32_t now = clk_tick_count();
    uint32_t next = meas_next_beat(now);
    return next == UINT32_MAX ? IDLE_PAINT : std::min(IDLE_PAINT, clk_interrupts_until(next - now));
}

void put_fitted(uint16_t x, uint16_t y, const SeqDisp& d, uint16_t w) {
    scr_puts(x, y, ev_fit_text(d.data, static_cast<uint16_t>(d.data1 << 8 | d.data2), w));
}

// Shows as much of the file path as the field holds: a longer path keeps its end, behind "...".
void put_file_path(uint16_t x, uint16_t y) {
    file_show_name(x, y, file_path(), FILE_FIELD, true);
}

// The channel row of a meta event's track: its channel, or row 1 when the track has none.
uint16_t meta_row(uint16_t track) {
    uint16_t r = trk_chan_get(track);
    return r >= 1 && r <= CHANNEL_ROWS ? r : 1;
}

void pscr_meta(const SeqDisp& d) {
    uint16_t length = static_cast<uint16_t>(d.data1 << 8 | d.data2);
    uint16_t r = meta_row(d.track);
    switch (d.status) {
    case META_TEXT:
    case META_NAME:
    case META_INSTRUMENT:
    case META_LYRIC:
    case META_MARKER:
    case META_CUE:
        if (d.track == 1 && !pscr_shown[0]) {
            put_fitted(1, 2, d, 65);
            pscr_shown[0] = 1;
        } else if (!pscr_shown[r] || d.status == META_NAME) {
            put_fitted(COL_NAME, r + 3, d, 26);
            pscr_shown[r] = 1;
        } else {
            put_fitted(COL_TEXT, r + 3, d, 24);
        }
        break;
    case META_COPYRIGHT:
        scr_puts(2, 24, "Copyright:");
        put_fitted(12, 24, d, 66);
        break;
    case META_TEMPO:
        if (length < 3) break; // too short to hold a tempo; the engine ignores it too
        scr_puts(2, ROW_TEMPO, "Tempo:   :");
        scr_udec(8, ROW_TEMPO, ev_tempo_shown(d.data), 3);
        pscr_show_offset();
        break;
    case META_TIME_SIG: {
        uint16_t num, den, clk, qn;
        if (length < 4 || !ev_beat_get(d.data, &num, &den, &clk, &qn)) break;
        scr_puts(2, 22, "Beat:  /   Clk:   Qn:");
        scr_udec(7, 22, num, 2);
        scr_udec(10, 22, den, 2);
        scr_udec(17, 22, clk, 2);
        scr_udec(23, 22, qn, 2);
        break;
    }
    case META_KEY_SIG:
        if (length < 2) break;
        scr_puts(2, 23, "Key:");
        // Key names differ in length ("Eb Major", "C Major"): the field is cleared first, so a
        // shorter name leaves nothing of the one before.
        scr_fill(7, 23, ' ', KEY_NAME_CELLS);
        scr_puts(7, 23, ev_key_name(static_cast<int8_t>(d.data[0]), d.data[1]));
        break;
    default:
        break;
    }
}

void show_note_on(uint8_t n, uint8_t velocity) {
    if (velocity == 0) {
        pscr_colour[n] = COLOUR_OFF;
    } else if (pscr_level(n) < velocity) {
        pscr_set_level(n, velocity);
        pscr_colour[n] = COLOUR_ON;
    }
}

void show_controller(uint8_t n, uint16_t r, uint8_t ctrl, uint8_t value) {
    if (ctrl == CC_HOLD) {
        scr_attr(ATTR_CYAN_REV);
        scr_puts(COL_HOLD, r, value >= 0x40 ? "H" : " ");
        scr_attr(ATTR_NORMAL);
        return;
    }
    for (const ValueField& f : value_fields) {
        if (f.kind != MIDI_CONTROL || f.ctrl != ctrl) continue;
        scr_udec(f.col, r, value, 3);
        f.values[n] = value;
    }
}

void show_pitch(uint16_t r, uint8_t lsb, uint8_t msb) {
    int16_t p = static_cast<int16_t>(msb * 128 + lsb - 8192);
    if (p > 0) scr_attr(ATTR_GREEN);
    if (p < 0) scr_attr(ATTR_RED);
    scr_sdec(COL_PITCH, r, p, 4);
    scr_attr(ATTR_NORMAL);
}

void show_entry(const SeqDisp& d) {
    if (d.status < 0x80) {
        pscr_meta(d);
        return;
    }
    uint8_t n = d.status & 0x0F;
    uint16_t r = n + FIRST_ROW;
    switch (midibyte_kind(d.status)) {
    case MIDI_NOTE_OFF:
        pscr_colour[n] = COLOUR_OFF;
        break;
    case MIDI_NOTE_ON:
        show_note_on(n, d.data2);
        break;
    case MIDI_CONTROL:
        show_controller(n, r, d.data1, d.data2);
        break;
    case MIDI_PROGRAM:
        scr_udec(COL_PRG, r, d.data1, 3);
        pscr_prg[n] = d.data1;
        break;
    case MIDI_PITCH_BEND:
        show_pitch(r, d.data1, d.data2);
        break;
    default:
        break;
    }
}

void place_cursor() {
    if (pscr_row == 0)
        scr_locate(COL_OFFSET, ROW_TEMPO);
    else
        scr_locate(pscr_col, pscr_row + 3);
}

int cursor_index() {
    for (int i = 0; i < 5; ++i)
        if (cursor_cols[i] == pscr_col) return i;
    return 0;
}

void show_mute(uint8_t n, uint16_t r) {
    scr_attr(ATTR_CYAN_REV);
    scr_puts(COL_CH, r, pscr_muted(n) ? "*" : " ");
    scr_attr(ATTR_NORMAL);
}

// ROLL UP/DOWN on a 0..127 value.
void step_value(uint8_t* v, uint16_t key) {
    if (key == KEY_ROLLUP && *v < VOL_MAX) ++*v;
    if (key == KEY_ROLLDOWN && *v > 0) --*v;
}

void send_locked(uint8_t status, uint8_t data1, uint8_t data2) {
    intr_disable();
    midi_send(status, data1, data2);
    intr_enable();
}

void offset_key(uint16_t key) {
    int16_t offset = clk_offset();
    int16_t changed = offset;
    if (key == KEY_ROLLUP && offset < OFFSET_LIMIT) ++changed;
    if (key == KEY_ROLLDOWN && offset > -OFFSET_LIMIT) --changed;
    if (changed != offset) clk_set_offset(changed);
    pscr_show_offset();
}

void mute_key(uint8_t n, uint16_t r, uint16_t key) {
    if (key == KEY_RETURN) pscr_set_mute(n, !pscr_muted(n));
    if (key == KEY_ROLLUP) pscr_set_mute(n, 0);
    if (key == KEY_ROLLDOWN) pscr_set_mute(n, 1);
    show_mute(n, r);
}

// A value key on a channel row: the value under the cursor changed (or not), sent and shown.
void channel_key(uint16_t key) {
    uint8_t n = static_cast<uint8_t>(pscr_row - 1);
    uint16_t r = pscr_row + 3;
    if (pscr_col == COL_CH) {
        mute_key(n, r, key);
        return;
    }
    for (const ValueField& f : value_fields) {
        if (f.col != pscr_col) continue;
        uint8_t* v = &f.values[n];
        step_value(v, key);
        if (f.kind == MIDI_PROGRAM)
            send_locked(MIDI_PROGRAM + n, *v, EV_NO_DATA);
        else
            send_locked(MIDI_CONTROL + n, f.ctrl, *v);
        scr_udec(f.col, r, *v, 3);
    }
}

// Number of the wire notice last shown: each new one (a destination that went away or came back) is
// written on the status line, row 25, as it comes.
uint32_t notice_shown = 0;
constexpr uint16_t ROW_STATUS = 25;
constexpr size_t NOTICE_WIDTH = 80;

} // namespace

void pscr_draw() {
    scr_title(" PLAY ");
    scr_attr(ATTR_CYAN_REV);
    for (uint16_t k = 1; k <= CHANNEL_ROWS; ++k) {
        uint16_t row = k + 3;
        scr_udec(1, row, k, 2);
        for (uint16_t col : separators)
            scr_fill(col, row, ' ', 1);
    }
    scr_fill(1, 3, ' ', 80);
    scr_puts(1, 3, header);
    scr_fill(1, 20, ' ', 80);
    ev_put_division(3, song.division);
    scr_puts(4, 20, "File Name:");
    put_file_path(14, 20);
    scr_puts(56, 20, "MIDI I/F:");
    const int16_t current = midi_if_type();
    int16_t type = current >= 0 && current < IF_TYPE_COUNT ? current : 0;
    scr_puts(65, 20, midi_if_name(type));
    scr_attr(ATTR_NORMAL);
    scr_puts(69, 2, "Meas:   -");
    pscr_row = 1;
    pscr_col = COL_CH;
    char old[NOTICE_WIDTH + 1];
    notice_shown = midi_wire_notice(old, sizeof old); // a notice of an earlier play is old news
    scr_locate(COL_CH, FIRST_ROW);
    scr_cursor(1);
    paint_now(); // the screen shows at once, not a few interrupts into the play
}

void pscr_notice() {
    if (!seq_screen_shown()) return;
    char text[NOTICE_WIDTH + 1];
    uint32_t serial = midi_wire_notice(text, sizeof text);
    if (serial == notice_shown) return;
    notice_shown = serial;
    scr_fill(1, ROW_STATUS, ' ', NOTICE_WIDTH);
    scr_puts(1, ROW_STATUS, text);
}

void pscr_refresh() {
    if (!seq_screen_shown()) return;
    MeasPos pos;
    meas_pos(clk_tick_count(), &pos);
    scr_udec(74, 2, pos.meas, 3);
    scr_udec(78, 2, pos.beat, 2);
    pscr_notice();
    pscr_entries_taken(); // what comes after this is taken next time
    SeqDisp d;
    while (seq_disp_take(&d))
        show_entry(d);
    pscr_meters();
    place_cursor();
    paint_terminal();
}

void pscr_cursor_key(uint16_t key) {
    if (pscr_row == 0) {
        if (key == KEY_UP) {
            pscr_row = CHANNEL_ROWS;
            pscr_col = COL_CH;
        }
    } else if (key == KEY_UP) {
        if (pscr_row > 1) --pscr_row;
    } else if (key == KEY_DOWN) {
        if (pscr_row < CHANNEL_ROWS) {
            ++pscr_row;
        } else {
            pscr_row = 0;
            pscr_col = 0;
        }
    } else if (key == KEY_LEFT) {
        int i = cursor_index();
        if (i > 0) pscr_col = cursor_cols[i - 1];
    } else if (key == KEY_RIGHT) {
        int i = cursor_index();
        if (i < 4) pscr_col = cursor_cols[i + 1];
    }
    place_cursor();
    paint_now(); // what a key does shows at once
}

void pscr_value_key(uint16_t key) {
    if (pscr_row == 0)
        offset_key(key);
    else
        channel_key(key);
    paint_now(); // what a key does shows at once
}

uint32_t pscr_paint_due() {
    uint32_t since = pscr_since_paint();
    uint32_t interval = since < PSCR_PAINT_EVERY ? PSCR_PAINT_EVERY - since : 1;
    if (paint_held || pscr_entry_unshown()) return interval;
    return std::max(interval, std::min(meter_moves(), position_moves()));
}

void pscr_show_offset() {
    const int16_t offset = clk_offset();
    scr_sdec(COL_OFFSET, ROW_TEMPO, offset, 3);
    // GRPH held: the tempo plays its offset faster, and the line says why
    const bool grph = key_grph() != 0;
    if (grph && offset > 0) scr_puts(COL_OFFSET, ROW_TEMPO, "+");
    scr_puts(COL_OFFSET + 5, ROW_TEMPO, grph ? "GRPH" : "    ");
}

void pscr_meters() {
    for (uint16_t n = 0; n < PSCR_CHANNELS; ++n) {
        // A malformed file can carry a velocity byte above 127: the bar is full then.
        uint16_t i = pscr_level(n) / 8;
        if (i > 15) i = 15;
        scr_attr(pscr_colour[n]);
        scr_fill(COL_METER, n + FIRST_ROW, meter_left[i], 1);
        scr_fill(COL_METER + 1, n + FIRST_ROW, meter_right[i], 1);
    }
    scr_attr(ATTR_NORMAL);
}

void pscr_reset() {
    for (uint16_t i = 0; i < PSCR_SLOTS; ++i) {
        pscr_set_mute(i, 0);
        pscr_vol[i] = 100;
        pscr_exp[i] = 127;
        pscr_pan[i] = 64;
        pscr_prg[i] = 0;
    }
    for (uint16_t n = 0; n < PSCR_CHANNELS; ++n) {
        pscr_set_level(n, 0);
        pscr_colour[n] = 0;
    }
    std::memset(pscr_shown, 0, sizeof pscr_shown);
}

PscrLive pscr_live(uint16_t ch) {
    return {pscr_vol[ch], pscr_exp[ch], pscr_pan[ch], pscr_prg[ch], pscr_level(ch), pscr_colour[ch]};
}

void pscr_set_live(uint16_t ch, const PscrLive& v) {
    pscr_vol[ch] = v.vol;
    pscr_exp[ch] = v.exp;
    pscr_pan[ch] = v.pan;
    pscr_prg[ch] = v.prg;
    pscr_set_level(ch, v.level);
    pscr_colour[ch] = v.colour;
}

PscrCursor pscr_cursor() {
    return {pscr_row, pscr_col};
}

void pscr_place_cursor(uint16_t row, uint16_t col) {
    pscr_row = row;
    pscr_col = col;
}
