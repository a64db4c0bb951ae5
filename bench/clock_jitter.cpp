// Clock jitter probe: installs the play clock, runs it in real time and reports how late each run of
// the handler came against its ideal time (start + n x period), and the drift over the whole run.
//
//   bench_clock_jitter [seconds]                    the clock alone (default 30 s)
//   bench_clock_jitter --song <file.mid> [<out.wav>] plays the song with the real player on the
//                                                   headless screen, rendering it through the built-in
//                                                   synth into out.wav (no WAV: interface type 0), and
//                                                   also reports the CPU time the process used
//
// The timer thread asks for SCHED_FIFO and falls back silently; the policy it got is printed.

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "dos/heap.h"
#include "midi/clock.h"
#include "midi/midi.h"
#include "midi/platform/timer.h"
#include "midi/platform/wire.h"
#include "player/seq.h"
#include "screen/platform/headless.h"
#include "smf/smf.h"
#include "store/song.h"
#include "store/store.h"

namespace {

constexpr size_t MAX_RUNS = 1 << 20;

std::vector<int64_t> late_ns(MAX_RUNS);
std::vector<int64_t> at_ns(MAX_RUNS); // when the probe saw the run (just after the handler)
std::atomic<size_t> count{0};
std::atomic<int> policy{-1};

int64_t mono_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void probe(int64_t late) {
    size_t i = count.load(std::memory_order_relaxed);
    if (i == 0) {
        sched_param sp;
        int pol;
        pthread_getschedparam(pthread_self(), &pol, &sp);
        policy.store(pol);
    }
    if (i >= MAX_RUNS) return;
    late_ns[i] = late;
    at_ns[i] = mono_ns();
    count.store(i + 1, std::memory_order_release);
}

double us(int64_t ns) {
    return static_cast<double>(ns) / 1000.0;
}

} // namespace

double cpu_seconds() {
    rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// The clock alone, running at 120 BPM over division 480 with nothing to send.
void run_clock(int seconds) {
    midi_open(1, 0);
    clk_timer(1);
    clk_set_division(480);
    clk_set_tempo(120);
    clk_start_at(0, 480);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    clk_stop();
    clk_timer(0);
}

// A whole song through the player, as the P command plays it.
bool run_song(const char* song_path, const char* wav_path) {
    hl_reset();
    store_reset(HEAP_DEFAULT_CAPACITY);
    if (smf_load(song_path) != 0) {
        std::printf("clock_jitter: cannot load %s\n", song_path);
        return false;
    }
    wire_set_options(wav_path, nullptr);
    int16_t type = wav_path ? 1 : 0;
    if (midi_open(1, type) != type) {
        std::printf("clock_jitter: the interface did not open\n");
        return false;
    }
    double cpu0 = cpu_seconds();
    int64_t t0 = mono_ns();
    seq_play_all();
    double wall = static_cast<double>(mono_ns() - t0) / 1e9;
    double cpu = cpu_seconds() - cpu0;
    midi_open(0, type);
    std::printf("song      %s: %.1f s played, process CPU %.2f s = %.1f %% of one core (%s)\n", song_path,
                wall, cpu, 100.0 * cpu / wall,
                wav_path ? "rendering through the built-in synth" : "no interface");
    return true;
}

int main(int argc, char** argv) {
    int seconds = 30;
    const char* song = nullptr;
    const char* wav = nullptr;
    if (argc > 2 && std::string(argv[1]) == "--song") {
        song = argv[2];
        wav = argc > 3 ? argv[3] : nullptr;
    } else if (argc > 1) {
        seconds = std::atoi(argv[1]);
        if (seconds <= 0) seconds = 30;
    }

    timer_set_probe(probe);
    int64_t begin = mono_ns();
    if (song) {
        if (!run_song(song, wav)) return 1;
    } else {
        run_clock(seconds);
    }
    int64_t end = mono_ns();
    timer_set_probe(nullptr);
    size_t n = std::min(count.load(std::memory_order_acquire), MAX_RUNS);
    if (n < 2) {
        std::printf("clock_jitter: the handler ran %zu times\n", n);
        return 1;
    }
    std::vector<int64_t> sorted(late_ns.begin(), late_ns.begin() + static_cast<long>(n));
    std::sort(sorted.begin(), sorted.end());
    int64_t period = static_cast<int64_t>(timer_period_ns());
    // Drift: how far the last run happened from where n - 1 nominal periods after the first run's
    // ideal time put it (it includes the handler's own time, as the probe runs after it).
    int64_t first_ideal = at_ns[0] - late_ns[0];
    int64_t span = at_ns[n - 1] - first_ideal;
    int64_t drift = span - static_cast<int64_t>(n - 1) * period;
    int64_t expected_runs = (end - begin) / period;
    const char* pol = policy == SCHED_FIFO ? "SCHED_FIFO" : policy == SCHED_OTHER ? "SCHED_OTHER" : "other";

    std::printf(
        "clock_jitter: %.1f s, period %.3f us, %zu runs (%lld periods of wall time), timer thread %s\n",
        static_cast<double>(end - begin) / 1e9, us(period), n, static_cast<long long>(expected_runs), pol);
    std::printf("lateness  p50 %.1f us  p99 %.1f us  max %.1f us\n", us(sorted[n / 2]),
                us(sorted[std::min(n - 1, n * 99 / 100)]), us(sorted[n - 1]));
    std::printf("drift     %.1f us after %.1f s (last run against first ideal time + (n - 1) periods)\n",
                us(drift), us(span) / 1e6);
    return 0;
}
