#include "eventedit/record.h"

#include <utility>
#include <vector>

#include "eventedit/listview.h"
#include "eventedit/state.h"
#include "eventedit/undo.h"
#include "screen/window.h"
#include "store/editlist.h"
#include "store/history.h"

namespace {

bool is_end_of_track(uint32_t c) {
    Event ev{};
    el_unpack(c, &ev);
    return ev.status == META_EOT;
}

uint32_t delta_of(uint32_t c) {
    Event ev{};
    el_unpack(c, &ev);
    return ev.delta;
}

void set_delta(uint32_t c, uint32_t delta) {
    Event ev{};
    el_unpack(c, &ev);
    ev.delta = delta;
    el_pack(c, &ev);
}

// Where a take event of tick t goes in: before the first event later than t, or before the end of
// track (never after it). The walk goes on from *prev at time *at; returns the cell it goes before
// (0: the end of the list), and *next_at its time.
uint32_t place_of(uint32_t t, uint32_t* prev, uint32_t* at, uint32_t* next_at) {
    for (uint32_t c = el_next(*prev);; c = el_next(*prev)) {
        if (c == 0) return 0;
        *next_at = *at + delta_of(c);
        if (is_end_of_track(c) || *next_at > t) return c;
        *prev = c;
        *at = *next_at;
    }
}

Event event_of(const TakeEvent& e, const uint8_t* bytes) {
    Event ev{};
    ev.status = e.status;
    if (e.status == MIDI_SYSEX) {
        el_set_long(&ev, e.length, const_cast<uint8_t*>(bytes + e.sysex));
    } else {
        ev.data1 = e.data1;
        ev.data2 = e.data2;
        ev.gate = e.gate;
    }
    return ev;
}

// Takes the inserted cells out again and gives the others their deltas back.
void take_back(const std::vector<uint32_t>& inserted, const std::vector<std::pair<uint32_t, uint32_t>>& deltas) {
    for (uint32_t c : inserted)
        el_free(c, 1);
    for (const auto& [c, d] : deltas)
        set_delta(c, d);
}

} // namespace

uint32_t ed_ev_merge_take(const TakeEvent* ev, size_t n, const uint8_t* bytes, uint32_t end_tick) {
    if (n == 0) return 0;
    if (n > el_free_count) {
        msg_until_key("Not enough memory for the take: it was not put in");
        return 0;
    }
    // The events from the first one the take goes before to the end change their deltas: they and
    // the take are the step.
    uint32_t prev = el_head;
    uint32_t at = 0;
    uint32_t next_at = 0;
    const uint32_t first = place_of(ev[0].tick, &prev, &at, &next_at);
    std::vector<std::pair<uint32_t, uint32_t>> deltas;
    for (uint32_t c = first; c != 0; c = el_next(c))
        deltas.push_back({c, delta_of(c)});
    if (!ed_ev_step_begin(first, deltas.size())) return 0;
    std::vector<uint32_t> inserted;
    for (size_t i = 0; i < n; ++i) {
        const uint32_t before = place_of(ev[i].tick, &prev, &at, &next_at);
        Event e = event_of(ev[i], bytes);
        e.prev = prev;
        e.next = before;
        e.delta = ev[i].tick - at;
        const uint32_t c = el_insert(&e);
        if (c == 0) {
            take_back(inserted, deltas);
            hist_el_cancel();
            msg_until_key("Not enough memory for the take: it was not put in");
            return 0;
        }
        inserted.push_back(c);
        if (before != 0) {
            // Only the end of track can lie before the take's tick: it moves along with it.
            if (next_at < ev[i].tick) next_at = ev[i].tick;
            set_delta(before, next_at - ev[i].tick);
        }
        prev = c;
        at = ev[i].tick;
    }
    // The end of track follows the take's last note-off.
    uint32_t last = prev;
    uint32_t last_at = at;
    for (uint32_t c = el_next(last); c != 0; c = el_next(c)) {
        last = c;
        last_at += delta_of(c);
    }
    if (is_end_of_track(last) && last_at < end_tick) set_delta(last, delta_of(last) + (end_tick - last_at));
    hist_el_end(inserted[0], deltas.size() + n);
    ed_touch();
    ed_cur = inserted[0];
    ed_ev_reposition();
    return inserted[0];
}
