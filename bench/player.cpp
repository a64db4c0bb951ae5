// Merge passes of the sequencer over a dense 20-track song, without the screen: how far the producer
// stays ahead of any song. MergePass empties the queue after each pass (the producer alone);
// MergeAndDispatch lets the clock drain it in virtual time (producer and interrupt side together).

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "midi/clock.h"
#include "midi/midi.h"
#include "midi/platform/ports.h"
#include "midi/platform/timer.h"
#include "player/seq.h"
#include "screen/platform/headless.h"
#include "store/division.h"
#include "store/song.h"
#include "store/store.h"
#include "store/trkbuf.h"

namespace {

constexpr uint16_t TRACKS = 20;
constexpr int EVENTS_PER_TRACK = 20000;

// Every track: a controller on its own channel at every tick, with running status.
void build_song() {
    store_reset(64u * 1024 * 1024);
    hl_reset();
    song_set_division(480);
    for (uint16_t t = 1; t <= TRACKS; ++t) {
        trkbuf_insert_track(t);
        std::vector<uint8_t> bytes{0x00, static_cast<uint8_t>(0xB0 + (t - 1) % 16), 0x01, 0x00};
        for (int i = 1; i < EVENTS_PER_TRACK; ++i)
            bytes.insert(bytes.end(), {0x01, 0x01, static_cast<uint8_t>(i & 0x7F)});
        bytes.insert(bytes.end(), {0x00, 0xFF, 0x2F, 0x00});
        uint8_t* p = trkbuf_alloc(t, static_cast<uint32_t>(bytes.size()));
        std::memcpy(p, bytes.data(), bytes.size());
    }
}

void set_rates(benchmark::State& state) {
    state.counters["passes/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * TRACKS);
}

void MergePass(benchmark::State& state) {
    build_song();
    seq_prepare();
    for (auto _ : state) {
        if (!seq_tracks_left()) {
            state.PauseTiming();
            seq_prepare();
            state.ResumeTiming();
        }
        seq_fill();
        seq_flush(); // the interface side's part, so the queue never fills
    }
    set_rates(state);
}
BENCHMARK(MergePass);

void MergeAndDispatch(benchmark::State& state) {
    build_song();
    port_reset();
    timer_virtual(true);
    timer_reset();
    midi_open(1, 0); // type 0: the bytes go nowhere
    clk_set_client(&seq_clock_client);
    auto start = [] {
        clk_timer(1);
        seq_prepare();
        clk_set_division(song.division);
        clk_set_tempo(999);
        clk_start_at(0, song.division);
    };
    start();
    for (auto _ : state) {
        if (!seq_tracks_left()) {
            state.PauseTiming();
            clk_stop();
            clk_timer(0);
            start();
            state.ResumeTiming();
        }
        seq_fill(); // waits in virtual time whenever the queue is full
    }
    clk_stop();
    clk_timer(0);
    clk_set_client(nullptr);
    timer_virtual(false);
    set_rates(state);
}
BENCHMARK(MergeAndDispatch);

} // namespace

BENCHMARK_MAIN();
