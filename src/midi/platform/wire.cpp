#include "midi/platform/wire.h"

#include <alsa/asoundlib.h>

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "midi/platform/synth.h"
#include "midi/platform/timer.h"

namespace {

// The encoder must hold a whole SysEx event of the largest stored size, with its F0h and F7h.
constexpr size_t SEQ_ENCODER_BUFFER = 65535 + 8;
// The capture file's buffer, and how long a captured byte may wait in it.
constexpr size_t CAPTURE_BUFFER = 64 * 1024;
constexpr uint64_t CAPTURE_FLUSH_US = 100000;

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
    snd_midi_event_t* encoder = nullptr;
    snd_rawmidi_t* rawmidi = nullptr;
};

std::mutex wire_lock;
Wire w;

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

// Destinations a sequencer port may connect to, the first of each kind.
struct Destinations {
    bool synth = false, hardware = false, user = false;
    snd_seq_addr_t synth_at{}, hardware_at{}, user_at{};
};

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
            unsigned caps = snd_seq_port_info_get_capability(pi);
            constexpr unsigned need = SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;
            if ((caps & need) != need || (caps & SND_SEQ_PORT_CAP_NO_EXPORT)) continue;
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
    w.seq_port = -1;
}

// Opens the client and its port; connects to /P when given. Without /P it stays unconnected and
// *dests tells what could be connected.
bool open_seq(Destinations* dests) {
    quiet_alsa();
    snd_seq_t* seq = nullptr;
    int err = snd_seq_open(&seq, "default", SND_SEQ_OPEN_OUTPUT, 0);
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
    if ((err = snd_midi_event_new(SEQ_ENCODER_BUFFER, &w.encoder)) < 0) {
        w.encoder = nullptr;
        set_error("no MIDI event encoder", err);
        close_seq();
        return false;
    }
    snd_seq_addr_t dest{};
    if (!w.port_name.empty()) {
        if ((err = snd_seq_parse_address(seq, &dest, w.port_name.c_str())) < 0 ||
            (err = snd_seq_connect_to(seq, w.seq_port, dest.client, dest.port)) < 0) {
            set_error(("cannot connect to " + w.port_name).c_str(), err);
            close_seq();
            return false;
        }
    } else {
        find_destinations(seq, dests);
    }
    return true;
}

void connect_seq(const snd_seq_addr_t& a) {
    snd_seq_connect_to(w.seq, w.seq_port, a.client, a.port);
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

// The serial wire without /O: the built-in synth when asked for or when nothing better is there.
WireKind open_serial() {
    std::string soundfont;
    if (names_synth(w.port_name, &soundfont))
        return synth_open(or_default(soundfont), nullptr) == 0 ? WIRE_SYNTH : WIRE_NONE;
    Destinations d;
    bool seq = open_seq(&d);
    if (!w.port_name.empty()) return seq ? WIRE_SEQ : WIRE_NONE;
    if (seq && d.synth) {
        connect_seq(d.synth_at);
        return WIRE_SEQ;
    }
    if (seq && d.hardware) {
        connect_seq(d.hardware_at);
        return WIRE_SEQ;
    }
    if (synth_default_soundfont()) {
        close_seq();
        return synth_open(nullptr, nullptr) == 0 ? WIRE_SYNTH : WIRE_NONE;
    }
    if (!seq) return WIRE_NONE;
    if (d.user) connect_seq(d.user_at); // else left for aconnect
    return WIRE_SEQ;
}

void put_seq(uint8_t b) {
    snd_seq_event_t ev;
    snd_seq_ev_clear(&ev);
    if (snd_midi_event_encode_byte(w.encoder, b, &ev) != 1) return;
    snd_seq_ev_set_source(&ev, w.seq_port);
    snd_seq_ev_set_subs(&ev);
    snd_seq_ev_set_direct(&ev);
    snd_seq_event_output_direct(w.seq, &ev);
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
    // Non-blocking so that a busy device fails the open instead of hanging it; blocking writes after.
    snd_rawmidi_t* out = nullptr;
    int err = snd_rawmidi_open(nullptr, &out, name.c_str(), SND_RAWMIDI_NONBLOCK);
    if (err < 0) {
        set_error(("cannot open " + name).c_str(), err);
        return false;
    }
    snd_rawmidi_nonblock(out, 0);
    w.rawmidi = out;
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

void close_locked() {
    if (w.kind == WIRE_SYNTH || w.kind == WIRE_WAV) synth_close();
    if (w.file) std::fclose(w.file);
    w.file = nullptr;
    close_seq();
    if (w.rawmidi) {
        snd_rawmidi_drain(w.rawmidi);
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
        put_seq(b);
        break;
    case WIRE_RAWMIDI:
        snd_rawmidi_write(w.rawmidi, &b, 1);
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
    static std::string taken;
    taken.swap(w.failure);
    w.failure.clear();
    return taken.c_str();
}

const char* wire_last_error() {
    std::lock_guard<std::mutex> g(wire_lock);
    return w.error.c_str();
}
