// Loading song files against the floor of reading them: read(2) of the whole file into memory and a
// memcpy of it to where the tracks would go. Format-1 files of 1, 5 and 20 MB (a conductor track and 15
// tracks of notes), a format-0 file of 5 MB (split into 16 channel tracks while it loads). Files go to a
// folder of their own under /tmp.
//   build/bench_load --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true
// With --peak-rss=KIND (f1_1, f1_5, f1_20, f0_5, and the same with floor_ in front) the program instead
// makes that file, loads it once (or reads it as the floor does) and prints its peak resident set in KiB:
// each figure comes from a process of its own.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dos/heap.h"
#include "screen/screen.h"
#include "smf/smf.h"
#include "store/store.h"

#include "songs.h"

namespace {

struct Kind {
    const char* name;
    uint16_t format, ntrks;
    size_t megabytes;
};

constexpr Kind kinds[] = {{"f1_1", 1, 16, 1}, {"f1_5", 1, 16, 5}, {"f1_20", 1, 16, 20}, {"f0_5", 0, 1, 5}};

std::string folder() {
    static std::string dir = [] {
        char t[] = "/tmp/zkt_bench_load_XXXXXX";
        return std::string(mkdtemp(t)) + "/";
    }();
    return dir;
}

// Writes the kind's file once; returns its path.
std::string file_of(const Kind& k) {
    std::string path = folder() + k.name + ".mid";
    struct stat st {};
    if (stat(path.c_str(), &st) == 0) return path;
    Bytes f = song_file(k.format, k.ntrks, k.megabytes << 20, true);
    std::FILE* fp = std::fopen(path.c_str(), "wb");
    if (!fp || std::fwrite(f.data(), 1, f.size(), fp) != f.size() || std::fclose(fp) != 0) std::abort();
    return path;
}

void set_up() {
    scr_headless(); // the loader's lines go to the screen model, not to the terminal
    store_reset(HEAP_DEFAULT_CAPACITY);
}

int load(const std::string& path) {
    return smf_load(path.c_str());
}

// The floor: the whole file read with read(2) into buf, then copied to store, as a loader that did
// nothing else would.
bool read_floor(const std::string& path, Bytes& buf, Bytes& store) {
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return false;
    struct stat st {};
    fstat(fd, &st);
    size_t size = static_cast<size_t>(st.st_size);
    if (buf.size() < size) buf.resize(size);
    if (store.size() < size) store.resize(size);
    size_t got = 0;
    while (got < size) {
        ssize_t n = read(fd, buf.data() + got, size - got);
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    close(fd);
    std::memcpy(store.data(), buf.data(), got);
    benchmark::DoNotOptimize(store.data());
    return got == size;
}

off_t size_of(const std::string& path) {
    struct stat st {};
    stat(path.c_str(), &st);
    return st.st_size;
}

void BM_Load(benchmark::State& state, const Kind* k) {
    set_up();
    std::string path = file_of(*k);
    for (auto _ : state)
        if (load(path) != SMF_OK) state.SkipWithError("load failed");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size_of(path));
}

void BM_ReadFloor(benchmark::State& state, const Kind* k) {
    std::string path = file_of(*k);
    Bytes buf, store;
    for (auto _ : state)
        if (!read_floor(path, buf, store)) state.SkipWithError("read failed");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size_of(path));
}

// Peak resident set of this program, in KiB: VmHWM, which starts anew at exec (getrusage's maxrss
// would carry the peak of the process that started this one).
long peak_kib() {
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return -1;
    char line[256];
    long kib = -1;
    while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1) break;
    std::fclose(f);
    return kib;
}

// One load, or one floor read, of the named kind in this process; prints the peak RSS.
int peak_rss(const char* arg) {
    bool floor = std::strncmp(arg, "floor_", 6) == 0;
    const char* name = floor ? arg + 6 : arg;
    for (const Kind& k : kinds) {
        if (std::strcmp(k.name, name) != 0) continue;
        // The file is made by a child, whose memory is not this process's; both use one folder.
        folder();
        pid_t child = fork();
        if (child == 0) {
            file_of(k);
            _exit(0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        std::string path = file_of(k);
        long before = peak_kib();
        bool ok;
        if (floor) {
            Bytes buf, store;
            ok = read_floor(path, buf, store);
        } else {
            set_up();
            ok = load(path) == SMF_OK;
        }
        std::printf("%s peak_rss_kib=%ld before_kib=%ld\n", arg, peak_kib(), before);
        std::remove(path.c_str());
        rmdir(folder().c_str());
        return ok ? 0 : 1;
    }
    std::fprintf(stderr, "unknown kind %s\n", name);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; i++)
        if (std::strncmp(argv[i], "--peak-rss=", 11) == 0) return peak_rss(argv[i] + 11);
    for (const Kind& k : kinds) {
        benchmark::RegisterBenchmark((std::string("BM_Load/") + k.name).c_str(), BM_Load, &k)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("BM_ReadFloor/") + k.name).c_str(), BM_ReadFloor, &k)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const Kind& k : kinds)
        std::remove((folder() + k.name + ".mid").c_str());
    rmdir(folder().c_str());
    return 0;
}
