// The ALSA sequencer sink (serial types): client "zkt" with one output port, connected to /P or to a
// port the wire chooses; a destination that goes away is noticed and connected again when a port of
// its client name comes back.

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include "midi/platform/asound.h"
#include "midi/platform/wire_notice.h"
#include "midi/platform/wire_sink.h"

namespace {

// After a loss, the next events get one try each until one goes through.
constexpr auto SEND_RETRY_WAIT = std::chrono::milliseconds(2);
// Events the kernel holds for zkt's queue: far more than one latency of a dense song.
constexpr size_t OUTPUT_POOL = 2000;

// Destinations a port may connect to, the first of each kind.
struct Destinations {
    bool synth = false, hardware = false, user = false;
    snd_seq_addr_t synth_at{}, hardware_at{}, user_at{};
};

struct Seq {
    snd_seq_t* seq = nullptr;
    int port = -1;
    int queue = -1;            // zkt's own queue, running while the sink is open
    int64_t queue_origin = 0;  // CLOCK_MONOTONIC ns at the queue's real time 0
    int64_t last_at = 0;       // the latest time scheduled: nothing is scheduled before it
    std::atomic<int64_t> until{0}; // the same, for the sender
    int announce_port = -1; // receives System Announce: ports that come and go
    snd_midi_event_t* encoder = nullptr;
    Destinations found;     // without /P
    bool connected = false; // to dest
    snd_seq_addr_t dest{};
    std::string dest_name; // client name of dest, to find it again
    bool dest_gone = false;
    bool failing = false; // the last send was lost
};
Seq q;

constexpr unsigned WRITABLE = SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;

// Only ports that take MIDI (MIDI_GENERIC, as aplaymidi -l lists them) count.
bool takes_midi(const snd_seq_port_info_t* pi) {
    unsigned caps = asound().snd_seq_port_info_get_capability(pi);
    return (caps & WRITABLE) == WRITABLE && !(caps & SND_SEQ_PORT_CAP_NO_EXPORT) &&
           (asound().snd_seq_port_info_get_type(pi) & SND_SEQ_PORT_TYPE_MIDI_GENERIC);
}

void find_destinations(Destinations* d) {
    AsoundRecord<snd_seq_client_info_t> ci(asound().snd_seq_client_info_sizeof);
    AsoundRecord<snd_seq_port_info_t> pi(asound().snd_seq_port_info_sizeof);
    int self = asound().snd_seq_client_id(q.seq);
    asound().snd_seq_client_info_set_client(ci, -1);
    while (asound().snd_seq_query_next_client(q.seq, ci) >= 0) {
        int client = asound().snd_seq_client_info_get_client(ci);
        if (client == self || client == SND_SEQ_CLIENT_SYSTEM) continue;
        bool is_user = asound().snd_seq_client_info_get_type(ci) == SND_SEQ_USER_CLIENT;
        asound().snd_seq_port_info_set_client(pi, client);
        asound().snd_seq_port_info_set_port(pi, -1);
        while (asound().snd_seq_query_next_port(q.seq, pi) >= 0) {
            if (!takes_midi(pi)) continue;
            snd_seq_addr_t a{static_cast<unsigned char>(client),
                             static_cast<unsigned char>(asound().snd_seq_port_info_get_port(pi))};
            unsigned type = asound().snd_seq_port_info_get_type(pi);
            if ((type & SND_SEQ_PORT_TYPE_SYNTHESIZER) && !d->synth) {
                d->synth = true;
                d->synth_at = a;
            }
            if ((type & SND_SEQ_PORT_TYPE_HARDWARE) && !d->hardware) {
                d->hardware = true;
                d->hardware_at = a;
            }
            if (is_user && !d->user) {
                d->user = true;
                d->user_at = a;
            }
        }
    }
}

// "name (C:P)" of an address, for messages.
std::string address_name(const snd_seq_addr_t& a, const std::string& client_name) {
    return client_name + " (" + std::to_string(a.client) + ":" + std::to_string(a.port) + ")";
}

// Connects the port to a; remembers it as the destination to watch. Returns the ALSA result.
int connect_to(const snd_seq_addr_t& a) {
    int err = asound().snd_seq_connect_to(q.seq, q.port, a.client, a.port);
    if (err < 0) return err;
    AsoundRecord<snd_seq_client_info_t> ci(asound().snd_seq_client_info_sizeof);
    q.connected = true;
    q.dest_gone = false;
    q.dest = a;
    q.dest_name.clear();
    if (asound().snd_seq_get_any_client_info(q.seq, a.client, ci) >= 0)
        q.dest_name = asound().snd_seq_client_info_get_name(ci);
    return 0;
}

// An automatic connection that fails leaves the port for aconnect and says why.
void auto_connect(const snd_seq_addr_t& a, std::string* error) {
    int err = connect_to(a);
    if (err < 0)
        *error =
            alsa_error("cannot connect to " + std::to_string(a.client) + ":" + std::to_string(a.port), err);
}

bool same_addr(const snd_seq_addr_t& a, const snd_seq_addr_t& b) {
    return a.client == b.client && a.port == b.port;
}

// The rest runs on the sender.

void destination_gone() {
    q.dest_gone = true;
    notice_post("MIDI out: " + address_name(q.dest, q.dest_name) + " went away");
}

// A new port of the lost destination's client name: connect to it.
void maybe_reconnect(const snd_seq_addr_t& a) {
    AsoundRecord<snd_seq_client_info_t> ci(asound().snd_seq_client_info_sizeof);
    AsoundRecord<snd_seq_port_info_t> pi(asound().snd_seq_port_info_sizeof);
    if (asound().snd_seq_get_any_client_info(q.seq, a.client, ci) < 0 ||
        q.dest_name != asound().snd_seq_client_info_get_name(ci) ||
        asound().snd_seq_get_any_port_info(q.seq, a.client, a.port, pi) < 0 || !takes_midi(pi))
        return;
    int err = connect_to(a);
    if (err < 0)
        notice_post("MIDI out: cannot connect to " + address_name(a, q.dest_name) + ": " +
                         asound().snd_strerror(err));
    else
        notice_post("MIDI out: reconnected to " + address_name(a, q.dest_name));
}

void take_announce(const snd_seq_event_t* ev) {
    if (!q.connected) return;
    if (!q.dest_gone) {
        if ((ev->type == SND_SEQ_EVENT_PORT_EXIT && same_addr(ev->data.addr, q.dest)) ||
            (ev->type == SND_SEQ_EVENT_CLIENT_EXIT && ev->data.addr.client == q.dest.client))
            destination_gone();
    } else if (ev->type == SND_SEQ_EVENT_PORT_START) {
        maybe_reconnect(ev->data.addr);
    }
}

void take_announces() {
    snd_seq_event_t* ev = nullptr;
    for (;;) {
        int r = asound().snd_seq_event_input(q.seq, &ev);
        if (r == -ENOSPC) continue; // input overrun: the queue was emptied, go on reading
        if (r < 0 || !ev) return;
        if (ev->source.client == SND_SEQ_CLIENT_SYSTEM) take_announce(ev);
    }
}

int descriptors(pollfd* fds, int room) {
    return asound().snd_seq_poll_descriptors(q.seq, fds, static_cast<unsigned>(room), POLLIN);
}

// Sends one event; a receiver without room gets it again after a while. Counts what is lost.
void deliver(snd_seq_event_t* ev) {
    auto patience = std::chrono::milliseconds(q.failing ? 0 : ALSA_SEND_PATIENCE_MS);
    auto give_up = std::chrono::steady_clock::now() + patience;
    for (;;) {
        int r = asound().snd_seq_event_output_direct(q.seq, ev);
        if (r >= 0) {
            q.failing = false;
            return;
        }
        if ((r == -ENOMEM || r == -EAGAIN) && std::chrono::steady_clock::now() < give_up) {
            std::this_thread::sleep_for(SEND_RETRY_WAIT);
            continue;
        }
        q.failing = true;
        alsa_note_loss(r, ev->type == SND_SEQ_EVENT_CLOCK ? 0 : 1); // the timing clock is no song event
        return;
    }
}

// Each event goes on zkt's queue at its time, so the kernel delivers it then (on the queue's timer,
// as every other event: one that is late goes on it for now); never before an event put ahead of it,
// and a SysEx piece no sooner than the cable's pace lets it. A byte to go at once (a stop, or virtual
// time) goes direct, where a receiver that refuses it is noticed and counted.
void send_byte(const AlsaByte& b) {
    snd_seq_event_t ev;
    snd_seq_ev_clear(&ev);
    if (asound().snd_midi_event_encode_byte(q.encoder, b.b, &ev) != 1) return;
    snd_seq_ev_set_source(&ev, q.port);
    snd_seq_ev_set_subs(&ev);
    bool sysex = ev.type == SND_SEQ_EVENT_SYSEX;
    int64_t at = alsa_pace(sysex ? ev.data.ext.len : 3, b.at ? std::max(b.at, q.last_at) : 0, sysex);
    if (b.at == 0 && at <= alsa_now_ns()) {
        snd_seq_ev_set_direct(&ev);
    } else {
        q.last_at = at;
        q.until.store(at);
        int64_t t = std::max<int64_t>(0, at - q.queue_origin);
        snd_seq_real_time_t rt{static_cast<unsigned>(t / 1000000000), static_cast<unsigned>(t % 1000000000)};
        snd_seq_ev_schedule_real(&ev, q.queue, 0, &rt);
    }
    deliver(&ev);
}

void send(const AlsaByte* p, size_t n) {
    for (size_t i = 0; i < n; ++i)
        send_byte(p[i]);
}

// A Stop: what the queue still holds for the port goes, and so does what the library holds.
void cancel() {
    asound().snd_seq_drop_output(q.seq);
    AsoundRecord<snd_seq_remove_events_t> rm(asound().snd_seq_remove_events_sizeof);
    asound().snd_seq_remove_events_set_condition(rm, SND_SEQ_REMOVE_OUTPUT);
    asound().snd_seq_remove_events_set_queue(rm, q.queue);
    asound().snd_seq_remove_events(q.seq, rm);
    q.last_at = 0;
    q.until.store(0);
}

int64_t until() {
    return q.until.load();
}

constexpr AlsaSender SENDER = {descriptors, take_announces, send, cancel, until, false};

// zkt's queue, started now, and where its real time 0 lies on CLOCK_MONOTONIC.
int start_queue() {
    q.queue = asound().snd_seq_alloc_named_queue(q.seq, "zkt");
    if (q.queue < 0) return q.queue;
    asound().snd_seq_set_client_pool_output(q.seq, OUTPUT_POOL);
    int err = asound().snd_seq_control_queue(q.seq, q.queue, SND_SEQ_EVENT_START, 0, nullptr);
    if (err >= 0) err = asound().snd_seq_drain_output(q.seq);
    if (err < 0) return err;
    if ((err = alsa_queue_origin(q.seq, q.queue, &q.queue_origin)) < 0) return err;
    q.last_at = 0;
    q.until.store(0);
    return 0;
}

bool fail(std::string* error, const std::string& why) {
    *error = why;
    alsa_seq_close();
    return false;
}

} // namespace

bool alsa_seq_begin(const WireSetup& setup, std::string* error) {
    if (!alsa_open_client(&q.seq, "zkt", "no ALSA sequencer", error)) return false;
    int err;
    q.port =
        asound().snd_seq_create_simple_port(q.seq, "zkt", SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
                                            SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    if (q.port < 0) return fail(error, alsa_error("cannot create the ALSA port", q.port));
    // Without it the sink still plays; it only cannot tell when its destination goes away.
    q.announce_port = alsa_announce_port(q.seq, "zkt announce");
    if ((err = asound().snd_midi_event_new(ALSA_SYSEX_PIECE, &q.encoder)) < 0) {
        q.encoder = nullptr;
        return fail(error, alsa_error("no MIDI event encoder", err));
    }
    q.found = Destinations{};
    if (!setup.port.empty()) {
        snd_seq_addr_t dest{};
        if ((err = asound().snd_seq_parse_address(q.seq, &dest, setup.port.c_str())) < 0 ||
            (err = connect_to(dest)) < 0)
            return fail(error, alsa_error("cannot connect to " + setup.port, err));
    } else {
        find_destinations(&q.found);
    }
    return true;
}

bool alsa_seq_start(std::string* error) {
    int err = start_queue();
    if (err < 0) return fail(error, alsa_error("cannot start an ALSA queue", err));
    return alsa_start(SENDER, error) || fail(error, *error);
}

bool alsa_seq_open(const WireSetup& setup, std::string* error) {
    return alsa_seq_begin(setup, error) && alsa_seq_start(error);
}

bool alsa_seq_connect_device(std::string* error) {
    if (!q.found.synth && !q.found.hardware) return false;
    auto_connect(q.found.synth ? q.found.synth_at : q.found.hardware_at, error);
    return true;
}

void alsa_seq_connect_user(std::string* error) {
    if (q.found.user) auto_connect(q.found.user_at, error);
}

void alsa_seq_close() {
    alsa_stop();
    if (q.encoder) asound().snd_midi_event_free(q.encoder);
    if (q.seq && q.queue >= 0) asound().snd_seq_free_queue(q.seq, q.queue);
    if (q.seq) asound().snd_seq_close(q.seq);
    q.queue = -1;
    q.encoder = nullptr;
    q.seq = nullptr;
    q.port = q.announce_port = -1;
    q.connected = q.dest_gone = q.failing = false;
}
