// A receiving sequencer client for the guest step: keeps every event that reaches its port in memory,
// as the bytes a MIDI cable would carry, and writes them out when it is told to stop.
//
//   zkt_alsa_receiver <client name> <out file> [synth | from:<client:port>] [timed]
//
// "synth" makes its port a SYNTHESIZER (else a plain application port); "from:" subscribes it to the
// output of another port (a VirMIDI device); "timed" has the sequencer stamp each event with the real
// time of the receiver's own queue as it arrives. Once its port exists it writes "<client>:<port>" to
// <out file>.addr. SIGTERM or SIGINT ends it: <out file> gets one line per event, its bytes in hex
// (after "@<ns> " when timed); and "lost N" when the sequencer dropped input (an input overrun).

#include <alsa/asoundlib.h>
#include <poll.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

volatile sig_atomic_t stop = 0;

void on_signal(int) { stop = 1; }

int fail(const char* what, int err) {
    std::fprintf(stderr, "zkt_alsa_receiver: %s: %s\n", what, snd_strerror(err));
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: zkt_alsa_receiver <client name> <out file> [synth | from:<client:port>]\n");
        return 2;
    }
    std::string mode = argc > 3 ? argv[3] : "";
    bool timed = mode == "timed" || (argc > 4 && std::string(argv[4]) == "timed");
    if (mode == "timed") mode.clear();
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
    snd_seq_close(seq);
    return 0;
}
