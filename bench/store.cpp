// Track reader and writer throughput over a 1 MiB track, and the cost of replacing the first of 20
// blocks in a nearly full 30 MB arena (one compaction of every later block plus the append).
#include <benchmark/benchmark.h>

#include <vector>

#include "dos/heap.h"
#include "store/store.h"
#include "store/trkbuf.h"
#include "store/trkio.h"

namespace {

constexpr uint32_t TRACK_BYTES = 1u << 20;

// Notes, controllers and program changes under running status, as a played track has them.
std::vector<Event> typical_events(uint32_t count) {
    std::vector<Event> evs;
    for (uint32_t i = 0; i < count; ++i) {
        Event ev{};
        ev.delta = (i % 3) ? 0 : 24 + i % 200;
        switch (i % 8) {
        case 6:
            ev.status = 0xB0, ev.data1 = 7, ev.data2 = static_cast<uint8_t>(i & 0x7F);
            break;
        case 7:
            ev.status = 0xC0, ev.data1 = static_cast<uint8_t>(i & 0x7F), ev.data2 = EV_NO_DATA;
            break;
        default:
            ev.status = 0x90, ev.data1 = static_cast<uint8_t>(36 + i % 48), ev.data2 = (i & 1) ? 0 : 100;
        }
        evs.push_back(ev);
    }
    Event eot{};
    eot.status = 0x2F;
    evs.push_back(eot);
    return evs;
}

void put_all(uint16_t trk, const std::vector<Event>& evs) {
    for (const Event& ev : evs)
        trk_put_event(trk, &ev);
}

uint32_t counted_size(const std::vector<Event>& evs) {
    trk_rewind_counting(1);
    put_all(1, evs);
    return trk_cursor(1).wr_count;
}

// Events of a track of TRACK_BYTES, stored as track 1.
std::vector<Event> make_track() {
    store_reset(HEAP_DEFAULT_CAPACITY);
    trkbuf_insert_track(1);
    uint32_t sample = counted_size(typical_events(10000));
    std::vector<Event> evs = typical_events(static_cast<uint32_t>(uint64_t{TRACK_BYTES} * 10000 / sample));
    trkbuf_alloc(1, counted_size(evs));
    trk_rewind(1);
    put_all(1, evs);
    return evs;
}

void BM_trk_get_event(benchmark::State& state) {
    std::vector<Event> evs = make_track();
    size_t n = 0;
    for (auto _ : state) {
        trk_rewind(1);
        Event ev{};
        while (trk_get_event(1, &ev) == 0)
            ++n;
        ++n;
        benchmark::DoNotOptimize(ev);
    }
    state.SetItemsProcessed(static_cast<int64_t>(n));
    state.counters["track_bytes"] = trkbuf_getlen(1);
}
BENCHMARK(BM_trk_get_event);

void BM_trk_put_event(benchmark::State& state) {
    std::vector<Event> evs = make_track();
    for (auto _ : state) {
        trk_rewind(1);
        put_all(1, evs);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * evs.size()));
}
BENCHMARK(BM_trk_put_event);

// 30 MB arena (58 % of the heap) holding 20 blocks and only a little free space at its end.
void BM_replace_first_of_20(benchmark::State& state) {
    store_reset(static_cast<uint32_t>(30'000'000ull * 100 / 58));
    uint32_t block = (trkbuf_arena_size() - 64 * 1024) / 20 - TRKBUF_HDR;
    for (uint16_t t = 1; t <= 20; ++t) {
        trkbuf_insert_track(t);
        trkbuf_alloc(t, block);
    }
    uint16_t first = 1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(trkbuf_alloc(first, block));
        first = static_cast<uint16_t>(first % 20 + 1); // the replaced block went last
    }
    state.counters["arena_MB"] = trkbuf_arena_size() / 1e6;
    state.counters["free_bytes"] = free_bytes;
}
BENCHMARK(BM_replace_first_of_20)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
