// Load and save speed of songs in memory and in files, in bytes per second:
//   a 5 MB format-1 song (16 tracks) loaded and saved, a 1 MB format-0 song split on loading.
//   build-bench/bench_smf --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "dos/heap.h"
#include "screen/platform/headless.h"
#include "smf/smf.h"
#include "store/store.h"

#include "songs.h"

namespace {

// Built on the first call and kept for the whole run, so the benchmarks that use it share the same
// bytes. Callers fetch it before their timed loop, which keeps the cost of making the song out of
// the figures. The size asked for is 5u << 20 = 5,242,880 bytes.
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
    store_reset(HEAP_DEFAULT_CAPACITY);
}

// The store is reset once, before the loop: from the second iteration on, each load meets a store
// that already holds the song from the load before.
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
    // Sized after the load, because smf_save_size() takes no argument and goes by the song in the
    // store. One buffer serves every iteration, so its allocation is not timed.
    Bytes out(smf_save_size());
    for (auto _ : state) {
        uint32_t len;
        if (smf_save_mem(out.data(), static_cast<uint32_t>(out.size()), &len) != SMF_OK)
            state.SkipWithError("save failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * out.size()));
}

std::string temp_path(const char* name) {
    return std::string("/tmp/zkt_bench_") + name + ".mid";
}

void load_file(benchmark::State& state, const Bytes& f, const char* name) {
    set_up();
    std::string path = temp_path(name);
    // Written and closed before the timed loop: fclose flushes what stdio still buffers, so that
    // smf_load finds the whole file.
    std::FILE* fp = std::fopen(path.c_str(), "wb");
    std::fwrite(f.data(), 1, f.size(), fp);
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

// Each iteration saves to the same path, and the file is removed only after the loop.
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

// The library may call a function several times while it settles the iteration count, so each call
// does its own set-up and does not rely on the order of registration.
BENCHMARK(BM_LoadFormat1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveFormat1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadFormat0Split)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadFormat1File)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveFormat1File)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadFormat0SplitFile)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
