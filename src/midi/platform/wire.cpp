#include "midi/platform/wire.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "midi/platform/synth.h"
#include "midi/platform/wire_sink.h"

namespace {

// Every sink, in one table: wire_open chooses a row, and the wire's other operations go to it.
constexpr WireSink SINKS[] = {
    {WIRE_MEMORY, memory_open, memory_put, nullptr, nullptr, nullptr},
    {WIRE_FILE, file_open, file_put, file_flush, file_take_failure, file_close},
    {WIRE_WAV, synth_wav_open, synth_put, nullptr, synth_sink_take_failure, synth_close},
    {WIRE_SYNTH, synth_live_open, synth_put, nullptr, synth_sink_take_failure, synth_close},
    {WIRE_SEQ, seq_open, alsa_put, nullptr, alsa_take_failure, seq_close},
    {WIRE_RAWMIDI, rawmidi_open, alsa_put, nullptr, alsa_take_failure, rawmidi_close},
};

const WireSink* row(WireKind kind) {
    for (const WireSink& s : SINKS)
        if (s.kind == kind) return &s;
    return nullptr;
}

struct Wire {
    const WireSink* sink = nullptr; // the open one
    WireSetup setup{WIRE_SERIAL, "", ""};
    bool memory = false;
    std::string error;   // why the last open failed, or what of it did
    std::string failure; // what failed after the open, until wire_take_failure hands it out
};

std::mutex wire_lock;
Wire w;

// Notices come from the ALSA sinks' sender thread too.
struct Notice {
    std::mutex lock;
    std::string text;
    uint32_t serial = 0;
};
Notice notice;

const WireSink* try_open(WireKind kind) {
    const WireSink* s = row(kind);
    return s->open(w.setup, &w.error) ? s : nullptr;
}

// The serial wire without /O and /P: an ALSA synthesizer or hardware port, else the built-in synth
// when a SoundFont is installed, else the sequencer to a user program's port or to none (left for
// aconnect). The sequencer stays open until the synth has really started, so that a synth that cannot
// sound gives way to it; why it could not is a notice, as the wire may still play.
const WireSink* open_serial_by_itself() {
    const WireSink* seq = row(WIRE_SEQ);
    bool begun = seq_begin(w.setup, &w.error);
    if (begun && seq_connect_device(&w.error)) return seq_start(&w.error) ? seq : nullptr;
    if (synth_has_soundfont()) {
        std::string why;
        if (row(WIRE_SYNTH)->open(w.setup, &why)) {
            if (begun) seq_close();
            w.error.clear(); // the sequencer's trouble does not matter now
            return row(WIRE_SYNTH);
        }
        wire_note_notice(why);
    }
    if (!begun) return nullptr;
    seq_connect_user(&w.error);
    return seq_start(&w.error) ? seq : nullptr;
}

// The one place that decides where the bytes go.
const WireSink* open_chosen() {
    const WireSetup& s = w.setup;
    if (w.memory) return try_open(WIRE_MEMORY);
    if (path_is_wav(s.out_path)) return try_open(WIRE_WAV);
    if (!s.out_path.empty()) return try_open(WIRE_FILE);
    if (s.chip == WIRE_MPU) return try_open(WIRE_RAWMIDI);
    if (port_names_synth(s.port)) return try_open(WIRE_SYNTH);
    if (!s.port.empty()) return try_open(WIRE_SEQ);
    return open_serial_by_itself();
}

// What the open sink has to tell of a failure joins what is waiting to be told.
void take_sink_failure() {
    std::string why;
    if (!w.sink || !w.sink->take_failure || !w.sink->take_failure(&why)) return;
    if (w.failure.empty()) w.failure = why;
}

// What the sink could not do by its close (the last lines of a capture, a WAV file's end) is still told.
void close_locked() {
    if (!w.sink) return;
    if (w.sink->close) w.sink->close();
    take_sink_failure();
    w.sink = nullptr;
}

} // namespace

void wire_note_notice(const std::string& text) {
    std::lock_guard<std::mutex> g(notice.lock);
    notice.text = text;
    ++notice.serial;
}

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
    w.setup.chip = chip;
    w.sink = open_chosen();
    return w.sink ? w.sink->kind : WIRE_NONE;
}

void wire_close() {
    std::lock_guard<std::mutex> g(wire_lock);
    close_locked();
}

WireKind wire_kind() {
    std::lock_guard<std::mutex> g(wire_lock);
    return w.sink ? w.sink->kind : WIRE_NONE;
}

bool wire_attached(WireChip chip) {
    std::lock_guard<std::mutex> g(wire_lock);
    return w.sink && w.setup.chip == chip;
}

void wire_put(uint8_t b) {
    std::lock_guard<std::mutex> g(wire_lock);
    if (w.sink) w.sink->put(b);
}

void wire_flush() {
    std::lock_guard<std::mutex> g(wire_lock);
    if (w.sink && w.sink->flush) w.sink->flush();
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

uint32_t wire_notice(char* text, size_t size) {
    std::lock_guard<std::mutex> g(notice.lock);
    std::snprintf(text, size, "%s", notice.text.c_str());
    return notice.serial;
}
