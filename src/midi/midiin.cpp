#include "midi/midiin.h"

#include <fcntl.h>
#include <unistd.h>

#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "midi/platform/input.h"
#include "midi/platform/midiparse.h"
#include "midi/platform/wire.h"

namespace {

// Messages the screen has not taken yet; beyond this many the newest are dropped and counted.
constexpr size_t WAITING_MAX = 4096;

enum InputKind : uint8_t { INPUT_NONE, INPUT_MEMORY, INPUT_SEQ, INPUT_RAWMIDI };

struct Waiting {
    MidiInMsg msg;
    std::vector<uint8_t> sysex;
};

struct Input {
    std::mutex lock; // guards everything below; the sources' threads feed under it
    InputKind kind = INPUT_NONE;
    bool memory = false;
    std::string port;   // /N
    std::string error;  // of the last open
    std::string source; // where it is connected from
    std::map<int, MidiParse> parsers;
    std::deque<Waiting> waiting;
    Waiting taken; // the message the last poll handed out: its SysEx stays valid until the next
    uint32_t dropped = 0;
    int ready[2] = {-1, -1}; // a pipe that holds one byte while messages wait
    bool signalled = false;
};
Input in;

// What a parser completes while feeding: the message and its arrival time.
struct Feed {
    uint64_t at_ns;
};

void signal_ready() {
    if (in.signalled || in.ready[1] < 0) return;
    uint8_t one = 1;
    in.signalled = write(in.ready[1], &one, 1) == 1;
}

void clear_ready() {
    if (!in.signalled) return;
    uint8_t drop;
    while (read(in.ready[0], &drop, 1) == 1) {
    }
    in.signalled = false;
}

// Only channel messages and SysEx are of use to a player's input: the clock, Active Sensing and the
// system common messages go.
void keep(void* ctx, const MidiMsg* m) {
    if (m->kind != MIDIMSG_CHANNEL && m->kind != MIDIMSG_SYSEX) return;
    if (in.waiting.size() >= WAITING_MAX) {
        ++in.dropped;
        return;
    }
    Waiting w{};
    w.msg = {m->status, m->data1, m->data2, nullptr, 0, static_cast<Feed*>(ctx)->at_ns};
    if (m->kind == MIDIMSG_SYSEX) {
        w.sysex.assign(m->data, m->data + m->length);
        w.msg.length = m->length;
    }
    in.waiting.push_back(std::move(w));
    signal_ready();
}

bool open_ready_pipe() {
    if (in.ready[0] >= 0) return true;
    return pipe2(in.ready, O_NONBLOCK | O_CLOEXEC) == 0 || (in.ready[0] = in.ready[1] = -1, false);
}

void close_ready_pipe() {
    for (int& fd : in.ready) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
    in.signalled = false;
}

// Stops the open source's thread first (outside the lock it feeds under), then forgets its state.
void close_source() {
    InputKind kind;
    {
        std::lock_guard<std::mutex> g(in.lock);
        kind = in.kind;
        in.kind = INPUT_NONE;
    }
    if (kind == INPUT_SEQ) input_seq_close();
    if (kind == INPUT_RAWMIDI) input_rawmidi_close();
    std::lock_guard<std::mutex> g(in.lock);
    in.parsers.clear();
    in.waiting.clear();
    in.source.clear();
    in.dropped = 0;
    close_ready_pipe();
}

// The one place that decides where the input comes from.
InputKind chosen_kind(int16_t type) {
    if (in.memory) return INPUT_MEMORY;
    if (in.port == "-") return INPUT_NONE;
    if (type >= 1 && type <= 4) return INPUT_SEQ;
    if (type == 5 && *wire_rawmidi_device()) return INPUT_RAWMIDI;
    return INPUT_NONE;
}

} // namespace

void midiin_set_options(const char* port) {
    std::lock_guard<std::mutex> g(in.lock);
    in.port = port ? port : "";
}

int16_t midiin_open(int16_t type) {
    close_source();
    std::string port, error;
    InputKind kind;
    {
        std::lock_guard<std::mutex> g(in.lock);
        in.error.clear();
        kind = chosen_kind(type);
        if (kind == INPUT_NONE) return 0;
        if (!open_ready_pipe()) {
            in.error = "MIDI in: cannot make a pipe";
            return -1;
        }
        if (kind == INPUT_MEMORY) in.source = "memory";
        port = in.port;
        in.kind = kind; // before the source's thread first feeds
    }
    bool ok = kind == INPUT_MEMORY || (kind == INPUT_SEQ ? input_seq_open(port, &error)
                                                         : input_rawmidi_open(wire_rawmidi_device(), &error));
    if (ok) return 0;
    {
        std::lock_guard<std::mutex> g(in.lock);
        in.kind = INPUT_NONE;
    }
    close_source();
    std::lock_guard<std::mutex> g(in.lock);
    in.error = error;
    return -1;
}

void midiin_close() {
    close_source();
}

const char* midiin_error() {
    std::lock_guard<std::mutex> g(in.lock);
    return in.error.c_str();
}

bool midiin_poll(MidiInMsg* msg) {
    std::lock_guard<std::mutex> g(in.lock);
    if (in.waiting.empty()) {
        clear_ready();
        return false;
    }
    in.taken = std::move(in.waiting.front());
    in.waiting.pop_front();
    if (in.waiting.empty()) clear_ready();
    in.taken.msg.sysex = in.taken.sysex.data();
    *msg = in.taken.msg;
    return true;
}

int midiin_fd() {
    std::lock_guard<std::mutex> g(in.lock);
    return in.kind == INPUT_NONE ? -1 : in.ready[0];
}

const char* midiin_source() {
    std::lock_guard<std::mutex> g(in.lock);
    static std::string shown;
    shown = in.source;
    return shown.c_str();
}

uint32_t midiin_dropped() {
    std::lock_guard<std::mutex> g(in.lock);
    return in.dropped;
}

void midiin_memory(bool on) {
    close_source();
    std::lock_guard<std::mutex> g(in.lock);
    in.memory = on;
}

void midiin_feed(int source, const uint8_t* bytes, size_t n, uint64_t at_ns) {
    std::lock_guard<std::mutex> g(in.lock);
    if (in.kind == INPUT_NONE) return;
    auto [it, fresh] = in.parsers.try_emplace(source);
    if (fresh) midiparse_init(&it->second);
    Feed feed{at_ns};
    for (size_t i = 0; i < n; ++i)
        midiparse_byte(&it->second, bytes[i], keep, &feed);
}

// A change wakes the screen's loop, which shows it.
void input_set_source(const std::string& text) {
    std::lock_guard<std::mutex> g(in.lock);
    if (in.source == text) return;
    in.source = text;
    signal_ready();
}
