#include "eventedit/editor.h"

#include "eventedit/commands.h"
#include "eventedit/listview.h"
#include "eventedit/menus.h"
#include "eventedit/rangecmd.h"
#include "eventedit/record.h"
#include "eventedit/state.h"
#include "eventedit/stepin.h"
#include "eventedit/undo.h"
#include "midi/midiin.h"
#include "screen/help.h"
#include "screen/screen.h"
#include "store/editlist.h"
#include "store/history.h"
#include "store/measure.h"

namespace {

void toggle_insert() {
    EdState& ed = ed_state();
    if (ed.mark.mode == 0) ed.insert = 1 - ed.insert; // not while a mark is set
}

void on_return() {
    if (ed_state().insert) ed_ev_insert_after();
    ed_ev_down();
}

// Keys typed ahead of a move are kept: a redraw takes well under a key repeat's interval even at the
// end of the longest list, so a held key stops as soon as it is let go.
void on_up() {
    if (key_shift())
        ed_ev_page_up();
    else
        ed_ev_up();
}

void on_down() {
    if (key_shift())
        ed_ev_page_down();
    else
        ed_ev_down();
}

void play_measure() {
    ed_ev_play(ed_state().track, 1);
}
void play_track() {
    ed_ev_play(ed_state().track, 0);
}
void play_all() {
    ed_ev_play(0, 0);
}
void mark() {
    ed_ev_mark();
}
void paste_copy() {
    ed_ev_paste_copy();
}
void paste_move() {
    ed_ev_paste_move();
}
void copy() {
    ed_ev_copy();
}
void cut() {
    ed_ev_cut();
}
void delete_keeping_time() {
    ed_ev_delete();
}

// The status line, the cursor row painted as marked while a mark is set.
void show_status() {
    ed_ev_status(ed_state().mark.mode != 0 ? ATTR_CYAN_REV : ATTR_UNDERLINE);
}

// Row 2 and the cursor row as the key loop leaves them for the next key.
void show_for_next_key() {
    ed_ev_indicators();
    ed_ev_midi_indicator();
    show_status();
    scr_cursor(1);
}

// ESC right after a play puts the cursor back where the play began; the next ESC leaves.
void back_from_play() {
    EdState& ed = ed_state();
    ed_ev_status(ATTR_NORMAL);
    ed_ev_go_to(ed.play_from);
    ed.play_from = 0;
    show_status();
}

void help() {
    help_show(HELP_EVENTS);
}

struct KeyAction {
    uint16_t key;
    void (*action)();
};

constexpr KeyAction key_table[] = {
    {key_ctrl('B'), mark},
    {key_ctrl('C'), paste_copy},
    {key_ctrl('J'), paste_move},
    {key_ctrl('K'), copy},
    {KEY_RETURN, on_return},
    {key_ctrl('R'), ed_ev_redo},
    {key_ctrl('T'), ed_ev_time},
    {key_ctrl('Y'), cut},
    {key_ctrl('Z'), ed_ev_undo},
    {'@', ed_ev_meta_menu},
    {'I', toggle_insert},
    {'i', toggle_insert},
    {'J', ed_ev_jump},
    {'j', ed_ev_jump},
    {'L', ed_ev_loop},
    {'l', ed_ev_loop},
    {'M', play_measure},
    {'m', play_measure},
    {'P', play_track},
    {'p', play_track},
    {'Q', ed_ev_quantize},
    {'q', ed_ev_quantize},
    {'R', ed_ev_record},
    {'r', ed_ev_record},
    {'S', play_all},
    {'s', play_all},
    {'T', ed_ev_transpose},
    {'t', ed_ev_transpose},
    {'V', ed_ev_velocity},
    {'v', ed_ev_velocity},
    {KEY_YEN, ed_ev_modify},
    {KEY_INS, toggle_insert},
    {KEY_DEL, delete_keeping_time},
    {KEY_UP, on_up},
    {KEY_DOWN, on_down},
    {KEY_HOME, ed_ev_home},
    {KEY_END, ed_ev_end},
    {KEY_F1, play_track},
    {KEY_F2, ed_ev_undo},
    {KEY_F3, ed_ev_redo},
    {KEY_F4, ed_ev_modify},
    {KEY_F5, ed_ev_jump},
    {KEY_F6, ed_ev_meta_menu},
    {KEY_F7, ed_ev_midi_menu},
    {KEY_F8, cut},
    {KEY_F9, paste_move},
    {KEY_F10, mark},
    {KEY_SHIFT_F1, play_all},
    {KEY_SHIFT_F8, copy},
    {KEY_SHIFT_F9, paste_copy},
    {KEY_HELP, help},
};

// A key the table does not own goes to the handler of the cursor column, which notes a change of the
// list only when it makes one.
void to_column(uint16_t k) {
    EdState& ed = ed_state();
    switch (ed.col) {
    case ED_CH.col:
        ed_ev_col_ch(k);
        break;
    case ED_DT.col:
        ed_ev_col_dt(k);
        break;
    case ED_NOTE.col:
        ed_ev_col_note(k);
        break;
    case ED_KEY.col:
        ed_ev_col_key(k);
        break;
    case ED_VEL.col:
        ed_ev_col_vel(k);
        break;
    case ED_GATE.col:
        ed_ev_col_gate(k);
        break;
    default:
        ed.col = ED_NOTE.col;
        break;
    }
}

void dispatch(uint16_t k) {
    for (const KeyAction& a : key_table) {
        if (a.key == k) {
            a.action();
            return;
        }
    }
    to_column(k);
}

// What came in while a command ran is not entered after it.
void drop_stale_input() {
    MidiInMsg m;
    while (midiin_poll(&m))
        ed_ev_midi_stale(m);
}

// Everything the input brings, in the order it came.
void enter_input() {
    MidiInMsg m;
    bool moved = false;
    while (midiin_poll(&m))
        moved = ed_ev_midi_in(m) || moved;
    if (moved) ed_state().play_from = 0;
}

// The input's turn in the key loop: what it brings, then the screen as after a key.
void take_input() {
    scr_cursor(0);
    enter_input();
    show_for_next_key();
}

// Sets the editor state up for one run; insert mode and the cut buffer carry over from the last run.
void init_run() {
    EdState& ed = ed_state();
    ed_track_holds_list(); // the list was just read from the track
    ed.read_gen = ed.list_gen;
    ed.col = ED_NOTE.col;
    ed.row = ED_FIRST_ROW;
    meas_build(); // positions follow track 1's time signatures as they stand now
    ed.mark.mode = 0;
    hist_el_clear(); // a step names events by their place in this list
}

// The key loop, until ESC.
void key_loop() {
    const EdState& ed = ed_state();
    for (;;) {
        const uint16_t k = key_at_or_ready(ed.col, ed.row, midiin_fd());
        if (k == 0) {
            take_input();
            continue;
        }
        if (k == KEY_ESC && ed.play_from != 0) {
            back_from_play();
            continue;
        }
        if (k == KEY_ESC) return;
        ed_ev_key(k);
    }
}

} // namespace

void ed_ev_key(uint16_t k) {
    enter_input(); // what was played before the key goes in before the key acts
    ed_ev_midi_key();
    ed_state().play_from = 0;
    scr_cursor(0);
    dispatch(k);
    drop_stale_input();
    show_for_next_key();
}

uint16_t ed_ev_enter(uint16_t trk, uint32_t start) {
    ed_state().track = trk; // the screen shows it
    ed_ev_screen();
    init_run();
    uint32_t c = el_find_time(start);
    if (c == 0) c = ed_first_event();
    if (c == 0) return 0;
    ed_ev_redraw(c);
    ed_ev_indicators(); // insert mode kept from the last run shows from the start
    ed_ev_midi_reset();
    drop_stale_input(); // played before the editor was entered
    ed_ev_midi_indicator();
    scr_cursor(1);
    ed_ev_status(ATTR_UNDERLINE);
    return 1;
}

uint16_t ed_ev_main(uint16_t trk, uint32_t start) {
    if (ed_ev_enter(trk, start)) key_loop();
    ed_ev_midi_key();
    hist_el_clear(); // the visit as a whole is a step of the track list
    scr_attr(ATTR_NORMAL);
    scr_fill(1, scr_rows(), ' ', 80); // the legend line goes
    return ed_changed();
}
