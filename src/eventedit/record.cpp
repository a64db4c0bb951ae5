#include "eventedit/record.h"

#include <utility>
#include <vector>

#include <cstdio>

#include "eventedit/commands.h"
#include "eventedit/listview.h"
#include "eventedit/state.h"
#include "eventedit/undo.h"
#include "midi/clock.h"
#include "midi/midi.h"
#include "midi/midiin.h"
#include "player/seq.h"
#include "screen/screen.h"
#include "screen/window.h"
#include "store/editlist.h"
#include "store/history.h"
#include "store/measure.h"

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

// What comes in during the take: into it, and thru to the output on the track's channel, so that the
// player hears what goes into the track.
uint8_t take_channel = 0;

void take_input() {
    MidiInMsg m{};
    while (midiin_poll(&m)) {
        take_put(m.at_ns, m.status, m.data1, m.data2, m.sysex, m.length);
        if (m.status < MIDI_SYSEX) midi_thru(static_cast<uint8_t>(midibyte_kind(m.status) | take_channel), m.data1, m.data2);
    }
}

void follow_take(uint32_t position) {
    take_input();
    ed_ev_follow(position);
}

// Row 2 after the take, until a key: what did not go as asked.
void tell_take(size_t events) {
    char text[80];
    if (take_dropped() != 0) {
        std::snprintf(text, sizeof text, "The take was full: %lu later messages were not recorded",
                      static_cast<unsigned long>(take_dropped()));
        msg_row(2, text);
    } else if (events == 0) {
        msg_row(2, "Nothing came in: the track is as it was");
    }
}

} // namespace

void ed_ev_record() {
    const EdState& ed = ed_state();
    if (midiin_fd() < 0) {
        msg_row(2, "No MIDI input is open: nothing can be recorded (see /N)");
        return;
    }
    if (ed_write_back() == ED_BACK_FAILED) return;
    uint32_t start = 0;
    uint32_t next = 0;
    meas_bounds(el_time_of(ed.cur), &start, &next);
    take_channel = static_cast<uint8_t>(ed_track_channel() - 1);
    uint8_t status_rows[80 * 4];
    const int saved = scr_save(1, 2, 80, 2, status_rows);
    ed_ev_follow_begin("Recording!", "ESC ends, C click on/off", start);
    take_input(); // what was played before R is not part of the take
    const uint64_t end = seq_play_take(start, follow_take, midiin_fd());
    take_input();
    const size_t n = take_finish(end, take_channel);
    if (saved) scr_restore(1, 2, 80, 2, status_rows);
    ed_ev_redraw(ed.top);
    if (n != 0) ed_ev_merge_take(take_events(), n, take_bytes(), take_end_tick());
    tell_take(n);
}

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
    ed_state().cur = inserted[0];
    ed_ev_reposition();
    return inserted[0];
}
