// ReadML plus WriteML of a 60,000-event track: 25,000 notes (note-on and note-off each) and 10,000
// controllers, as one edit-and-write-back of a large track costs.
#include <benchmark/benchmark.h>

#include <vector>

#include "dos/heap.h"
#include "store/convert.h"
#include "store/editlist.h"
#include "store/song.h"
#include "store/trkbuf.h"
#include "store/trkio.h"

namespace {

std::vector<Event> busy_track() {
    std::vector<Event> evs;
    auto add = [&](uint32_t delta, uint8_t s, uint8_t d1, uint8_t d2) {
        Event ev{};
        ev.delta = delta;
        ev.status = s;
        ev.data1 = d1;
        ev.data2 = d2;
        evs.push_back(ev);
    };
    for (uint32_t i = 0; i < 25000; ++i) {
        uint8_t key = static_cast<uint8_t>(48 + i % 24);
        add(0, 0x90, key, 100);
        if (i % 5 < 2) add(0, 0xB0, 11, static_cast<uint8_t>(i & 0x7F));
        add(12, 0x80, key, 64);
    }
    Event eot{};
    eot.status = 0x2F;
    evs.push_back(eot);
    return evs;
}

void BM_ReadML_WriteML(benchmark::State& state) {
    zkt_store_reset(HEAP_DEFAULT_CAPACITY);
    std::vector<Event> evs = busy_track();
    song.ntrks = 1;
    trk_rewind(1);
    count_only = 1;
    for (const Event& ev : evs)
        trk_put_event(1, &ev);
    zkt_trkbuf_alloc(1, trk_cursor[1].wr_count);
    trk_rewind(1);
    for (const Event& ev : evs)
        trk_put_event(1, &ev);
    for (auto _ : state) {
        if (ReadML(1) != 0 || WriteML(1) != 0) state.SkipWithError("conversion failed");
    }
    state.counters["events"] = static_cast<double>(evs.size());
}
BENCHMARK(BM_ReadML_WriteML)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
