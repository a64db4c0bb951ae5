// Cost of one key press of the event editor on a 60,000-event list, with the cursor at the end of the
// list, so that every walk from the list head (the status line's time, the redraw's first time, the
// mark test of the first row) covers the whole list; an argument of 1 adds a mark from the first event.
// The cursor and paging keys also run on a list of 1,000,000 events (their second argument), to set
// against a key repeat's interval of 30-40 ms.
// Undo and redo are timed as their key presses (the list drawn again included), and the history's
// recording of a step on its own, to set against the step:
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release && build-bench/bench_editor
#include <benchmark/benchmark.h>

#include "dos/heap.h"
#include "eventedit/commands.h"
#include "eventedit/editor.h"
#include "eventedit/listview.h"
#include "eventedit/state.h"
#include "screen/platform/headless.h"
#include "screen/screen.h"
#include "store/convert.h"
#include "store/division.h"
#include "store/editlist.h"
#include "store/history.h"
#include "store/store.h"
#include "store/trkbuf.h"

namespace {

constexpr int EVENTS = 60000;

// A fresh store holding n notes and the end of track, with the editor on its last rows.
void setup(bool marked, int n = EVENTS) {
    store_reset(HEAP_DEFAULT_CAPACITY);
    hl_reset();
    ed_state_reset();
    trkbuf_insert_track(1); // on channel 1
    song_set_division(480);
    uint32_t last = el_head;
    for (int i = 0; i < n; ++i) {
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
    ed_ev_enter(1, 0);
    // marking from the first event: every row's mark test walks the whole list
    if (marked) ed_ev_mark();
    // Row 4 on the last screenful, the cursor on a note.
    ed_ev_go_to(el_find_time(120u * static_cast<uint32_t>(n - 30)));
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

// Arguments of the cursor and paging keys: without and with a mark, on EVENTS and on a million events.
void unmarked_and_marked_lists(benchmark::internal::Benchmark* b) {
    for (int64_t n : {int64_t{EVENTS}, int64_t{1000000}})
        for (int64_t marked : {0, 1})
            b->Args({marked, n});
}

// Each iteration is one key press. Cursor down and up by turns at the end of the list.
void BM_CursorDownUp(benchmark::State& state) {
    setup(state.range(0) != 0, static_cast<int>(state.range(1)));
    bool down = true;
    for (auto _ : state) {
        press(down ? KEY_DOWN : KEY_UP);
        down = !down;
    }
}
BENCHMARK(BM_CursorDownUp)->Apply(unmarked_and_marked_lists)->Unit(benchmark::kMillisecond);

// SHIFT paging up and down by turns near the end of the list: a full redraw per key.
void BM_PageUpDown(benchmark::State& state) {
    setup(state.range(0) != 0, static_cast<int>(state.range(1)));
    bool up = true;
    for (auto _ : state) {
        press(up ? KEY_UP : KEY_DOWN, true);
        up = !up;
    }
}
BENCHMARK(BM_PageUpDown)->Apply(unmarked_and_marked_lists)->Unit(benchmark::kMillisecond);

// A velocity typed into a note (the entry field, the pack, the status line), and the key that ended it.
void BM_VelocityEntry(benchmark::State& state) {
    setup(false);
    press(KEY_RIGHT); // from the note's name to its velocity
    bool digit = true;
    for (auto _ : state) {
        if (digit) {
            hl_key(KEY_SHIFT_F5); // ends the entry, then does nothing
            press('7');
        } else {
            ed_ev_key(key_at(ed_state().col, ed_state().row));
        }
        digit = !digit;
    }
}
BENCHMARK(BM_VelocityEntry)->Unit(benchmark::kMillisecond);

// Each iteration is f-2 or f-3, by turns: the latest step undone, then redone.
void undo_redo_by_turns(benchmark::State& state) {
    bool undo = true;
    for (auto _ : state) {
        press(undo ? KEY_F2 : KEY_F3);
        undo = !undo;
    }
    state.counters["steps"] = hist_el_undo_count() + hist_el_redo_count();
}

// f-2 and f-3 by turns after a velocity typed on the last screenful: each undoes or redoes the value.
void BM_UndoRedoValue(benchmark::State& state) {
    setup(false);
    press(KEY_RIGHT); // from the note's name to its velocity
    hl_keys({'7', KEY_SHIFT_F5});
    ed_ev_key(key_get());
    ed_ev_key(key_at(ed_state().col, ed_state().row));
    undo_redo_by_turns(state);
}
BENCHMARK(BM_UndoRedoValue)->Unit(benchmark::kMillisecond);

// The cell n events after cell c.
uint32_t cell_after(uint32_t c, int64_t n) {
    for (; n > 0; --n)
        c = el_next(c);
    return c;
}

// Marks n events from cell first, the cursor on the last of them.
void mark(uint32_t first, int64_t n) {
    ed_ev_go_to(first);
    ed_ev_mark();
    ed_ev_go_to(cell_after(first, n - 1));
}

// f-2 and f-3 by turns after a cut of range(0) events from the middle of the list: each puts them back
// or takes them out again. (A cut's undo needs a free cell per event while the cut buffer keeps its
// own, so the pool sets the largest range.)
void BM_UndoRedoCut(benchmark::State& state) {
    setup(false);
    mark(cell_after(ed_first_event(), EVENTS / 2), state.range(0));
    press(0x0019);
    undo_redo_by_turns(state);
}
BENCHMARK(BM_UndoRedoCut)->Arg(1)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

// f-2 and f-3 by turns after a cut of range(0) events pasted back in (CTRL+J): each takes the pasted
// events out or puts them in again; the largest step the pool allows.
void BM_UndoRedoPasteMove(benchmark::State& state) {
    setup(false);
    mark(cell_after(ed_first_event(), 1000), state.range(0));
    press(0x0019);
    press(0x000A);
    undo_redo_by_turns(state);
}
BENCHMARK(BM_UndoRedoPasteMove)->Arg(30000)->Arg(58000)->Unit(benchmark::kMillisecond);

// What recording costs: a step begun on the last event of the list and ended, its place in the list
// counted from the head, as for a value typed there (BM_VelocityEntry is the step itself).
void BM_RecordValueStep(benchmark::State& state) {
    setup(false);
    for (auto _ : state) {
        hist_el_begin(ed_state().cur, 1, 0);
        hist_el_end(ed_state().cur, 1);
    }
}
BENCHMARK(BM_RecordValueStep)->Unit(benchmark::kMillisecond);

// A cut of range(0) events from the middle of the list and a paste that empties the cut buffer again
// (one key press each), set against the recording of the cut's events alone below.
void BM_CutAndPaste(benchmark::State& state) {
    setup(false);
    const uint32_t first = cell_after(ed_first_event(), EVENTS / 2);
    for (auto _ : state) {
        mark(first, state.range(0));
        press(0x0019);
        press(0x000A);
        hist_el_clear();
    }
}
BENCHMARK(BM_CutAndPaste)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

void BM_RecordCutEvents(benchmark::State& state) {
    setup(false);
    const uint32_t first = cell_after(ed_first_event(), EVENTS / 2);
    for (auto _ : state) {
        hist_el_begin(first, static_cast<uint32_t>(state.range(0)), 0);
        hist_el_cancel();
    }
}
BENCHMARK(BM_RecordCutEvents)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

// The track list's undo and redo by turns of a visit that changed a track of 60,000 notes (its bytes
// swapped with the kept ones, the measure map built again).
void BM_SongUndoRedoVisit(benchmark::State& state) {
    setup(false);
    WriteML(1);
    hist_song_begin(HIST_TRACK_CHANGED, 1);
    // the end of track moves a beat on: other bytes
    uint32_t end = el_head;
    while (el_next(end) != 0)
        end = el_next(end);
    Event ev{};
    el_unpack(end, &ev);
    ev.delta += 480;
    el_pack(end, &ev);
    WriteML(1);
    hist_song_end();
    bool undo = true;
    uint16_t t = 0;
    for (auto _ : state) {
        if (undo)
            hist_song_undo(&t);
        else
            hist_song_redo(&t);
        undo = !undo;
    }
    state.counters["track_bytes"] = trkbuf_getlen(1);
}
BENCHMARK(BM_SongUndoRedoVisit)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
