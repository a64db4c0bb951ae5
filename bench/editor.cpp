// Cost of one key press of the event editor on a 60,000-event list, with the cursor at the end of the
// list, so that every walk from the list head (the status line's time, the redraw's first time, the
// mark test of the first row) covers the whole list; an argument of 1 adds a mark from the first event:
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release && build-bench/bench_editor
#include <benchmark/benchmark.h>

#include "dos/heap.h"
#include "eventedit/editor.h"
#include "eventedit/listview.h"
#include "eventedit/state.h"
#include "screen/platform/headless.h"
#include "screen/screen.h"
#include "store/editlist.h"
#include "store/measure.h"
#include "store/song.h"

namespace {

constexpr int EVENTS = 60000;

// A fresh store holding EVENTS notes and the end of track, with the editor on its last rows.
void setup(bool marked) {
    zkt_store_reset(HEAP_DEFAULT_CAPACITY);
    hl_reset();
    ed_state_reset();
    song.ntrks = 1;
    song.division = 480;
    trk_chan_table[1] = 1;
    uint16_t last = el_head;
    for (int i = 0; i < EVENTS; ++i) {
        Event ev{};
        ev.prev = last;
        ev.delta = i == 0 ? 0 : 120;
        ev.status = 0x90;
        ev.data1 = static_cast<uint8_t>(36 + i % 48);
        ev.data2 = 100;
        ev.gate = 100;
        last = el_insert(&ev);
    }
    Event end{};
    end.prev = last;
    end.status = 0x2F;
    el_insert(&end);
    ed_track = 1;
    ed_ev_screen();
    ed_ev_init();
    // Row 4 on the last screenful, the cursor on a note.
    ed_ev_redraw(el_find_time(120u * (EVENTS - 30)));
    if (marked) {
        // marking from the first event: every row's mark test walks the whole list
        ed_mark = 1;
        ed_mark_start = ed_first_event();
        ed_ev_redraw(ed_top);
    }
    ed_ev_status(ATTR_UNDERLINE);
}

// One key press as the key loop takes it: read the scripted key, carry it out.
void press(uint16_t k, bool shift = false) {
    if (shift)
        hl_key_shift(k);
    else
        hl_key(k);
    ed_ev_key(key_get());
}

// Each iteration is one key press. Cursor down and up by turns at the end of the list.
void BM_CursorDownUp(benchmark::State& state) {
    setup(state.range(0) != 0);
    bool down = true;
    for (auto _ : state) {
        press(down ? KEY_DOWN : KEY_UP);
        down = !down;
    }
}
BENCHMARK(BM_CursorDownUp)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// SHIFT paging up and down by turns near the end of the list: a full redraw per key.
void BM_PageUpDown(benchmark::State& state) {
    setup(state.range(0) != 0);
    bool up = true;
    for (auto _ : state) {
        press(up ? KEY_UP : KEY_DOWN, true);
        up = !up;
    }
}
BENCHMARK(BM_PageUpDown)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A velocity typed into a note (the entry field, the pack, the status line), and the key that ended it.
void BM_VelocityEntry(benchmark::State& state) {
    setup(false);
    ed_col = 35;
    bool digit = true;
    for (auto _ : state) {
        if (digit) {
            hl_key(KEY_F2); // ends the entry, then does nothing
            press('7');
        } else {
            ed_ev_key(key_at(ed_col, ed_row));
        }
        digit = !digit;
    }
}
BENCHMARK(BM_VelocityEntry)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
