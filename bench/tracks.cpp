// Songs of many tracks: the time per event of a load and of the sequencer's merge, for 16, 256 and
// 4096 tracks holding the same number of events in all (so the figures compare per event). Each
// track plays notes on a grid of eighths with an offset of its own, as a part exported from a DAW
// does, so that a merge pass meets a few tracks of many.
//   build/bench_tracks --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <vector>

#include "dos/heap.h"
#include "player/seq.h"
#include "screen/screen.h"
#include "smf/smf.h"
#include "store/store.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t EVENTS = 1u << 18; // note-ons and note-offs of the whole song
constexpr uint32_t GRID = 48;         // an eighth at division 96

void put32(Bytes& b, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8)
        b.push_back(static_cast<uint8_t>(v >> s));
}

// A format-1 song of n tracks, EVENTS events in all.
Bytes song_of(uint16_t n) {
    Bytes f = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n), 0, 96};
    const uint32_t notes = EVENTS / 2 / n;
    for (uint16_t t = 0; t < n; ++t) {
        const uint8_t ch = static_cast<uint8_t>(t & 0x0F), key = static_cast<uint8_t>(36 + t % 48);
        const uint8_t offset = static_cast<uint8_t>(t % GRID);
        Bytes body;
        for (uint32_t i = 0; i < notes; ++i) {
            const uint8_t on_delta = static_cast<uint8_t>(i == 0 ? offset : GRID / 2);
            body.insert(body.end(), {on_delta, static_cast<uint8_t>(0x90 | ch), key, 100, static_cast<uint8_t>(GRID / 2),
                                     static_cast<uint8_t>(0x80 | ch), key, 64});
        }
        body.insert(body.end(), {0x00, 0xFF, 0x2F, 0x00});
        f.insert(f.end(), {'M', 'T', 'r', 'k'});
        put32(f, static_cast<uint32_t>(body.size()));
        f.insert(f.end(), body.begin(), body.end());
    }
    return f;
}

void per_event(benchmark::State& state) {
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * EVENTS);
    // seconds per event, shown with its SI prefix (n for nanoseconds)
    state.counters["s/event"] = benchmark::Counter(static_cast<double>(state.iterations()) * EVENTS,
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Load(benchmark::State& state) {
    scr_headless(); // the loader's lines go to the screen model, not to the terminal
    store_reset(HEAP_DEFAULT_CAPACITY);
    const Bytes f = song_of(static_cast<uint16_t>(state.range(0)));
    for (auto _ : state)
        if (smf_load_mem(f.data(), static_cast<uint32_t>(f.size())) != SMF_OK) state.SkipWithError("load failed");
    per_event(state);
}

// The producer alone: every pass of a whole play, the queue emptied after each (the interrupt
// side's part).
void BM_Merge(benchmark::State& state) {
    scr_headless(); // the loader's lines go to the screen model, not to the terminal
    store_reset(HEAP_DEFAULT_CAPACITY);
    const Bytes f = song_of(static_cast<uint16_t>(state.range(0)));
    if (smf_load_mem(f.data(), static_cast<uint32_t>(f.size())) != SMF_OK) state.SkipWithError("load failed");
    for (auto _ : state) {
        seq_prepare();
        while (seq_tracks_left()) {
            seq_fill();
            seq_flush();
        }
    }
    per_event(state);
}

BENCHMARK(BM_Load)->Arg(16)->Arg(256)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Merge)->Arg(16)->Arg(256)->Arg(4096)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
