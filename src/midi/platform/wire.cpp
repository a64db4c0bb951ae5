#include "midi/platform/wire.h"

#include <cstdlib>
#include <mutex>
#include <string>

#include "midi/platform/synth.h"
#include "midi/platform/timer.h"
#include "midi/platform/wire_notice.h"
#include "midi/platform/wire_sink.h"
#include "midibyte/midibyte.h"

namespace {

// Every sink, in one table: wire_open chooses a row, and the wire's other operations go to it.
struct Row {
    WireKind kind;
    WireSink sink;
};
constexpr Row SINKS[] = {
    {WIRE_MEMORY, {memory_open, memory_put, nullptr, nullptr, nullptr, nullptr}},
    {WIRE_FILE, {capture_open, capture_put, capture_flush, nullptr, capture_take_failure, capture_close}},
    {WIRE_WAV, {synth_sink_open_wav, synth_sink_put, nullptr, nullptr, synth_sink_take_failure, synth_close}},
    {WIRE_SYNTH,
     {synth_sink_open_live, synth_sink_put, nullptr, nullptr, synth_sink_take_failure, synth_close}},
    {WIRE_SEQ, {alsa_seq_open, alsa_put, nullptr, alsa_cancel, alsa_take_failure, alsa_seq_close}},
    {WIRE_RAWMIDI,
     {alsa_rawmidi_open, alsa_put, nullptr, alsa_cancel, alsa_take_failure, alsa_rawmidi_close}},
};

const Row* row(WireKind kind) {
    for (const Row& r : SINKS)
        if (r.kind == kind) return &r;
    return nullptr;
}

struct Wire {
    const Row* open = nullptr; // the open sink
    WireChip chip = WIRE_SERIAL;
    WireSetup setup;
    bool memory = false;
    std::string error;   // why the last open failed, or what of it did
    std::string failure; // what failed after the open, until wire_take_failure hands it out
    uint64_t due = WIRE_DUE_NOW; // of the bytes put now
    uint64_t last_due = 0;       // of the last byte put but a real-time one: no byte is due before it
    bool at_once = false;        // after a cancel, until a due time comes
};

std::mutex wire_lock;
Wire w;

const Row* try_open(WireKind kind) {
    const Row* r = row(kind);
    return r->sink.open(w.setup, &w.error) ? r : nullptr;
}

// The serial wire without /O and /P: an ALSA synthesizer or hardware port, else the built-in synth
// when a SoundFont is installed, else the sequencer to a user program's port or to none (left for
// aconnect). The sequencer stays open until the synth has really started, so that a synth that cannot
// sound gives way to it; why it could not is a notice, as the wire may still play.
const Row* open_serial_by_itself() {
    const Row* seq = row(WIRE_SEQ);
    bool begun = alsa_seq_begin(w.setup, &w.error);
    if (begun && alsa_seq_connect_device(&w.error)) return alsa_seq_start(&w.error) ? seq : nullptr;
    if (synth_default_soundfont()) {
        std::string why;
        if (row(WIRE_SYNTH)->sink.open(w.setup, &why)) {
            if (begun) alsa_seq_close();
            w.error.clear(); // the sequencer's trouble does not matter now
            return row(WIRE_SYNTH);
        }
        notice_post(why);
    }
    if (!begun) return nullptr;
    alsa_seq_connect_user(&w.error);
    return alsa_seq_start(&w.error) ? seq : nullptr;
}

// The one place that decides where the bytes go.
const Row* open_chosen() {
    const WireSetup& s = w.setup;
    if (w.memory) return try_open(WIRE_MEMORY);
    if (synth_sink_wav_path(s.out_path)) return try_open(WIRE_WAV);
    if (!s.out_path.empty()) return try_open(WIRE_FILE);
    if (w.chip == WIRE_MPU) return try_open(WIRE_RAWMIDI);
    if (synth_sink_named(s.port)) return try_open(WIRE_SYNTH);
    if (!s.port.empty()) return try_open(WIRE_SEQ);
    return open_serial_by_itself();
}

// What the open sink has to tell of a failure joins what is waiting to be told.
void take_sink_failure() {
    std::string why;
    if (!w.open || !w.open->sink.take_failure || !w.open->sink.take_failure(&why)) return;
    if (w.failure.empty()) w.failure = why;
}

// What the sink could not do by its close (the last lines of a capture, a WAV file's end) is still told.
void close_locked() {
    if (!w.open) return;
    if (w.open->sink.close) w.open->sink.close();
    take_sink_failure();
    w.open = nullptr;
}

} // namespace

void wire_set_options(const char* out_path, const char* port) {
    std::lock_guard<std::mutex> g(wire_lock);
    w.setup.out_path = out_path ? out_path : "";
    w.setup.port = port ? port : "";
}

WireKind wire_open(WireChip chip) {
    std::lock_guard<std::mutex> g(wire_lock);
    // An exit that skips the interface reset still flushes a capture and finishes a WAV file.
    static bool closes_at_exit = (std::atexit(wire_close), true);
    (void)closes_at_exit;
    close_locked();
    w.error.clear();
    w.chip = chip;
    w.last_due = 0;
    w.at_once = false;
    w.open = open_chosen();
    return w.open ? w.open->kind : WIRE_NONE;
}

void wire_close() {
    std::lock_guard<std::mutex> g(wire_lock);
    close_locked();
}

WireKind wire_kind() {
    std::lock_guard<std::mutex> g(wire_lock);
    return w.open ? w.open->kind : WIRE_NONE;
}

bool wire_attached(WireChip chip) {
    std::lock_guard<std::mutex> g(wire_lock);
    return w.open && w.chip == chip;
}

void wire_put(uint8_t b) {
    std::lock_guard<std::mutex> g(wire_lock);
    if (!w.open) return;
    bool clocked = w.due != WIRE_DUE_NOW;
    uint64_t due = clocked ? w.due : timer_boundary_ns();
    if (due < w.last_due) due = w.last_due;
    if (!midibyte_is_realtime(b)) w.last_due = due;
    w.open->sink.put({b, timer_irq_count(), due, clocked ? timer_irq_time_ns() : timer_now_ns(), clocked,
                      static_cast<uint8_t>(w.at_once)});
}

uint64_t wire_latency_ns() {
    static const uint64_t latency = [] {
        const char* v = std::getenv("ZKT_LATENCY_MS");
        if (!v || !*v) return WIRE_LATENCY_DEFAULT_NS;
        char* end = nullptr;
        long ms = std::strtol(v, &end, 10);
        return *end == 0 && ms >= 0 && ms <= 1000 ? static_cast<uint64_t>(ms) * 1000000 : WIRE_LATENCY_DEFAULT_NS;
    }();
    return latency;
}

void wire_set_due(uint64_t due_ns) {
    std::lock_guard<std::mutex> g(wire_lock);
    w.due = due_ns;
    if (due_ns != WIRE_DUE_NOW) w.at_once = false;
}

void wire_cancel() {
    std::lock_guard<std::mutex> g(wire_lock);
    w.at_once = true;
    if (w.open && w.open->sink.cancel) w.open->sink.cancel();
}


void wire_flush() {
    std::lock_guard<std::mutex> g(wire_lock);
    if (w.open && w.open->sink.flush) w.open->sink.flush();
}

void wire_capture_memory(bool on) {
    std::lock_guard<std::mutex> g(wire_lock);
    w.memory = on;
    memory_clear();
}

size_t wire_captured(const WireByte** list) {
    std::lock_guard<std::mutex> g(wire_lock);
    return memory_captured(list);
}

void wire_capture_clear() {
    std::lock_guard<std::mutex> g(wire_lock);
    memory_clear();
}

const char* wire_take_failure() {
    std::lock_guard<std::mutex> g(wire_lock);
    take_sink_failure();
    static std::string taken;
    taken.swap(w.failure);
    w.failure.clear();
    return taken.c_str();
}

const char* wire_last_error() {
    std::lock_guard<std::mutex> g(wire_lock);
    return w.error.c_str();
}

const char* wire_rawmidi_device() {
    std::lock_guard<std::mutex> g(wire_lock);
    static std::string name;
    name = w.open && w.open->kind == WIRE_RAWMIDI ? alsa_rawmidi_device() : std::string();
    return name.c_str();
}

uint32_t wire_notice(char* text, size_t size) {
    return notice_read(text, size);
}
