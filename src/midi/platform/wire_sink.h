#pragma once
// Inside the wire: what a sink is, and the operations of each. Read only by wire.cpp, which holds the
// one table of sinks and chooses among them, and by the sink files (wire_*.cpp).
//
// A sink is opened with the options the wire was given, takes the wire's bytes one by one, may hold
// some back until flushed, may fail after its open (told once, through take_failure), and is closed.
// wire.cpp calls every operation under its own lock, so a sink sees one call at a time.
// Each sink's operations carry its name (memory_, capture_, synth_sink_, alsa_seq_, alsa_rawmidi_);
// what the ALSA sinks share is alsa_.

#include <poll.h>

#include <cstddef>
#include <cstdint>
#include <string>

struct WireByte; // wire.h

// What wire_set_options gave.
struct WireSetup {
    std::string out_path; // /O: "" for none
    std::string port;     // /P: "" for none
};

// The operations of a sink, a row of the wire's table.
struct WireSink {
    // Returns false with *error saying why in one line ("cannot create x.txt: ...").
    bool (*open)(const WireSetup& setup, std::string* error);
    void (*put)(const WireByte& b); // the byte with its due time (wire.h tells what the times mean)
    void (*flush)(); // nullptr: holds nothing back
    // Drops what the sink holds scheduled and not yet delivered (a stop mid-play); the bytes put after
    // it come with at_once. nullptr: nothing is scheduled.
    void (*cancel)();
    // Why the sink stopped sending or lost bytes since the last call, once; false when nothing failed.
    bool (*take_failure)(std::string* why);
    void (*close)(); // nullptr: nothing to close
};

// Memory capture (wire_memory.cpp).
bool memory_open(const WireSetup& setup, std::string* error);
void memory_put(const WireByte& b);
size_t memory_captured(const WireByte** list);
void memory_clear();

// Capture file (wire_capture.cpp).
bool capture_open(const WireSetup& setup, std::string* error);
void capture_put(const WireByte& b);
void capture_flush();
bool capture_take_failure(std::string* why);
void capture_close();

// The built-in synth, live and rendering into a WAV file (wire_synth.cpp); its bytes go to
// synth_sink_put and its close is synth_close (synth.h).
bool synth_sink_open_live(const WireSetup& setup, std::string* error);
bool synth_sink_open_wav(const WireSetup& setup, std::string* error);
void synth_sink_put(const WireByte& b);
bool synth_sink_take_failure(std::string* why);
// /P names the built-in synth ("synth", "synth:<file.sf2>").
bool synth_sink_named(const std::string& port);
// /O names a WAV file.
bool synth_sink_wav_path(const std::string& path);

// ALSA sequencer (wire_seq.cpp). The open is alsa_seq_begin and alsa_seq_start; without /P the wire
// chooses the connection in between.
bool alsa_seq_open(const WireSetup& setup, std::string* error);
// Opens the client and its port and connects to /P; without /P leaves it unconnected and looks at
// what could be connected. Nothing is sent before alsa_seq_start.
bool alsa_seq_begin(const WireSetup& setup, std::string* error);
// Connects to the first SYNTHESIZER port, else the first hardware port; false when there is neither.
// A connection that fails leaves the port unconnected and says why in *error.
bool alsa_seq_connect_device(std::string* error);
// Connects to the first port of a user client, if there is one (else it is left for aconnect).
void alsa_seq_connect_user(std::string* error);
// Starts sending; closes the sink when it cannot.
bool alsa_seq_start(std::string* error);
void alsa_seq_close();

// ALSA rawmidi (wire_rawmidi.cpp).
bool alsa_rawmidi_open(const WireSetup& setup, std::string* error);
void alsa_rawmidi_close();
// The device it has open, "" when closed.
const std::string& alsa_rawmidi_device();

// What the ALSA sinks share (wire_alsa.cpp): their bytes go out on a sender thread, so wire_put never
// waits for a device; a MIDI cable's pace; and what they have to tell the user.
// A byte for the sender, and when it is to be delivered (CLOCK_MONOTONIC ns): its due time + latency,
// or 0 for at once.
struct AlsaByte {
    uint8_t b;
    int64_t at;
};
struct AlsaSender {
    // Adds the descriptors besides the wake-up to wait on (at most `room`); returns how many. May be
    // nullptr.
    int (*descriptors)(pollfd* fds, int room);
    // After every wait (the sequencer reads its System Announce here); may be nullptr.
    void (*woke)();
    // Sends a batch of bytes; with `waits`, the sender hands each byte over only once its time has
    // come, else at once (the sink schedules them itself).
    void (*send)(const AlsaByte* p, size_t n);
    // Drops what is scheduled and not yet delivered; may be nullptr.
    void (*cancel)();
    // The time of the last delivery the sink has scheduled itself (CLOCK_MONOTONIC ns): what is
    // sent is delivered by then. May be nullptr. Called under the sender's lock: reads an atomic only.
    int64_t (*until)();
    bool waits;
};
// Loads libasound if it is not yet loaded, and keeps ALSA's own error lines quiet (they would go to
// stderr, which is the screen). Returns false with *error saying why when the library is missing.
bool alsa_ready(std::string* error);
// "what: <ALSA's text of err>", or what alone when err is not negative.
std::string alsa_error(const std::string& what, int err);
// Starts the sender for the open sink's handles; the sender owns them until alsa_stop.
bool alsa_start(const AlsaSender& sender, std::string* error);
void alsa_put(const WireByte& b);
// The sinks' cancel (see WireSink).
void alsa_cancel();
// Waits until everything put so far was sent, then says how many events were lost and why, once.
bool alsa_take_failure(std::string* why);
// Sends what is queued and ends the sender. Safe when none runs.
void alsa_stop();
// Takes `bytes` of the wire's rate at time `at` (CLOCK_MONOTONIC ns, 0: now) and returns when they
// may go: `at`, or with wait, later when the rate is used up (SysEx pieces).
int64_t alsa_pace(size_t bytes, int64_t at, bool wait);
// CLOCK_MONOTONIC in ns.
int64_t alsa_now_ns();
// Opens a non-blocking duplex sequencer client named name into *seq (libasound loaded first). False
// with *error "<what>: <why>" (what: what it failed as, e.g. "no ALSA sequencer"), *seq then null.
bool alsa_open_client(struct _snd_seq** seq, const char* name, const std::string& what, std::string* error);
// A port of seq's, hidden from other clients, that System Announce (ports and clients that come and
// go) is sent to; its number, or a negative error.
int alsa_announce_port(struct _snd_seq* seq, const char* name);
// Where real time 0 of a started sequencer queue lies on CLOCK_MONOTONIC (ns) into *origin; 0, or the
// error of reading the queue's time.
int alsa_queue_origin(struct _snd_seq* seq, int queue, int64_t* origin);
// Counts lost events; the first one's reason is kept. Any thread.
void alsa_note_loss(int err, uint32_t events);
// A SysEx goes out in pieces of at most this many bytes, as the kernel's own rawmidi bridge sends them.
constexpr size_t ALSA_SYSEX_PIECE = 256;
// How long a send the receiver has no room for is tried again before the event counts as lost.
constexpr int ALSA_SEND_PATIENCE_MS = 1000;
