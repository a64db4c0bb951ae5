// A receiving sequencer client for the guest step: keeps every event that reaches its port in memory,
// as the bytes a MIDI cable would carry, and writes them out when it is told to stop.
//
//   zkt_alsa_receiver <client name> <out file> [synth | from:<client:port>] [timed [probed]]
//
// "synth" makes its port a SYNTHESIZER (else a plain application port); "from:" subscribes it to the
// output of another port (a VirMIDI device); "timed" has the sequencer stamp each event with the real
// time of the receiver's own queue as it arrives. Once its port exists it writes "<client>:<port>" to
// <out file>.addr. SIGTERM or SIGINT ends it: <out file> gets one line per event, its bytes in hex
// (after "@<ns> " when timed); and "lost N" when the sequencer dropped input (an input overrun).
// "probed" (with timed) has it watch the guest itself as well: a probe thread on each CPU, above every
// thread of zkt, wakes every millisecond, and each wake that came PROBE_LATE_NS or more late goes to
// <out file>.stalls as "<cpu> <queue ns of the wake's due time> <ns late>": while the CPU it runs on was
// held (the emulated guest's vCPU not running, or its kernel busy), nothing else ran there either.

#include <alsa/asoundlib.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

volatile sig_atomic_t stop = 0;

void on_signal(int) { stop = 1; }

constexpr long long PROBE_PERIOD_NS = 1000000;
constexpr long long PROBE_LATE_NS = 300000;
constexpr int PROBE_PRIORITY = 50; // zkt's threads ask for the lowest SCHED_FIFO priorities + 5..10
volatile sig_atomic_t probing = 1;

long long now_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

struct Stall {
    long long due, late;
};

// One CPU's probe: its late wakes, on CLOCK_MONOTONIC.
void probe(int cpu, std::vector<Stall>* stalls) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    pthread_setaffinity_np(pthread_self(), sizeof set, &set);
    sched_param sp{};
    sp.sched_priority = PROBE_PRIORITY;
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &sp);
    stalls->reserve(100000);
    long long due = now_ns() + PROBE_PERIOD_NS;
    while (probing) {
        timespec ts{static_cast<time_t>(due / 1000000000), static_cast<long>(due % 1000000000)};
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
        long long now = now_ns();
        if (now - due >= PROBE_LATE_NS && stalls->size() < stalls->capacity()) stalls->push_back({due, now - due});
        due = std::max(due + PROBE_PERIOD_NS, now + PROBE_PERIOD_NS / 2);
    }
}

// CLOCK_MONOTONIC at the queue's real time 0: the least of a few readings apart.
long long queue_origin(snd_seq_t* seq, int queue) {
    snd_seq_queue_status_t* st;
    snd_seq_queue_status_alloca(&st);
    long long least = 0;
    for (int i = 0; i < 10; ++i) {
        if (snd_seq_get_queue_status(seq, queue, st) < 0) break;
        long long now = now_ns();
        const snd_seq_real_time_t* rt = snd_seq_queue_status_get_real_time(st);
        long long origin = now - (static_cast<long long>(rt->tv_sec) * 1000000000 + rt->tv_nsec);
        if (i == 0 || origin < least) least = origin;
        usleep(500);
    }
    return least;
}

int fail(const char* what, int err) {
    std::fprintf(stderr, "zkt_alsa_receiver: %s: %s\n", what, snd_strerror(err));
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: zkt_alsa_receiver <client name> <out file> [synth | from:<client:port>] [timed [probed]]\n");
        return 2;
    }
    std::string mode;
    bool timed = false, probed = false;
    for (int i = 3; i < argc; ++i) {
        std::string word = argv[i];
        if (word == "timed") timed = true;
        else if (word == "probed") probed = true;
        else mode = word;
    }
    probed = probed && timed;
    std::signal(SIGTERM, on_signal);
    std::signal(SIGINT, on_signal);

    snd_seq_t* seq;
    int err = snd_seq_open(&seq, "default", timed ? SND_SEQ_OPEN_DUPLEX : SND_SEQ_OPEN_INPUT, SND_SEQ_NONBLOCK);
    if (err < 0) return fail("cannot open the sequencer", err);
    snd_seq_set_client_name(seq, argv[1]);
    unsigned type = SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION;
    if (mode == "synth") type |= SND_SEQ_PORT_TYPE_SYNTHESIZER;
    int queue = -1;
    if (timed) {
        if ((queue = snd_seq_alloc_queue(seq)) < 0) return fail("cannot allocate a queue", queue);
        if ((err = snd_seq_start_queue(seq, queue, nullptr)) < 0 || (err = snd_seq_drain_output(seq)) < 0)
            return fail("cannot start the queue", err);
    }
    long long origin = timed ? queue_origin(seq, queue) : 0;
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    if (probed) sched_getaffinity(0, sizeof cpus, &cpus);
    std::vector<std::vector<Stall>> stalls(CPU_SETSIZE);
    std::vector<std::thread> probes;
    for (int cpu = 0; probed && cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &cpus)) probes.emplace_back(probe, cpu, &stalls[static_cast<size_t>(cpu)]);
    snd_seq_port_info_t* pi;
    snd_seq_port_info_alloca(&pi);
    snd_seq_port_info_set_name(pi, "in");
    snd_seq_port_info_set_capability(pi, SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE);
    snd_seq_port_info_set_type(pi, type);
    if (timed) {
        snd_seq_port_info_set_timestamping(pi, 1);
        snd_seq_port_info_set_timestamp_real(pi, 1);
        snd_seq_port_info_set_timestamp_queue(pi, queue);
    }
    if ((err = snd_seq_create_port(seq, pi)) < 0) return fail("cannot create the port", err);
    int port = snd_seq_port_info_get_port(pi);
    if (mode.rfind("from:", 0) == 0) {
        snd_seq_addr_t src;
        if ((err = snd_seq_parse_address(seq, &src, mode.c_str() + 5)) < 0 ||
            (err = snd_seq_connect_from(seq, port, src.client, src.port)) < 0)
            return fail("cannot subscribe", err);
    }
    snd_midi_event_t* decoder;
    if ((err = snd_midi_event_new(1024, &decoder)) < 0) return fail("no decoder", err);
    snd_midi_event_no_status(decoder, 1);

    // Written whole before it is there: the caller waits for the name.
    std::string addr_path = std::string(argv[2]) + ".addr";
    std::string addr_temp = addr_path + ".tmp";
    FILE* a = std::fopen(addr_temp.c_str(), "w");
    if (!a) return fail("cannot write the address file", -errno);
    std::fprintf(a, "%d:%d\n", snd_seq_client_id(seq), port);
    if (std::fclose(a) != 0 || std::rename(addr_temp.c_str(), addr_path.c_str()) != 0)
        return fail("cannot write the address file", -errno);

    std::vector<std::vector<unsigned char>> events;
    std::vector<long long> stamps;
    long lost = 0;
    int nfds = snd_seq_poll_descriptors_count(seq, POLLIN);
    std::vector<pollfd> fds(static_cast<size_t>(nfds));
    while (!stop) {
        snd_seq_poll_descriptors(seq, fds.data(), static_cast<unsigned>(nfds), POLLIN);
        poll(fds.data(), fds.size(), 200);
        for (;;) {
            snd_seq_event_t* ev = nullptr;
            int r = snd_seq_event_input(seq, &ev);
            if (r == -ENOSPC) {
                ++lost;
                continue;
            }
            if (r < 0 || !ev) break;
            if (ev->type >= SND_SEQ_EVENT_CLIENT_START && ev->type <= SND_SEQ_EVENT_PORT_UNSUBSCRIBED)
                continue;
            unsigned char buf[1024];
            long n = snd_midi_event_decode(decoder, buf, sizeof buf, ev);
            if (n <= 0) continue;
            events.emplace_back(buf, buf + n);
            stamps.push_back(static_cast<long long>(ev->time.time.tv_sec) * 1000000000 + ev->time.time.tv_nsec);
        }
    }

    FILE* out = std::fopen(argv[2], "w");
    if (!out) return fail("cannot write the out file", -errno);
    for (size_t k = 0; k < events.size(); ++k) {
        const auto& e = events[k];
        if (timed) std::fprintf(out, "@%lld ", stamps[k]);
        for (size_t i = 0; i < e.size(); ++i)
            std::fprintf(out, i ? " %02X" : "%02X", e[i]);
        std::fputc('\n', out);
    }
    if (lost) std::fprintf(out, "lost %ld\n", lost);
    std::fclose(out);
    probing = 0;
    for (auto& t : probes)
        t.join();
    if (probed) {
        FILE* st = std::fopen((std::string(argv[2]) + ".stalls").c_str(), "w");
        if (!st) return fail("cannot write the stalls file", -errno);
        for (size_t cpu = 0; cpu < stalls.size(); ++cpu)
            for (const Stall& x : stalls[cpu])
                std::fprintf(st, "%zu %lld %lld\n", cpu, x.due - origin, x.late);
        std::fclose(st);
    }
    snd_seq_close(seq);
    return 0;
}
