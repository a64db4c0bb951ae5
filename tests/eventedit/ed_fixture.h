#pragma once
// Shared set-up for the event editor tests: a fresh store, screen and editor state for every test,
// edit lists built straight from events, and the editor run on a key script.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dos/heap.h"
#include "eventedit/editor.h"
#include "eventedit/listview.h"
#include "eventedit/state.h"
#include "midi/midi.h"
#include "midi/platform/ports.h"
#include "midi/platform/timer.h"
#include "midi/platform/wire.h"
#include "screen/platform/headless.h"
#include "screen/screen.h"
#include "store/editlist.h"
#include "store/measure.h"
#include "store/song.h"
#include "store/store.h"
#include "store/store_fixture.h"

using Bytes = std::vector<uint8_t>;

// An event for the list, with its data bytes held here until it is inserted.
struct Ev {
    uint32_t delta;
    uint8_t status;
    uint8_t d1 = 0;
    uint8_t d2 = 0;
    uint32_t gate = 0;
    Bytes data = {};
};

inline Ev note(uint32_t delta, uint8_t key, uint8_t vel = 100, uint32_t gate = 24, uint8_t ch = 0) {
    return {delta, static_cast<uint8_t>(0x90 | ch), key, vel, gate};
}
inline Ev meta(uint32_t delta, uint8_t type, Bytes data) {
    return {delta, type, 0, 0, 0, std::move(data)};
}
inline Ev sysex(uint32_t delta, Bytes data, uint8_t status = 0xF0) {
    return {delta, status, 0, 0, 0, std::move(data)};
}
inline Ev eot(uint32_t delta = 0) {
    return meta(delta, 0x2F, {});
}

// A key that reaches the column handler and does nothing there. Two of them end every script: the
// first ends an entry field still open, which pushes it back for the key loop, and the second is
// read by the key loop, so no key is left pushed back.
inline constexpr uint16_t NOP = KEY_SHIFT_F5;

// Runs the scripted keys through the key loop as it reads them.
inline void take_keys() {
    while (hl_keys_left() > 0)
        ed_ev_key(key_at(ed_state().col, ed_state().row));
}

// Types the keys one after another. A cursor move drops the keys typed ahead of it, so it is typed
// alone.
inline void press(const std::vector<uint16_t>& keys) {
    for (uint16_t k : keys) {
        const bool move = k == KEY_UP || k == KEY_DOWN;
        if (move) take_keys();
        hl_key(k);
        if (move) take_keys();
    }
    hl_keys({NOP, NOP});
    take_keys();
}

class EdTest : public ::testing::Test {
  protected:
    void SetUp() override {
        store_reset(4u << 20);
        scr_headless();
        ed_state_reset();
        set_track_count(1); // on channel 1
    }
    void TearDown() override { store_reset(HEAP_DEFAULT_CAPACITY); }

    // Fills the edit list with events (appended in order); returns their cells.
    std::vector<uint32_t> build(const std::vector<Ev>& evs) {
        std::vector<uint32_t> cells;
        uint32_t last = el_head;
        for (const Ev& e : evs) {
            Event ev{};
            ev.prev = last;
            ev.delta = e.delta;
            ev.status = e.status;
            ev.data1 = e.d1;
            ev.data2 = e.d2;
            ev.gate = e.gate;
            if (el_is_long(e.status)) {
                el_set_long(&ev, static_cast<uint32_t>(e.data.size()),
                            e.data.empty() ? nullptr : const_cast<uint8_t*>(e.data.data()));
            }
            last = el_insert(&ev);
            EXPECT_NE(last, 0);
            cells.push_back(last);
        }
        return cells;
    }

    // n notes one beat apart, then the end of track.
    std::vector<uint32_t> build_notes(int n, uint32_t step = 48) {
        std::vector<Ev> evs;
        for (int i = 0; i < n; ++i)
            evs.push_back(note(i == 0 ? 0 : step, static_cast<uint8_t>(40 + i % 60)));
        evs.push_back(eot(step));
        return build(evs);
    }

    // The edit list as it stands.
    static std::vector<Event> list() {
        std::vector<Event> out;
        Event ev{};
        el_unpack(el_head, &ev);
        for (uint32_t c = ev.next; c != 0; c = ev.next) {
            ev = Event{};
            el_unpack(c, &ev);
            out.push_back(ev);
        }
        return out;
    }

    static Bytes data_of(const Event& ev) {
        return ev.length ? Bytes(ev.data, ev.data + ev.length) : Bytes{};
    }

    // Runs the editor on track trk with the keys scripted; the editor leaves on the first key read
    // after the script (ESC).
    static void run(const std::vector<uint16_t>& keys, uint16_t trk = 1) {
        for (uint16_t k : keys)
            hl_key(k);
        ed_ev_main(trk, 0);
    }

    // Enters the editor on track trk as ed_ev_main does, without running the key loop.
    static void open(uint16_t trk = 1) { ed_ev_enter(trk, 0); }

    static std::string text(int x, int y, int n) { return hl_text(x, y, n); }

    // Whether a row recorded by hl_watch_row began with text when a key was read; false for null.
    static bool watched_said(const char* text) {
        for (const std::string& row : hl_watched())
            if (text && row.rfind(text, 0) == 0) return true;
        return false;
    }
};

// The editor with a wire: virtual time, the chips at power-on, interface type 1 captured in memory.
class EdWireTest : public EdTest {
  protected:
    void SetUp() override {
        EdTest::SetUp();
        port_reset();
        timer_virtual(true);
        timer_reset();
        wire_capture_memory(true);
        ASSERT_EQ(midi_open(1, 1), 1);
    }
    void TearDown() override {
        midi_open(0, midi_if_type());
        wire_capture_memory(false);
        timer_virtual(false);
        EdTest::TearDown();
    }
};
