#include "eventedit/insert.h"

#include <cstring>

#include "eventedit/state.h"
#include "eventedit/undo.h"
#include "screen/screen.h"
#include "store/editlist.h"
#include "store/history.h"

namespace {

uint32_t
    gen_before_insert; // the list's number before the last insert, for a replacement that changes nothing

// Puts ev in before the current event as one step; it becomes the current event. With at_time, ev goes
// in at the current event's time: the current event's delta moves onto it and the current event follows
// at delta 0, so no time of the list changes.
uint32_t insert_event(Event* ev, bool at_time) {
    EdState& ed = ed_state();
    ev->prev = el_prev(ed.cur);
    ev->next = ed.cur;
    Event cur{};
    el_unpack(ed.cur, &cur);
    const bool moves = at_time && cur.delta != 0;
    if (!ed_ev_step_begin(moves ? ed.cur : 0, moves ? 1 : 0)) return 0;
    if (moves) ev->delta = cur.delta;
    const uint32_t c = el_insert(ev);
    if (c == 0) {
        hist_el_cancel();
        msg_row(2, "No room for another event: the song fills the memory");
        return 0;
    }
    if (moves) {
        el_unpack(ed.cur, &cur); // the insert linked it to the new cell
        cur.delta = 0;
        el_pack(ed.cur, &cur);
    }
    hist_el_end(c, moves ? 2 : 1);
    ed.cur = c;
    gen_before_insert = ed.list_gen;
    ed_touch();
    return c;
}

uint32_t insert_long(uint32_t delta, uint8_t type, const uint8_t* data, uint32_t length, bool at_time) {
    Event ev{};
    ev.delta = delta;
    ev.status = type;
    // el_insert copies the bytes into a block of the cell's own.
    el_set_long(&ev, length, const_cast<uint8_t*>(data));
    return insert_event(&ev, at_time);
}

// Two cells hold the same long event: time, type, length and every data byte.
bool same_long_event(uint32_t a, uint32_t b) {
    Event x{};
    Event y{};
    el_unpack(a, &x);
    el_unpack(b, &y);
    return x.delta == y.delta && x.status == y.status && x.length == y.length &&
           (x.length == 0 || std::memcmp(x.data, y.data, x.length) == 0);
}

} // namespace

int16_t ed_replace_current(uint8_t type, const uint8_t* data, uint32_t length) {
    EdState& ed = ed_state();
    const uint32_t old = ed.cur;
    Event ev{};
    el_unpack(old, &ev);
    const uint32_t c = insert_long(ev.delta, type, data, length, false);
    if (c == 0) {
        hist_el_cancel();
        return 0;
    }
    if (same_long_event(old, c)) {
        // The modify changed nothing: the old event stays and the list is as it was before the insert.
        el_free(c, 1);
        ed.cur = old;
        ed.list_gen = gen_before_insert;
        hist_el_cancel();
        return 0;
    }
    el_free(old, 1);
    if (ed.top == old) ed.top = c;
    if (ed.mark.start == old) ed.mark.start = c;
    if (ed.mark.end == old) ed.mark.end = c;
    hist_el_end(c, 1);
    return 1;
}

uint32_t ed_ev_insert_long(uint8_t type, const uint8_t* data, uint32_t length) {
    return insert_long(0, type, data, length, true);
}

uint32_t ed_ev_insert_short(uint8_t kind, uint8_t d1, uint8_t d2, uint32_t gate) {
    Event ev{};
    ev.status = static_cast<uint8_t>(kind + ed_track_channel() - 1);
    ev.data1 = d1;
    ev.data2 = d2;
    ev.gate = gate;
    return insert_event(&ev, true);
}
