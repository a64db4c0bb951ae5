#include "midi/platform/wire.h"

#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "midi/platform/synth.h"
#include "midi/platform/timer.h"

namespace {

// The capture file's buffer, and how long a captured byte may wait in it.
constexpr size_t CAPTURE_BUFFER = 64 * 1024;
constexpr uint64_t CAPTURE_FLUSH_US = 100000;
// SysEx goes out in events of this many bytes at most, as the kernel's own rawmidi bridge sends them:
// a receiver's default input pool takes them, where one event of a whole long SysEx is refused.
constexpr size_t SEQ_SYSEX_PIECE = 256;
// A send the receiver has no room for is tried again for this long before the event counts as lost;
// after a loss, the next events get one try each until one goes through.
constexpr auto SEND_PATIENCE = std::chrono::milliseconds(1000);
constexpr auto SEND_RETRY_WAIT = std::chrono::milliseconds(2);
// SysEx pieces go out no faster than a MIDI cable carries them (after a short burst): a kernel port's
// output buffer is not overrun, and a receiving client is not sent more than its input pool holds
// before it could read (the kernel then empties the client's whole input at its next read).
constexpr double WIRE_BYTES_PER_S = 3125.0;
constexpr double WIRE_BURST_BYTES = 1024.0;

struct Wire {
    WireKind kind = WIRE_NONE;
    WireChip chip = WIRE_SERIAL;
    bool memory = false;
    std::vector<WireByte> captured;
    std::string out_path, port_name, error;
    FILE* file = nullptr;
    uint64_t file_origin_us = 0;
    bool file_failed = false;     // a write failed: the capture takes no more bytes
    std::string failure;          // why, until wire_take_failure hands it out
    uint64_t file_flushed_us = 0; // when the capture last went to the file
    snd_seq_t* seq = nullptr;
    int seq_port = -1;
    int announce_port = -1; // receives System Announce: ports that come and go
    snd_midi_event_t* encoder = nullptr;
    bool connected = false; // to dest
    snd_seq_addr_t dest{};
    std::string dest_name; // client name of dest, to find it again
    bool dest_gone = false;
    double credit = WIRE_BURST_BYTES;
    std::chrono::steady_clock::time_point credit_at{};
    bool failing = false; // the last send was lost
    snd_rawmidi_t* rawmidi = nullptr;
    std::string rawmidi_name;
    bool rawmidi_gone = false;
};

std::mutex wire_lock;
Wire w;

// Bytes for the sequencer and rawmidi sinks go out on a sender thread: the clock interrupt that puts
// them never waits for a slow device or a full receiver. wire_put only queues; the sender owns the
// ALSA handles while it runs.
struct Outbox {
    std::mutex lock; // guards bytes, signalled, sending and quit
    std::condition_variable idle;
    std::vector<uint8_t> bytes;
    bool sending = false;   // the sender holds a batch
    bool signalled = false; // a wake byte is in the pipe
    bool quit = false;
    int wake[2] = {-1, -1}; // pipe that wakes the sender's poll
    std::thread sender;
};
Outbox out;

// What the sender has to tell the user: losses (after the play) and notices (at once).
struct News {
    std::mutex lock;
    uint32_t lost = 0;
    std::string lost_reason;
    std::string notice;
    uint32_t notice_serial = 0;
};
News news;

void note_loss(int err) {
    std::lock_guard<std::mutex> g(news.lock);
    if (news.lost++ == 0) news.lost_reason = snd_strerror(err);
}

void note_notice(const std::string& text) {
    std::lock_guard<std::mutex> g(news.lock);
    news.notice = text;
    ++news.notice_serial;
}

// ALSA writes its own errors to stderr, which is the screen: keep it quiet.
void alsa_silent(const char*, int, const char*, int, const char*, ...) {}

void quiet_alsa() {
    static bool done = false;
    if (done) return;
    done = true;
    snd_lib_error_set_handler(alsa_silent);
}

void set_error(const char* what, int err) {
    w.error = what;
    if (err < 0) {
        w.error += ": ";
        w.error += snd_strerror(err);
    }
}

// Without blocking, so that a FIFO without a reader fails the open instead of hanging the program;
// the writes wait as they would for a disk.
bool open_file() {
    const char* path = w.out_path.c_str();
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) {
        w.error = errno == ENXIO ? "cannot open " + w.out_path + ": no program reads the FIFO"
                                 : "cannot create " + w.out_path + ": " + std::strerror(errno);
        return false;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    w.file = fdopen(fd, "w");
    if (!w.file) {
        w.error = "cannot create " + w.out_path + ": " + std::strerror(errno);
        close(fd);
        return false;
    }
    w.file_failed = false;
    // Fully buffered: put_file hands the lines over in batches, not one write per byte.
    std::setvbuf(w.file, nullptr, _IOFBF, CAPTURE_BUFFER);
    w.file_origin_us = w.file_flushed_us = timer_now_us();
    return true;
}

// Destinations a sequencer port may connect to, the first of each kind. Only ports that take MIDI
// (MIDI_GENERIC, as aplaymidi -l lists them) count.
struct Destinations {
    bool synth = false, hardware = false, user = false;
    snd_seq_addr_t synth_at{}, hardware_at{}, user_at{};
};

constexpr unsigned WRITABLE = SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;

bool takes_midi(const snd_seq_port_info_t* pi) {
    unsigned caps = snd_seq_port_info_get_capability(pi);
    return (caps & WRITABLE) == WRITABLE && !(caps & SND_SEQ_PORT_CAP_NO_EXPORT) &&
           (snd_seq_port_info_get_type(pi) & SND_SEQ_PORT_TYPE_MIDI_GENERIC);
}

void find_destinations(snd_seq_t* seq, Destinations* d) {
    snd_seq_client_info_t* ci;
    snd_seq_port_info_t* pi;
    snd_seq_client_info_alloca(&ci);
    snd_seq_port_info_alloca(&pi);
    int self = snd_seq_client_id(seq);
    snd_seq_client_info_set_client(ci, -1);
    while (snd_seq_query_next_client(seq, ci) >= 0) {
        int client = snd_seq_client_info_get_client(ci);
        if (client == self || client == SND_SEQ_CLIENT_SYSTEM) continue;
        bool is_user = snd_seq_client_info_get_type(ci) == SND_SEQ_USER_CLIENT;
        snd_seq_port_info_set_client(pi, client);
        snd_seq_port_info_set_port(pi, -1);
        while (snd_seq_query_next_port(seq, pi) >= 0) {
            if (!takes_midi(pi)) continue;
            snd_seq_addr_t a{static_cast<unsigned char>(client),
                             static_cast<unsigned char>(snd_seq_port_info_get_port(pi))};
            unsigned type = snd_seq_port_info_get_type(pi);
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

void close_seq() {
    if (w.encoder) snd_midi_event_free(w.encoder);
    if (w.seq) snd_seq_close(w.seq);
    w.encoder = nullptr;
    w.seq = nullptr;
    w.seq_port = w.announce_port = -1;
    w.connected = w.dest_gone = w.failing = false;
}

// "name (C:P)" of a sequencer address, for messages.
std::string seq_address_name(const snd_seq_addr_t& a, const std::string& client_name) {
    return client_name + " (" + std::to_string(a.client) + ":" + std::to_string(a.port) + ")";
}

// Connects the port to a; remembers it as the destination to watch. Returns the ALSA result.
int connect_seq(const snd_seq_addr_t& a) {
    int err = snd_seq_connect_to(w.seq, w.seq_port, a.client, a.port);
    if (err < 0) return err;
    snd_seq_client_info_t* ci;
    snd_seq_client_info_alloca(&ci);
    w.connected = true;
    w.dest_gone = false;
    w.dest = a;
    w.dest_name.clear();
    if (snd_seq_get_any_client_info(w.seq, a.client, ci) >= 0) w.dest_name = snd_seq_client_info_get_name(ci);
    return 0;
}

// An automatic connection that fails leaves the port for aconnect and says why.
void auto_connect(const snd_seq_addr_t& a) {
    int err = connect_seq(a);
    if (err < 0)
        set_error(("cannot connect to " + std::to_string(a.client) + ":" + std::to_string(a.port)).c_str(),
                  err);
}

// Opens the client, its output port and the port that hears System Announce; connects to /P when
// given. Without /P it stays unconnected and *dests tells what could be connected.
bool open_seq(Destinations* dests) {
    quiet_alsa();
    snd_seq_t* seq = nullptr;
    int err = snd_seq_open(&seq, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK);
    if (err < 0) {
        set_error("no ALSA sequencer", err);
        return false;
    }
    w.seq = seq;
    snd_seq_set_client_name(seq, "zkt");
    w.seq_port = snd_seq_create_simple_port(seq, "zkt", SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
                                            SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    if (w.seq_port < 0) {
        set_error("cannot create the ALSA port", w.seq_port);
        close_seq();
        return false;
    }
    // Without it the sink still plays; it only cannot tell when its destination goes away.
    w.announce_port = snd_seq_create_simple_port(seq, "zkt announce",
                                                 SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_NO_EXPORT,
                                                 SND_SEQ_PORT_TYPE_APPLICATION);
    if (w.announce_port >= 0)
        snd_seq_connect_from(seq, w.announce_port, SND_SEQ_CLIENT_SYSTEM, SND_SEQ_PORT_SYSTEM_ANNOUNCE);
    if ((err = snd_midi_event_new(SEQ_SYSEX_PIECE, &w.encoder)) < 0) {
        w.encoder = nullptr;
        set_error("no MIDI event encoder", err);
        close_seq();
        return false;
    }
    snd_seq_addr_t dest{};
    if (!w.port_name.empty()) {
        if ((err = snd_seq_parse_address(seq, &dest, w.port_name.c_str())) < 0 ||
            (err = connect_seq(dest)) < 0) {
            set_error(("cannot connect to " + w.port_name).c_str(), err);
            close_seq();
            return false;
        }
    } else {
        find_destinations(seq, dests);
    }
    return true;
}

// "synth" or "synth:<file.sf2>" as the /P port: the built-in synth, with that SoundFont.
bool names_synth(const std::string& port, std::string* soundfont) {
    if (port != "synth" && port.rfind("synth:", 0) != 0) return false;
    *soundfont = port.size() > 6 ? port.substr(6) : "";
    return true;
}

bool ends_with_wav(const std::string& path) {
    if (path.size() < 4) return false;
    std::string ext = path.substr(path.size() - 4);
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".wav";
}

const char* or_default(const std::string& soundfont) {
    return soundfont.empty() ? nullptr : soundfont.c_str();
}

// The serial wire without /O: the built-in synth when asked for or when nothing better is there. The
// sequencer stays open until the synth has really started, so that a synth that cannot sound falls
// back to the sequencer.
WireKind open_serial() {
    std::string soundfont;
    if (names_synth(w.port_name, &soundfont))
        return synth_open(or_default(soundfont), nullptr) == 0 ? WIRE_SYNTH : WIRE_NONE;
    Destinations d;
    bool seq = open_seq(&d);
    if (!w.port_name.empty()) return seq ? WIRE_SEQ : WIRE_NONE;
    if (seq && d.synth) {
        auto_connect(d.synth_at);
        return WIRE_SEQ;
    }
    if (seq && d.hardware) {
        auto_connect(d.hardware_at);
        return WIRE_SEQ;
    }
    if (synth_default_soundfont() && synth_open(nullptr, nullptr) == 0) {
        close_seq();
        return WIRE_SYNTH;
    }
    if (!seq) return WIRE_NONE;
    if (d.user) auto_connect(d.user_at); // else left for aconnect
    return WIRE_SEQ;
}

// Sender side of the sequencer sink.

bool same_addr(const snd_seq_addr_t& a, const snd_seq_addr_t& b) {
    return a.client == b.client && a.port == b.port;
}

void destination_gone() {
    w.dest_gone = true;
    note_notice("MIDI out: " + seq_address_name(w.dest, w.dest_name) + " went away");
}

// A new port of the lost destination's client name: connect to it.
void maybe_reconnect(const snd_seq_addr_t& a) {
    snd_seq_client_info_t* ci;
    snd_seq_port_info_t* pi;
    snd_seq_client_info_alloca(&ci);
    snd_seq_port_info_alloca(&pi);
    if (snd_seq_get_any_client_info(w.seq, a.client, ci) < 0 ||
        w.dest_name != snd_seq_client_info_get_name(ci) ||
        snd_seq_get_any_port_info(w.seq, a.client, a.port, pi) < 0 || !takes_midi(pi))
        return;
    int err = connect_seq(a);
    if (err < 0)
        note_notice("MIDI out: cannot connect to " + seq_address_name(a, w.dest_name) + ": " +
                    snd_strerror(err));
    else
        note_notice("MIDI out: reconnected to " + seq_address_name(a, w.dest_name));
}

void take_announce(const snd_seq_event_t* ev) {
    if (!w.connected) return;
    if (!w.dest_gone) {
        if ((ev->type == SND_SEQ_EVENT_PORT_EXIT && same_addr(ev->data.addr, w.dest)) ||
            (ev->type == SND_SEQ_EVENT_CLIENT_EXIT && ev->data.addr.client == w.dest.client))
            destination_gone();
    } else if (ev->type == SND_SEQ_EVENT_PORT_START) {
        maybe_reconnect(ev->data.addr);
    }
}

void take_announces() {
    snd_seq_event_t* ev = nullptr;
    for (;;) {
        int r = snd_seq_event_input(w.seq, &ev);
        if (r == -ENOSPC) continue; // input overrun: the queue was emptied, go on reading
        if (r < 0 || !ev) return;
        if (ev->source.client == SND_SEQ_CLIENT_SYSTEM) take_announce(ev);
    }
}

// Takes `bytes` of the wire's rate; a SysEx piece (wait) first waits until they are free.
void pace(size_t bytes, bool wait) {
    auto now = std::chrono::steady_clock::now();
    double refill = std::chrono::duration<double>(now - w.credit_at).count() * WIRE_BYTES_PER_S;
    w.credit = std::min(WIRE_BURST_BYTES, w.credit + refill);
    w.credit_at = now;
    double need = static_cast<double>(bytes);
    if (wait && w.credit < need) {
        std::this_thread::sleep_for(std::chrono::duration<double>((need - w.credit) / WIRE_BYTES_PER_S));
        w.credit = need;
        w.credit_at = std::chrono::steady_clock::now();
    }
    w.credit = std::max(w.credit - need, -WIRE_BURST_BYTES);
}

// Sends one event; a receiver without room gets it again after a while. Counts what is lost.
void deliver(snd_seq_event_t* ev) {
    auto patience = w.failing ? std::chrono::milliseconds(0) : SEND_PATIENCE;
    auto give_up = std::chrono::steady_clock::now() + patience;
    for (;;) {
        int r = snd_seq_event_output_direct(w.seq, ev);
        if (r >= 0) {
            w.failing = false;
            return;
        }
        if ((r == -ENOMEM || r == -EAGAIN) && std::chrono::steady_clock::now() < give_up) {
            std::this_thread::sleep_for(SEND_RETRY_WAIT);
            continue;
        }
        w.failing = true;
        note_loss(r);
        return;
    }
}

void send_seq(uint8_t b) {
    snd_seq_event_t ev;
    snd_seq_ev_clear(&ev);
    if (snd_midi_event_encode_byte(w.encoder, b, &ev) != 1) return;
    snd_seq_ev_set_source(&ev, w.seq_port);
    snd_seq_ev_set_subs(&ev);
    snd_seq_ev_set_direct(&ev);
    bool sysex = ev.type == SND_SEQ_EVENT_SYSEX;
    pace(sysex ? ev.data.ext.len : 3, sysex);
    deliver(&ev);
}

// "hw:C,D" of the first MIDI output of any card.
bool first_rawmidi_output(std::string* name) {
    int card = -1;
    while (snd_card_next(&card) == 0 && card >= 0) {
        char hw[32];
        std::snprintf(hw, sizeof hw, "hw:%d", card);
        snd_ctl_t* ctl;
        if (snd_ctl_open(&ctl, hw, 0) < 0) continue;
        int dev = -1;
        while (snd_ctl_rawmidi_next_device(ctl, &dev) == 0 && dev >= 0) {
            snd_rawmidi_info_t* info;
            snd_rawmidi_info_alloca(&info);
            snd_rawmidi_info_set_device(info, static_cast<unsigned>(dev));
            snd_rawmidi_info_set_subdevice(info, 0);
            snd_rawmidi_info_set_stream(info, SND_RAWMIDI_STREAM_OUTPUT);
            if (snd_ctl_rawmidi_info(ctl, info) == 0) {
                snd_ctl_close(ctl);
                char full[48];
                std::snprintf(full, sizeof full, "hw:%d,%d", card, dev);
                *name = full;
                return true;
            }
        }
        snd_ctl_close(ctl);
    }
    return false;
}

bool open_rawmidi() {
    quiet_alsa();
    std::string name = w.port_name;
    if (name.empty() && !first_rawmidi_output(&name)) {
        w.error = "no MIDI hardware output";
        return false;
    }
    // Non-blocking: a busy device fails the open instead of hanging it, and the sender waits in poll.
    snd_rawmidi_t* out = nullptr;
    int err = snd_rawmidi_open(nullptr, &out, name.c_str(), SND_RAWMIDI_NONBLOCK);
    if (err < 0) {
        set_error(("cannot open " + name).c_str(), err);
        return false;
    }
    w.rawmidi = out;
    w.rawmidi_name = name;
    w.rawmidi_gone = false;
    return true;
}

// A failed write (a full disk, a reader that went away) ends the capture, and the play goes on
// without it; the reason waits for wire_take_failure.
void check_file() {
    if (!std::ferror(w.file)) return;
    w.file_failed = true;
    w.failure = "cannot write " + w.out_path + ": " + std::strerror(errno);
}

void flush_file() {
    std::fflush(w.file);
    w.file_flushed_us = timer_now_us();
    check_file();
}

// The lines go to the file in batches: a reader of the file (or of a FIFO) sees the bytes at most
// 100 ms after they went out while bytes flow, and all of them at wire_flush and at the close.
void put_file(uint8_t b) {
    if (w.file_failed) return;
    uint64_t now = timer_now_us();
    std::fprintf(w.file, "%llu %02X\n", static_cast<unsigned long long>(now - w.file_origin_us), b);
    if (now - w.file_flushed_us >= CAPTURE_FLUSH_US)
        flush_file();
    else
        check_file();
}

// Waits up to the patience for the device to take more; false when it does not.
bool wait_rawmidi_room() {
    int n = snd_rawmidi_poll_descriptors_count(w.rawmidi);
    if (n <= 0) return false;
    std::vector<pollfd> fds(static_cast<size_t>(n));
    snd_rawmidi_poll_descriptors(w.rawmidi, fds.data(), static_cast<unsigned>(n));
    int r = poll(fds.data(), fds.size(), static_cast<int>(SEND_PATIENCE.count()));
    if (r <= 0) return false;
    unsigned short revents = 0;
    snd_rawmidi_poll_descriptors_revents(w.rawmidi, fds.data(), static_cast<unsigned>(n), &revents);
    return (revents & POLLOUT) != 0;
}

// Writes n bytes, retrying short writes; a device that goes away is said once, and what it did not
// take counts as lost.
void write_rawmidi(const uint8_t* p, size_t n) {
    while (n > 0 && !w.rawmidi_gone) {
        ssize_t r = snd_rawmidi_write(w.rawmidi, p, n);
        if (r > 0) {
            p += r;
            n -= static_cast<size_t>(r);
            continue;
        }
        if ((r == 0 || r == -EAGAIN) && wait_rawmidi_room()) continue;
        int err = r < 0 && r != -EAGAIN ? static_cast<int>(r) : -ETIMEDOUT;
        w.rawmidi_gone = true;
        note_notice("MIDI out: " + w.rawmidi_name + " stopped taking bytes: " + snd_strerror(err));
        note_loss(err);
    }
}

// A batch goes out at the wire's rate, as the sequencer's SysEx does: a virtual device passes it on
// to sequencer clients at once.
void send_rawmidi(const uint8_t* p, size_t n) {
    while (n > 0) {
        size_t piece = std::min(n, SEQ_SYSEX_PIECE);
        pace(piece, true);
        write_rawmidi(p, piece);
        p += piece;
        n -= piece;
    }
}

// The sender: waits for bytes (and, on the sequencer, for System Announce) and sends them, until told
// to quit with nothing left.
void sender_main() {
    std::vector<uint8_t> batch;
    for (;;) {
        pollfd fds[4];
        nfds_t nfds = 1;
        fds[0] = {out.wake[0], POLLIN, 0};
        if (w.seq) nfds += static_cast<nfds_t>(snd_seq_poll_descriptors(w.seq, fds + 1, 3, POLLIN));
        poll(fds, nfds, -1);
        if (w.seq) take_announces();
        bool quit;
        {
            std::lock_guard<std::mutex> g(out.lock);
            if (out.signalled) {
                uint8_t drop;
                while (read(out.wake[0], &drop, 1) == 1) {
                }
                out.signalled = false;
            }
            batch.swap(out.bytes);
            out.sending = !batch.empty();
            quit = out.quit;
        }
        if (w.seq)
            for (uint8_t b : batch)
                send_seq(b);
        else if (w.rawmidi)
            send_rawmidi(batch.data(), batch.size());
        bool last = quit && batch.empty();
        batch.clear();
        {
            std::lock_guard<std::mutex> g(out.lock);
            out.sending = false;
        }
        out.idle.notify_all();
        if (last) return;
    }
}

bool start_sender() {
    if (pipe2(out.wake, O_NONBLOCK | O_CLOEXEC) != 0) {
        w.error = std::string("cannot start the MIDI sender: ") + std::strerror(errno);
        return false;
    }
    out.quit = out.signalled = false;
    out.bytes.clear();
    out.sender = std::thread(sender_main);
    return true;
}

void wake_sender() {
    if (out.signalled) return;
    out.signalled = true;
    uint8_t one = 1;
    if (write(out.wake[1], &one, 1) != 1) out.signalled = false;
}

// Lets the sender send what is queued, and ends it.
void stop_sender() {
    if (!out.sender.joinable()) return;
    {
        std::lock_guard<std::mutex> g(out.lock);
        out.quit = true;
        out.signalled = false; // a quit always writes its own wake byte
        wake_sender();
    }
    out.sender.join();
    close(out.wake[0]);
    close(out.wake[1]);
    out.wake[0] = out.wake[1] = -1;
}

// Waits until the sender has sent everything queued so far.
void sync_sender() {
    if (!out.sender.joinable()) return;
    std::unique_lock<std::mutex> lk(out.lock);
    out.idle.wait(lk, [] { return out.bytes.empty() && !out.sending; });
}

void queue_byte(uint8_t b) {
    std::lock_guard<std::mutex> g(out.lock);
    out.bytes.push_back(b);
    wake_sender();
}

// The ALSA sinks' losses become the failure to tell, and are counted afresh.
void take_losses() {
    std::lock_guard<std::mutex> g(news.lock);
    if (news.lost == 0) return;
    w.failure = "MIDI out: " + std::to_string(news.lost) + (news.lost == 1 ? " event" : " events") +
                " lost: " + news.lost_reason;
    news.lost = 0;
}

void close_locked() {
    stop_sender();
    if (w.kind == WIRE_SYNTH || w.kind == WIRE_WAV) synth_close();
    if (w.file) std::fclose(w.file);
    w.file = nullptr;
    close_seq();
    if (w.rawmidi) {
        if (!w.rawmidi_gone) snd_rawmidi_drain(w.rawmidi);
        snd_rawmidi_close(w.rawmidi);
    }
    w.rawmidi = nullptr;
    w.kind = WIRE_NONE;
}

WireKind open_locked(WireChip chip) {
    close_locked();
    w.error.clear();
    w.chip = chip;
    std::string soundfont;
    if (w.memory)
        w.kind = WIRE_MEMORY;
    else if (ends_with_wav(w.out_path))
        w.kind = synth_open(names_synth(w.port_name, &soundfont) ? or_default(soundfont) : nullptr,
                            w.out_path.c_str()) == 0
                     ? WIRE_WAV
                     : WIRE_NONE;
    else if (!w.out_path.empty())
        w.kind = open_file() ? WIRE_FILE : WIRE_NONE;
    else if (chip == WIRE_SERIAL)
        w.kind = open_serial();
    else
        w.kind = open_rawmidi() ? WIRE_RAWMIDI : WIRE_NONE;
    if ((w.kind == WIRE_SEQ || w.kind == WIRE_RAWMIDI) && !start_sender()) close_locked();
    return w.kind;
}

} // namespace

void wire_set_options(const char* out_path, const char* port) {
    std::lock_guard<std::mutex> g(wire_lock);
    w.out_path = out_path ? out_path : "";
    w.port_name = port ? port : "";
}

WireKind wire_open(WireChip chip) {
    std::lock_guard<std::mutex> g(wire_lock);
    // An exit that skips the interface reset still flushes a capture and finishes a WAV file.
    static bool closes_at_exit = (std::atexit(wire_close), true);
    (void)closes_at_exit;
    return open_locked(chip);
}

void wire_close() {
    std::lock_guard<std::mutex> g(wire_lock);
    close_locked();
}

WireKind wire_kind() {
    std::lock_guard<std::mutex> g(wire_lock);
    return w.kind;
}

bool wire_attached(WireChip chip) {
    std::lock_guard<std::mutex> g(wire_lock);
    return w.kind != WIRE_NONE && w.chip == chip;
}

void wire_put(uint8_t b) {
    std::lock_guard<std::mutex> g(wire_lock);
    switch (w.kind) {
    case WIRE_MEMORY:
        w.captured.push_back({b, timer_irq_count()});
        break;
    case WIRE_FILE:
        put_file(b);
        break;
    case WIRE_SEQ:
    case WIRE_RAWMIDI:
        queue_byte(b);
        break;
    case WIRE_SYNTH:
    case WIRE_WAV:
        synth_put(b);
        break;
    case WIRE_NONE:
        break;
    }
}

void wire_flush() {
    std::lock_guard<std::mutex> g(wire_lock);
    if (w.kind == WIRE_FILE && !w.file_failed) flush_file();
}

void wire_capture_memory(bool on) {
    std::lock_guard<std::mutex> g(wire_lock);
    w.memory = on;
    w.captured.clear();
}

size_t wire_captured(const WireByte** list) {
    std::lock_guard<std::mutex> g(wire_lock);
    *list = w.captured.data();
    return w.captured.size();
}

void wire_capture_clear() {
    std::lock_guard<std::mutex> g(wire_lock);
    w.captured.clear();
}

const char* wire_take_failure() {
    std::lock_guard<std::mutex> g(wire_lock);
    sync_sender();
    take_losses();
    static std::string taken;
    taken.swap(w.failure);
    w.failure.clear();
    return taken.c_str();
}

const char* wire_last_error() {
    std::lock_guard<std::mutex> g(wire_lock);
    return w.error.c_str();
}

uint32_t wire_notice(char* text, size_t size) {
    std::lock_guard<std::mutex> g(news.lock);
    std::snprintf(text, size, "%s", news.notice.c_str());
    return news.notice_serial;
}
