// The sequencer source of the MIDI input: client "zkt in" with the port "zkt in", subscribed from every
// hardware and VirMIDI port that sends (following those that come and go), or from the /N port alone.
// The kernel stamps each event with the time of its arrival on zkt's own queue.

#include <poll.h>

#include <cerrno>
#include <ctime>
#include <vector>

#include "midi/midiin.h"
#include "midi/platform/asound.h"
#include "midi/platform/input.h"
#include "midi/platform/timer.h"
#include "midi/platform/wire_sink.h"

namespace {

constexpr int64_t NS = 1000000000;
// Events the kernel holds for zkt before the reader takes them: a burst of a whole chord's worth of
// controllers and a long SysEx in pieces.
constexpr size_t INPUT_POOL = 2000;
// Ports of these kernel clients send nothing of a player's: they echo what others send.
constexpr const char* THROUGH_CLIENT = "Midi Through";

struct SeqIn {
    snd_seq_t* seq = nullptr;
    int port = -1;
    int announce_port = -1;
    int queue = -1;
    int64_t queue_origin = 0; // CLOCK_MONOTONIC ns at the queue's real time 0
    snd_midi_event_t* decoder = nullptr;
    bool automatic = true;  // no /N: every hardware and VirMIDI port
    snd_seq_addr_t named{}; // /N: the port, found again by its client's name when it comes back
    std::string named_client;
    std::vector<uint8_t> bytes; // the decoder's output
};
SeqIn s;

constexpr unsigned READABLE = SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ;

std::string client_name(int client) {
    AsoundRecord<snd_seq_client_info_t> ci(asound().snd_seq_client_info_sizeof);
    if (asound().snd_seq_get_any_client_info(s.seq, client, ci) < 0) return "";
    return asound().snd_seq_client_info_get_name(ci);
}

std::string address_text(const snd_seq_addr_t& a) {
    return std::to_string(a.client) + ":" + std::to_string(a.port);
}

// A port a keyboard plays into: one of a kernel client (a card's MIDI port, a VirMIDI port) that sends
// MIDI, other than Midi Through's.
bool plays_in(int client, int port) {
    AsoundRecord<snd_seq_client_info_t> ci(asound().snd_seq_client_info_sizeof);
    AsoundRecord<snd_seq_port_info_t> pi(asound().snd_seq_port_info_sizeof);
    if (client == SND_SEQ_CLIENT_SYSTEM || asound().snd_seq_get_any_client_info(s.seq, client, ci) < 0 ||
        asound().snd_seq_client_info_get_type(ci) != SND_SEQ_KERNEL_CLIENT ||
        std::string(asound().snd_seq_client_info_get_name(ci)) == THROUGH_CLIENT ||
        asound().snd_seq_get_any_port_info(s.seq, client, port, pi) < 0)
        return false;
    unsigned caps = asound().snd_seq_port_info_get_capability(pi);
    return (caps & READABLE) == READABLE && !(caps & SND_SEQ_PORT_CAP_NO_EXPORT) &&
           (asound().snd_seq_port_info_get_type(pi) & SND_SEQ_PORT_TYPE_MIDI_GENERIC);
}

void subscribe_all() {
    AsoundRecord<snd_seq_client_info_t> ci(asound().snd_seq_client_info_sizeof);
    AsoundRecord<snd_seq_port_info_t> pi(asound().snd_seq_port_info_sizeof);
    asound().snd_seq_client_info_set_client(ci, -1);
    while (asound().snd_seq_query_next_client(s.seq, ci) >= 0) {
        int client = asound().snd_seq_client_info_get_client(ci);
        asound().snd_seq_port_info_set_client(pi, client);
        asound().snd_seq_port_info_set_port(pi, -1);
        while (asound().snd_seq_query_next_port(s.seq, pi) >= 0) {
            int port = asound().snd_seq_port_info_get_port(pi);
            if (plays_in(client, port)) asound().snd_seq_connect_from(s.seq, s.port, client, port);
        }
    }
}

// Tells the core where the input is connected from: the first port's client name, and how many more.
void tell_source() {
    AsoundRecord<snd_seq_query_subscribe_t> qs(asound().snd_seq_query_subscribe_sizeof);
    snd_seq_addr_t self{static_cast<unsigned char>(asound().snd_seq_client_id(s.seq)),
                        static_cast<unsigned char>(s.port)};
    asound().snd_seq_query_subscribe_set_root(qs, &self);
    asound().snd_seq_query_subscribe_set_type(qs, SND_SEQ_QUERY_SUBS_WRITE);
    asound().snd_seq_query_subscribe_set_index(qs, 0);
    int count = 0;
    snd_seq_addr_t first{};
    while (asound().snd_seq_query_port_subscribers(s.seq, qs) >= 0) {
        if (count++ == 0) first = *asound().snd_seq_query_subscribe_get_addr(qs);
        asound().snd_seq_query_subscribe_set_index(qs, asound().snd_seq_query_subscribe_get_index(qs) + 1);
    }
    std::string text;
    if (count > 0) text = client_name(first.client) + " (" + address_text(first) + ")";
    if (count > 1) text += " and " + std::to_string(count - 1) + " more";
    input_set_source(text);
}

// A port that came: subscribed when it is one a keyboard plays into, or the /N port come back.
void port_started(const snd_seq_addr_t& a) {
    if (s.automatic ? plays_in(a.client, a.port)
                    : a.port == s.named.port && client_name(a.client) == s.named_client)
        asound().snd_seq_connect_from(s.seq, s.port, a.client, a.port);
}

void take_announce(const snd_seq_event_t* ev) {
    switch (ev->type) {
    case SND_SEQ_EVENT_PORT_START:
        port_started(ev->data.addr);
        break;
    case SND_SEQ_EVENT_PORT_EXIT:
    case SND_SEQ_EVENT_CLIENT_EXIT:
    case SND_SEQ_EVENT_PORT_SUBSCRIBED:
    case SND_SEQ_EVENT_PORT_UNSUBSCRIBED:
        break;
    default:
        return;
    }
    tell_source();
}

// The arrival time the kernel stamped on zkt's queue, in the timer's base; the time of reading when
// the event carries none.
uint64_t arrival_ns(const snd_seq_event_t* ev) {
    if (timer_is_virtual() || ev->queue != s.queue ||
        (ev->flags & SND_SEQ_TIME_STAMP_MASK) != SND_SEQ_TIME_STAMP_REAL)
        return timer_now_ns();
    int64_t mono = s.queue_origin + static_cast<int64_t>(ev->time.time.tv_sec) * NS + ev->time.time.tv_nsec;
    int64_t t = mono - timer_mono_ns(0);
    return t > 0 ? static_cast<uint64_t>(t) : 0;
}

// An event from a port: back to its bytes, which go through the parser as every source's do.
void take_midi(const snd_seq_event_t* ev) {
    size_t room = 16;
    if (snd_seq_ev_is_variable(ev)) room += ev->data.ext.len;
    if (s.bytes.size() < room) s.bytes.resize(room);
    asound().snd_midi_event_reset_decode(s.decoder);
    long n = asound().snd_midi_event_decode(s.decoder, s.bytes.data(), static_cast<long>(s.bytes.size()), ev);
    if (n <= 0) return;
    int source = ev->source.client << 8 | ev->source.port;
    midiin_feed(source, s.bytes.data(), static_cast<size_t>(n), arrival_ns(ev));
}

void take_events() {
    for (;;) {
        snd_seq_event_t* ev = nullptr;
        int r = asound().snd_seq_event_input(s.seq, &ev);
        if (r == -ENOSPC) continue; // overrun: the kernel emptied the input, read on
        if (r < 0 || !ev) return;
        if (ev->source.client == SND_SEQ_CLIENT_SYSTEM)
            take_announce(ev);
        else
            take_midi(ev);
    }
}

int descriptors(pollfd* fds, int room) {
    return asound().snd_seq_poll_descriptors(s.seq, fds, static_cast<unsigned>(room), POLLIN);
}

constexpr InputSource SOURCE = {descriptors, take_events};

// zkt's queue for the arrival stamps, started now, and where its real time 0 lies on CLOCK_MONOTONIC.
int start_queue() {
    s.queue = asound().snd_seq_alloc_named_queue(s.seq, "zkt in");
    if (s.queue < 0) return s.queue;
    int err = asound().snd_seq_control_queue(s.seq, s.queue, SND_SEQ_EVENT_START, 0, nullptr);
    if (err >= 0) err = asound().snd_seq_drain_output(s.seq);
    if (err < 0) return err;
    return alsa_queue_origin(s.seq, s.queue, &s.queue_origin);
}

// The input port, stamping what arrives with the queue's real time.
int create_port() {
    AsoundRecord<snd_seq_port_info_t> pi(asound().snd_seq_port_info_sizeof);
    asound().snd_seq_port_info_set_name(pi, "zkt in");
    asound().snd_seq_port_info_set_capability(pi, SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE);
    asound().snd_seq_port_info_set_type(pi, SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    asound().snd_seq_port_info_set_timestamping(pi, 1);
    asound().snd_seq_port_info_set_timestamp_real(pi, 1);
    asound().snd_seq_port_info_set_timestamp_queue(pi, s.queue);
    int err = asound().snd_seq_create_port(s.seq, pi);
    return err < 0 ? err : asound().snd_seq_port_info_get_port(pi);
}

bool fail(std::string* error, const std::string& why) {
    *error = why;
    input_seq_close();
    return false;
}

// The /N port: subscribed now; its client's name finds it again when it comes back.
bool subscribe_named(const std::string& port, std::string* error) {
    int err = asound().snd_seq_parse_address(s.seq, &s.named, port.c_str());
    if (err >= 0) err = asound().snd_seq_connect_from(s.seq, s.port, s.named.client, s.named.port);
    if (err < 0) return fail(error, alsa_error("MIDI in: cannot connect from " + port, err));
    s.named_client = client_name(s.named.client);
    return true;
}

} // namespace

bool input_seq_open(const std::string& port, std::string* error) {
    if (!alsa_open_client(&s.seq, "zkt in", "MIDI in: no ALSA sequencer", error)) return false;
    asound().snd_seq_set_client_pool_input(s.seq, INPUT_POOL);
    int err;
    if ((err = start_queue()) < 0) return fail(error, alsa_error("MIDI in: cannot start an ALSA queue", err));
    if ((s.port = create_port()) < 0)
        return fail(error, alsa_error("MIDI in: cannot create the ALSA port", s.port));
    // Without it the input still works; it only cannot follow ports that come and go.
    s.announce_port = alsa_announce_port(s.seq, "zkt in announce");
    if ((err = asound().snd_midi_event_new(16, &s.decoder)) < 0) {
        s.decoder = nullptr;
        return fail(error, alsa_error("MIDI in: no MIDI event decoder", err));
    }
    asound().snd_midi_event_no_status(s.decoder,
                                      1); // every message whole: the parser needs no running status
    s.automatic = port.empty();
    if (s.automatic)
        subscribe_all();
    else if (!subscribe_named(port, error))
        return false;
    tell_source();
    return input_reader_start(SOURCE, error) || fail(error, *error);
}

void input_seq_close() {
    input_reader_stop();
    if (s.decoder) asound().snd_midi_event_free(s.decoder);
    if (s.seq && s.queue >= 0) asound().snd_seq_free_queue(s.seq, s.queue);
    if (s.seq) asound().snd_seq_close(s.seq);
    s.decoder = nullptr;
    s.seq = nullptr;
    s.port = s.announce_port = s.queue = -1;
    s.bytes.clear();
}
