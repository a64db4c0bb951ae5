#include "eventedit/rangecmd.h"

#include <cstdio>

#include "eventedit/commands.h"
#include "eventedit/listview.h"
#include "eventedit/range.h"
#include "eventedit/state.h"
#include "eventedit/undo.h"
#include "player/seq.h"
#include "screen/input.h"
#include "screen/screen.h"
#include "screen/window.h"
#include "store/editlist.h"
#include "store/history.h"
#include "store/measure.h"
#include "store/song.h"

namespace {

// One number field of a range window: its label on its own row, its value after the label.
struct Field {
    const char* label;
    const char* what; // the range message's name of the value
    int32_t min;
    int32_t max;
    int32_t value;
};

constexpr uint16_t WIN_X = 50;
constexpr uint16_t WIN_Y = 6;
constexpr uint16_t WIN_W = 26;
constexpr uint16_t VALUE_DX = 20; // the value's column inside the window
constexpr uint16_t VALUE_W = 4;   // digits of a value, the sign cell before them

void show_value(uint16_t x, uint16_t y, int32_t v, bool sign) {
    scr_attr(ATTR_GREEN);
    if (sign)
        scr_sdec(x, y, static_cast<int16_t>(v), VALUE_W);
    else
        scr_ludec(x + 1, y, static_cast<uint32_t>(v), VALUE_W);
}

// The keys that edit a signed field's digits; the key that clears a range message goes on when it is
// one of them, as in the number fields of the entry module.
bool edits_signed(uint16_t key) {
    return (key >= '0' && key <= '9') || key == '-' || key == '+' || key == KEY_BS || key == KEY_DEL ||
           key == KEY_ROLLUP || key == KEY_ROLLDOWN || key == KEY_ESC;
}

// Edits a field that takes negative values at (x, y), as inp_num edits the others: the first digit or
// sign typed replaces the value shown, '-' and '+' set the sign, BS or DEL takes a digit off, ROLL
// UP/DOWN step it. Returns the key that ends it: ESC (the value as it was), RETURN, KEY_UP or KEY_DOWN;
// a value out of range is said on row 2 until a key, and the field stays open.
uint16_t edit_signed(uint16_t x, uint16_t y, Field* f) {
    bool negative = f->value < 0;
    int32_t mag = negative ? -f->value : f->value;
    bool fresh = true;
    uint16_t key = 0;
    bool held = false; // key is the one that cleared a range message
    for (;;) {
        const int32_t v = negative ? -mag : mag;
        show_value(x, y, v, true);
        scr_cursor(1);
        if (!held) key = key_at(x + VALUE_W, y);
        held = false;
        if (key >= '0' && key <= '9') {
            mag = (fresh ? 0 : mag % 100 * 10) + (key - '0');
            fresh = false;
        } else if (key == '-' || key == '+') {
            if (fresh) mag = 0;
            negative = key == '-';
            fresh = false;
        } else if (key == KEY_DEL || key == KEY_BS) {
            mag /= 10;
            fresh = false;
        } else if (key == KEY_ROLLUP || key == KEY_ROLLDOWN) {
            const int32_t n = key == KEY_ROLLUP ? (v < f->max ? v + 1 : v) : (v > f->min ? v - 1 : v);
            negative = n < 0;
            mag = negative ? -n : n;
        } else if (key == KEY_ESC) {
            show_value(x, y, f->value, true);
            return key;
        } else if (key == KEY_RETURN || key == KEY_UP || key == KEY_DOWN) {
            if (v >= f->min && v <= f->max) {
                f->value = v;
                return key;
            }
            char text[64];
            std::snprintf(text, sizeof text, "%s %+d to %+d", f->what, static_cast<int>(f->min),
                          static_cast<int>(f->max));
            key = msg_row(2, text);
            fresh = true;
            held = edits_signed(key);
        }
    }
}

// Edits field f at (x, y): inp_num for a field of values from 0 up, edit_signed for the others.
uint16_t edit_field(uint16_t x, uint16_t y, Field* f) {
    if (f->min < 0) return edit_signed(x, y, f);
    uint16_t v = static_cast<uint16_t>(f->value);
    scr_attr(ATTR_GREEN);
    const uint16_t key =
        inp_num(x + 1, y, static_cast<uint16_t>(f->min), static_cast<uint16_t>(f->max), VALUE_W, &v, f->what);
    f->value = v;
    return key;
}

// Runs the fields of a window titled title from the first: RETURN and DOWN go to the next field
// (RETURN on the last accepts), UP to the one before. 1 accepted; 0 cancelled with ESC (or no window).
// on_change, when set, is called after each field is left, to adjust the later fields.
int run_form(const char* title, Field* fields, uint16_t n, void (*on_change)(Field*, uint16_t) = nullptr) {
    WinRec w;
    win_open(&w, title, WIN_X, WIN_Y, WIN_W, n);
    if (!w.saved) return 0;
    scr_attr(ATTR_GREEN);
    for (uint16_t i = 0; i < n; ++i) {
        win_puts(w, 1, i + 1, fields[i].label);
        show_value(w.left + VALUE_DX, w.top + i + 1, fields[i].value, fields[i].min < 0);
    }
    int accepted = 0;
    for (uint16_t i = 0; i < n;) {
        const uint16_t key = edit_field(w.left + VALUE_DX, w.top + i + 1, &fields[i]);
        if (key == KEY_ESC) break;
        if (on_change) {
            on_change(fields, i);
            for (uint16_t j = 0; j < n; ++j)
                show_value(w.left + VALUE_DX, w.top + j + 1, fields[j].value, fields[j].min < 0);
        }
        if (key == KEY_UP) {
            if (i > 0) --i;
        } else if (key == KEY_DOWN) {
            if (i + 1 < n) ++i;
        } else if (++i == n) {
            accepted = 1;
        }
    }
    win_close(w);
    scr_attr(ATTR_NORMAL);
    return accepted;
}

// Events of the chain from cell a to cell b, both included.
uint32_t events_from(uint32_t a, uint32_t b) {
    uint32_t n = 1;
    for (; a != b && a != 0; a = el_next(a))
        ++n;
    return n;
}

// After a range command changed the list: the cursor on the first changed event, the list redrawn.
void show_changed(uint32_t c) {
    ed_touch();
    ed_state().cur = c;
    ed_ev_reposition();
}

// Runs op on first..last as one undo step over the range's own cells.
template <typename Op> RngResult as_step(uint32_t first, uint32_t last, Op op) {
    const uint32_t n = events_from(first, last);
    if (!ed_ev_step_begin(first, n)) return RngResult{};
    const RngResult r = op();
    if (r.changed == 0) {
        hist_el_cancel();
        return r;
    }
    hist_el_end(first, n);
    show_changed(r.first);
    return r;
}

// Velocity window: what the value field takes in each mode, and the value it starts from.
struct VelMode {
    const char* what;
    int32_t min;
    int32_t max;
    int32_t start;
};
constexpr VelMode VEL_MODES[3] = {
    {"Velocity", 1, 127, 100}, {"Velocity %", 1, 200, 100}, {"Velocity change", -127, 127, 0}};

void velocity_mode_changed(Field* f, uint16_t i) {
    if (i != 0) return;
    const VelMode& m = VEL_MODES[f[0].value - 1];
    if (f[1].min == m.min && f[1].max == m.max) return;
    f[1].what = m.what;
    f[1].min = m.min;
    f[1].max = m.max;
    f[1].value = m.start;
}

// The grids the quantize menu offers: 1/den of a whole note, straight or triplet. The first is the
// default (a 16th).
struct GridPick {
    const char* item;
    uint16_t den;
    bool triplet;
};
constexpr GridPick GRID_PICKS[] = {
    {"A 1/16", 16, false},      {"B 1/8", 8, false},          {"C 1/4", 4, false},
    {"D 1/32", 32, false},      {"E 1/16 triplet", 16, true}, {"F 1/8 triplet", 8, true},
    {"G 1/4 triplet", 4, true}, {"H 1/32 triplet", 32, true},
};

} // namespace

int16_t ed_ev_range(uint32_t* first, uint32_t* last) {
    const EdState& ed = ed_state();
    if (ed.mark.mode != 2 && !ed_ev_mark_close(ed.cur)) return 0;
    if (ed.mark.mode == 2 && el_next(ed.mark.end) == 0) return 0;
    *first = ed.mark.start;
    *last = ed.mark.end;
    return 1;
}

void ed_ev_transpose() {
    uint32_t first = 0;
    uint32_t last = 0;
    if (!ed_ev_range(&first, &last)) return;
    ed_ev_redraw(ed_state().top); // the range shows marked while its values are asked
    Field f[2] = {{"SEMITONES", "Semitones", -127, 127, 0},
                  {"CH 10 TOO (1=YES)", "Channel 10 too (1 = yes)", 0, 1, 0}};
    if (!run_form("TRANSPOSE", f, 2)) return;
    const RngResult r = as_step(first, last, [&] {
        return rng_transpose(first, last, static_cast<int16_t>(f[0].value), f[1].value != 0);
    });
    if (r.left != 0) {
        char text[64];
        std::snprintf(text, sizeof text, "%lu note%s left as %s: out of 0-127",
                      static_cast<unsigned long>(r.left), r.left == 1 ? "" : "s",
                      r.left == 1 ? "it was" : "they were");
        msg_until_key(text);
    }
}

void ed_ev_velocity() {
    uint32_t first = 0;
    uint32_t last = 0;
    if (!ed_ev_range(&first, &last)) return;
    ed_ev_redraw(ed_state().top);
    Field f[2] = {{"1 SET 2 % 3 ADD", "Mode", 1, 3, 1}, {"VALUE", "Velocity", 1, 127, 100}};
    if (!run_form("VELOCITY", f, 2, velocity_mode_changed)) return;
    static constexpr uint8_t modes[3] = {RNG_VEL_SET, RNG_VEL_SCALE, RNG_VEL_ADD};
    as_step(first, last, [&] {
        return rng_velocity(first, last, modes[f[0].value - 1], static_cast<int16_t>(f[1].value));
    });
}

void ed_ev_quantize() {
    EdState& ed = ed_state();
    uint32_t first = 0;
    uint32_t last = 0;
    if (!ed_ev_range(&first, &last)) return;
    ed_ev_redraw(ed.top);
    MenuRec menu{"GRID", 16, sizeof GRID_PICKS / sizeof GRID_PICKS[0], {}};
    for (uint16_t i = 0; i < menu.count; ++i)
        menu.item[i] = GRID_PICKS[i].item;
    const int16_t pick = menu_select(WIN_X, WIN_Y, menu);
    if (pick < 0) return;
    const uint32_t grid = rng_grid(song.division, GRID_PICKS[pick].den, GRID_PICKS[pick].triplet);
    Field f[3] = {{"GRID (TICKS)", "Grid in ticks", 1, 9999, static_cast<int32_t>(grid > 9999 ? 9999 : grid)},
                  {"STRENGTH (%)", "Strength %", 1, 100, 100},
                  {"ENDS TOO (1=YES)", "Ends too (1 = yes)", 0, 1, 0}};
    if (!run_form("QUANTIZE", f, 3)) return;
    const RngQuantize q{static_cast<uint32_t>(f[0].value), static_cast<uint16_t>(f[1].value),
                        f[2].value != 0};
    uint32_t span = 0;
    uint32_t n = 0;
    rng_quantize_span(first, last, q, &span, &n);
    if (!ed_ev_step_begin(span, n)) return;
    uint32_t rf = 0;
    uint32_t rl = 0;
    const RngResult r = rng_quantize(first, last, q, &span, &rf, &rl);
    if (r.changed == 0) {
        hist_el_cancel();
        return;
    }
    hist_el_end(span, n);
    ed.mark.start = rf;
    ed.mark.end = rl;
    show_changed(r.first);
}

int16_t ed_ev_loop_bounds(uint32_t* start, uint32_t* end) {
    const EdState& ed = ed_state();
    uint32_t last_at = el_time_of(ed.cur);
    uint32_t next = 0;
    if (ed.mark.mode != 0) {
        uint32_t first = 0;
        uint32_t last = 0;
        if (!ed_ev_range(&first, &last)) return 0;
        *start = el_time_of(first);
        last_at = el_time_of(last);
    } else {
        meas_bounds(last_at, start, &next);
    }
    uint32_t measure = 0;
    meas_bounds(last_at, &measure, &next); // a pass ends with the measure of the range's last event
    *end = next - 1;
    return 1;
}

void ed_ev_loop() {
    const EdState& ed = ed_state();
    uint32_t start = 0;
    uint32_t end = 0;
    if (!ed_ev_loop_bounds(&start, &end)) return;
    ed_ev_redraw(ed.top); // a range closed just now shows marked
    Field f[1] = {{"1 THIS 2 ALL TRACKS", "Tracks", 1, 2, 1}};
    if (!run_form("LOOP", f, 1)) return;
    if (ed_write_back() == ED_BACK_FAILED) return;
    seq_play_loop(f[0].value == 1 ? ed.track : 0, start, end, 0);
    ed_ev_redraw(ed.top);
}
