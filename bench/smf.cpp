// Load and save speed of songs in memory and in files, in bytes per second:
//   a 5 MB format-1 song (16 tracks) loaded and saved, a 1 MB format-0 song split on loading.
//   build-bench/bench_smf --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "dos/heap.h"
#include "screen/platform/headless.h"
#include "smf/smf.h"
#include "store/song.h"
#include "store/store.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Most significant byte first, as MIDI files store numbers: 0x00500000 goes out as 00 50 00 00.
void put32(Bytes& b, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8)
        b.push_back(static_cast<uint8_t>(v >> s));
}

// The length field is taken from body, so the body must be complete, its end-of-track event
// included, before it is wrapped.
void put_chunk(Bytes& b, const char* id, const Bytes& body) {
    b.insert(b.end(), id, id + 4);
    put32(b, static_cast<uint32_t>(body.size()));
    b.insert(b.end(), body.begin(), body.end());
}

// Notes on channel ch with running status, a controller now and then, about size bytes, then the end.
Bytes track_body(uint8_t ch, size_t size, bool several_channels) {
    Bytes t;
    uint32_t i = 0;
    // Each pass adds 4 bytes, or 8 with a controller, and the end adds 4 more. For a size of
    // 327,680 the track therefore comes to 327,680 or 327,684 bytes.
    while (t.size() + 4 < size) {
        // The channel moves on after every seven notes and wraps after 16: from ch 0, notes 0 to 6
        // are on channel 0, 7 to 13 on channel 1, and note 112 is back on 0.
        uint8_t c = several_channels ? static_cast<uint8_t>((ch + i / 7) & 0x0F) : ch;
        // Three notes share each time, 24 ticks after the last three; every fifth has velocity 0,
        // which MIDI reads as a note-off.
        t.insert(t.end(), {static_cast<uint8_t>(i % 3 ? 0x00 : 0x18), static_cast<uint8_t>(0x90 | c),
                           static_cast<uint8_t>(36 + i % 48), static_cast<uint8_t>(i % 5 ? 100 : 0)});
        if (i % 64 == 0)
            t.insert(t.end(), {0x00, static_cast<uint8_t>(0xB0 | c), 0x0B, static_cast<uint8_t>(i & 0x7F)});
        i++;
    }
    t.insert(t.end(), {0x00, 0xFF, 0x2F, 0x00});
    return t;
}

// total is shared evenly among the tracks. The track index becomes the channel, so format 1 takes
// at most 16 tracks: a larger index would spill into the status bits.
Bytes song_file(uint16_t format, uint16_t ntrks, size_t total) {
    Bytes f;
    // The last two bytes are the division, 0x01E0 = 480 ticks per quarter note.
    put_chunk(f, "MThd", {0, static_cast<uint8_t>(format), 0, static_cast<uint8_t>(ntrks), 0x01, 0xE0});
    for (uint16_t t = 0; t < ntrks; t++)
        put_chunk(f, "MTrk", track_body(static_cast<uint8_t>(t), total / ntrks, format == 0));
    return f;
}

// Built on the first call and kept, so repeated runs of a benchmark share one copy and generation
// stays outside the timed loops.
const Bytes& format1() {
    static const Bytes f = song_file(1, 16, 5u << 20);
    return f;
}

const Bytes& format0() {
    static const Bytes f = song_file(0, 1, 1u << 20);
    return f;
}

void set_up() {
    hl_reset(); // the loader's lines go to the screen model, not to the terminal
    zkt_store_reset(HEAP_DEFAULT_CAPACITY);
}

// The store is reset once only; each later iteration loads over the song the previous one left.
void load_mem(benchmark::State& state, const Bytes& f) {
    set_up();
    for (auto _ : state)
        if (smf_load_mem(f.data(), static_cast<uint32_t>(f.size())) != SMF_OK)
            state.SkipWithError("load failed");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.size()));
}

void BM_LoadFormat1(benchmark::State& state) {
    load_mem(state, format1());
}
void BM_LoadFormat0Split(benchmark::State& state) {
    load_mem(state, format0());
}

void BM_SaveFormat1(benchmark::State& state) {
    set_up();
    const Bytes& f = format1();
    smf_load_mem(f.data(), static_cast<uint32_t>(f.size()));
    // Sized once before the loop, so the allocation is not timed.
    Bytes out(smf_save_size());
    for (auto _ : state) {
        uint32_t len;
        if (smf_save_mem(out.data(), static_cast<uint32_t>(out.size()), &len) != SMF_OK)
            state.SkipWithError("save failed");
    }
    // The rate counts bytes written, not the size of the file loaded.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * out.size()));
}

std::string temp_path(const char* name) {
    return std::string("/tmp/zkt_bench_") + name + ".mid";
}

void load_file(benchmark::State& state, const Bytes& f, const char* name) {
    set_up();
    std::string path = temp_path(name);
    std::FILE* fp = std::fopen(path.c_str(), "wb");
    std::fwrite(f.data(), 1, f.size(), fp);
    // Closing flushes the buffered bytes, so the loads below find the whole file.
    std::fclose(fp);
    for (auto _ : state)
        if (smf_load(path.c_str()) != SMF_OK) state.SkipWithError("load failed");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.size()));
    std::remove(path.c_str());
}

void BM_LoadFormat1File(benchmark::State& state) {
    load_file(state, format1(), "load1");
}
void BM_LoadFormat0SplitFile(benchmark::State& state) {
    load_file(state, format0(), "load0");
}

void BM_SaveFormat1File(benchmark::State& state) {
    set_up();
    const Bytes& f = format1();
    smf_load_mem(f.data(), static_cast<uint32_t>(f.size()));
    std::string path = temp_path("save1");
    for (auto _ : state)
        if (smf_save(path.c_str()) != SMF_OK) state.SkipWithError("save failed");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * smf_save_size()));
    std::remove(path.c_str());
}

BENCHMARK(BM_LoadFormat1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveFormat1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadFormat0Split)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadFormat1File)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveFormat1File)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadFormat0SplitFile)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
