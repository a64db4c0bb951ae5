// The floor of a play's CPU cost: a program that only sleeps to each event's time and sends it (one
// byte to /dev/null), as an ideal player would. bench/timing.sh runs it beside zkt on the same song.
//
//   bench_sleeper <times file> <seconds>
//
// <times file>: one time in seconds per line (the song's events and timing clocks, in order); the
// list repeats until <seconds> have passed. Prints the CPU seconds used and the wake-ups.

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_sleeper <times file> <seconds>\n");
        return 2;
    }
    std::vector<double> times;
    FILE* f = std::fopen(argv[1], "r");
    if (!f) return 1;
    for (double t; std::fscanf(f, "%lf", &t) == 1;)
        times.push_back(t);
    std::fclose(f);
    if (times.empty()) return 1;
    const double seconds = std::atof(argv[2]);
    const double length = times.back() + 0.5;
    int out = open("/dev/null", O_WRONLY);
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    long wakes = 0;
    for (double base = 0; base < seconds; base += length) {
        for (double t : times) {
            double at = base + t;
            if (at >= seconds) break;
            long long ns = static_cast<long long>(start.tv_sec) * 1000000000LL + start.tv_nsec +
                           static_cast<long long>(at * 1e9);
            timespec ts{static_cast<time_t>(ns / 1000000000LL), static_cast<long>(ns % 1000000000LL)};
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
            }
            ++wakes;
            char b = 0;
            if (write(out, &b, 1) != 1) return 1;
        }
    }
    rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    double cpu = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                 static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
    std::printf("sleeper: %.3f s CPU over %.1f s: %.3f %% of one core, %.1f wake-ups a second\n", cpu, seconds,
                100 * cpu / seconds, static_cast<double>(wakes) / seconds);
    return 0;
}
