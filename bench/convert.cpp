// ReadML plus WriteML of a 60,000-event track, as one edit-and-write-back of a large track costs:
// 25,000 notes (note-on and note-off each) and 10,000 controllers one note at a time, and the same
// count of events with the sustain pedal's 64 notes sounding at once. Then ReadML and WriteML on their
// own of pitch-bend tracks of 62,500 to 1,000,000 events: the time per event stays flat when both are
// linear.
#include <benchmark/benchmark.h>

#include <vector>

#include "dos/heap.h"
#include "store/convert.h"
#include "store/store.h"
#include "store/trkbuf.h"
#include "store/trkio.h"

namespace {

void add(std::vector<Event>& evs, uint32_t delta, uint8_t s, uint8_t d1, uint8_t d2) {
    Event ev{};
    ev.delta = delta;
    ev.status = s;
    ev.data1 = d1;
    ev.data2 = d2;
    evs.push_back(ev);
}

void add_end(std::vector<Event>& evs) {
    Event eot{};
    eot.status = 0x2F;
    evs.push_back(eot);
}

std::vector<Event> busy_track() {
    std::vector<Event> evs;
    for (uint32_t i = 0; i < 25000; ++i) {
        uint8_t key = static_cast<uint8_t>(48 + i % 24);
        add(evs, 0, 0x90, key, 100);
        if (i % 5 < 2) add(evs, 0, 0xB0, 11, static_cast<uint8_t>(i & 0x7F));
        add(evs, 12, 0x80, key, 64);
    }
    add_end(evs);
    return evs;
}

// Each note ends 64 notes after it starts: 64 notes sound at every moment.
std::vector<Event> pedal_track() {
    std::vector<Event> evs;
    constexpr uint32_t NOTES = 30000;
    constexpr uint32_t HELD = 64;
    auto key = [](uint32_t i) { return static_cast<uint8_t>(i % 128); };
    for (uint32_t i = 0; i < NOTES + HELD; ++i) {
        uint32_t delta = i == 0 ? 0 : 6;
        if (i >= HELD) {
            add(evs, delta, 0x80, key(i - HELD), 64);
            delta = 0;
        }
        if (i < NOTES) add(evs, delta, 0x90, key(i), 100);
    }
    add_end(evs);
    return evs;
}

// A pitch bend every tick, sweeping up and down.
std::vector<Event> bend_track(uint32_t n) {
    std::vector<Event> evs;
    for (uint32_t i = 0; i + 1 < n; ++i) {
        const uint32_t v = (i * 64) % 0x4000;
        add(evs, 1, 0xE0, static_cast<uint8_t>(v & 0x7F), static_cast<uint8_t>(v >> 7));
    }
    add_end(evs);
    return evs;
}

void store_track(const std::vector<Event>& evs) {
    store_reset(HEAP_DEFAULT_CAPACITY);
    trkbuf_insert_track(1);
    trk_rewind_counting(1);
    for (const Event& ev : evs)
        trk_put_event(1, &ev);
    trkbuf_alloc(1, trk_cursor(1).wr_count);
    trk_rewind(1);
    for (const Event& ev : evs)
        trk_put_event(1, &ev);
}

void count_events(benchmark::State& state, size_t n) {
    state.counters["events"] = static_cast<double>(n);
    state.counters["per_event"] = benchmark::Counter(
        static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void convert_track(benchmark::State& state, const std::vector<Event>& evs) {
    store_track(evs);
    for (auto _ : state) {
        if (ReadML(1) != 0 || WriteML(1) != 0) state.SkipWithError("conversion failed");
    }
    state.counters["events"] = static_cast<double>(evs.size());
}

void BM_ReadML_WriteML(benchmark::State& state) {
    convert_track(state, busy_track());
}
BENCHMARK(BM_ReadML_WriteML)->Unit(benchmark::kMillisecond);

void BM_ReadML_WriteML_Pedal(benchmark::State& state) {
    convert_track(state, pedal_track());
}
BENCHMARK(BM_ReadML_WriteML_Pedal)->Unit(benchmark::kMillisecond);

void BM_ReadML_Bend(benchmark::State& state) {
    const auto evs = bend_track(static_cast<uint32_t>(state.range(0)));
    store_track(evs);
    for (auto _ : state) {
        if (ReadML(1) != 0) state.SkipWithError("conversion failed");
    }
    count_events(state, evs.size());
}
BENCHMARK(BM_ReadML_Bend)->Arg(62500)->Arg(250000)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_WriteML_Bend(benchmark::State& state) {
    const auto evs = bend_track(static_cast<uint32_t>(state.range(0)));
    store_track(evs);
    if (ReadML(1) != 0) state.SkipWithError("conversion failed");
    for (auto _ : state) {
        if (WriteML(1) != 0) state.SkipWithError("conversion failed");
    }
    count_events(state, evs.size());
}
BENCHMARK(BM_WriteML_Bend)->Arg(62500)->Arg(250000)->Arg(1000000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
