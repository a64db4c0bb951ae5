#pragma once
// MIDI wire sinks: where the bytes that the emulated 8251 or MPU-401 transmit actually go.
//
// One sink at a time, opened when an interface is opened, from one table of sinks (wire_sink.h), each
// in a file of its own:
//   memory capture (tests, wire_memory.cpp): every byte with the interrupt number it went out in
//     (timer.h);
//   capture file (/O<file>, wire_capture.cpp): one line per byte, "<microseconds since open> <HH>",
//     written to the file in batches: at most 100 ms after a byte while bytes flow, at wire_flush and
//     at the close;
//   WAV render (/O<file>.wav, wire_synth.cpp): the built-in synth (synth.h) renders what is played
//     into the file;
//   built-in synth (serial types 1-4, wire_synth.cpp): with /Psynth or /Psynth:<file.sf2>; and without
//     /P when ALSA offers no synthesizer or hardware port and a SoundFont is installed;
//   ALSA sequencer (serial types 1-4, wire_seq.cpp): client "zkt", one output port, connected to the
//     /P<client:port> destination, else the first SYNTHESIZER port, else the first hardware port, else
//     (when the built-in synth does not start) the first port of a user client, else left for
//     aconnect; only MIDI_GENERIC ports count. SysEx goes out in pieces of 256 bytes; a destination
//     that goes away is noticed and connected again when a port of its client name comes back;
//   ALSA rawmidi (MPU type 5, wire_rawmidi.cpp): the first hardware MIDI output, or /P<hw:X,Y>.
// The sequencer and rawmidi sinks send from a thread of their own (wire_alsa.cpp), so wire_put never
// waits for them; what they fail to send is counted and told through wire_take_failure and
// wire_notice.
// Without a sink the serial line reads "not ready" and the MPU is absent (ports.h), so the open fails
// as on a PC-98 without the hardware. No sink writes to the console: the caller tells what failed.

#include <cstddef>
#include <cstdint>

// Which chip a wire belongs to.
enum WireChip : uint8_t { WIRE_SERIAL = 0, WIRE_MPU = 1 };

// Kinds of sink.
enum WireKind : uint8_t {
    WIRE_NONE = 0,
    WIRE_MEMORY,
    WIRE_FILE,
    WIRE_SEQ,
    WIRE_RAWMIDI,
    WIRE_SYNTH,
    WIRE_WAV
};

// Sets the /O capture path and the /P port name (nullptr or "" = not given); copied.
void wire_set_options(const char* out_path, const char* port);

// Opens the sink for a chip, closing any open one: memory capture when turned on, else the /O file,
// else ALSA (sequencer for the serial chip, rawmidi for the MPU) or the built-in synth. Returns the
// kind opened, WIRE_NONE when nothing could be opened (wire_last_error says why).
WireKind wire_open(WireChip chip);
// Closes the open sink (flushes a capture file). Safe when none is open.
void wire_close();
// Kind of the open sink, and the chip it is attached to.
WireKind wire_kind();
bool wire_attached(WireChip chip);
// Sends one byte to the open sink (dropped when none). Never fails and never waits for a device: the
// ALSA sinks queue it for their sender. A capture file whose write fails takes no more bytes
// (wire_take_failure says why). The byte is due at the time wire_set_due gave last (see WireByte).
void wire_put(uint8_t b);
// Sets the due time of the bytes put from now on, in the timer's base (timer_now_ns): the clock sets
// the exact song time of the tick it sends, and WIRE_DUE_NOW when it is done, after which a byte is due
// at the latest period boundary (timer_boundary_ns), the grid the clock's own times sit on.
constexpr uint64_t WIRE_DUE_NOW = UINT64_MAX;
void wire_set_due(uint64_t due_ns);
// The latency L of the real sinks, the same for every byte: each byte is heard at its due time + L.
// 20 ms, or ZKT_LATENCY_MS (0..1000) from the environment.
constexpr uint64_t WIRE_LATENCY_DEFAULT_NS = 20000000;
uint64_t wire_latency_ns();
// Hands what the sink holds back to it now (the capture file's batch): the end of every play.
void wire_flush();
// A stop mid-play: the sink drops what it holds scheduled and not yet delivered, and the bytes put
// after this go out at once (WireByte.at_once), until wire_set_due gives a due time again.
void wire_cancel();

// What failed since the last call, handed out once (valid until the next call), "" when nothing did;
// also what failed by the close of the last sink: after waiting until everything put so far was sent,
// "MIDI out: N events lost: <reason of the first>" for the events the ALSA sinks could not send, or
// why the capture file or the WAV file stopped taking bytes ("cannot write wire.txt: No space left on
// device", "built-in synth: cannot write song.wav: ...").
const char* wire_take_failure();
// The latest notice of the wire ("MIDI out: <port> went away", "... reconnected to ..." from the ALSA
// sinks; "built-in synth: <why>" when the synth could not sound and the sequencer plays instead), ""
// when none; returns a number that changes with every new notice.
uint32_t wire_notice(char* text, size_t size);

// Memory capture for tests: while on, wire_open attaches a memory sink whatever the options say.
// Turning it on or off clears what was captured.
void wire_capture_memory(bool on);
// One byte of the wire, as every sink gets it.
//   due_ns is when the listener should hear it: the exact song time of the tick it belongs to, in the
//   timer's base (timer_now_ns; timer_mono_ns turns it into CLOCK_MONOTONIC). The interrupt sends the
//   bytes of tick k at the run that passes tick k+1, 0 to one period plus one tick after their time;
//   due_ns takes that lateness off, so the differences between the bytes of a play are the song's own
//   times (tempo map, offset keys and GRPH included), whatever the load. It never runs backwards from
//   one byte to the next, but past a real-time byte: an entry queued only after its tick had passed is
//   due at that tick's time, before the timing clocks of the ticks since. A byte the foreground sends
//   (Start, reset, notes off) is due at the latest period boundary. A real sink delivers each byte at
//   due_ns + wire_latency_ns().
//   sent_ns is when the byte went out in the interrupt model: the nominal time of the interrupt that
//   sent it (start + n periods), or the time the foreground sent it.
struct WireByte {
    uint8_t b;        // the byte
    uint32_t irq;     // timer_irq_count() when it went out
    uint64_t due_ns;  // when it is due (timer base)
    uint64_t sent_ns; // when it went out (timer base)
    bool clocked;     // the clock gave due_ns (the song's time); false for a byte of the foreground's
    uint8_t at_once;  // 1: after a wire_cancel (a stop): deliver now, not at due_ns + latency
};
// Returns the number of captured bytes and points *list at them (valid until the next byte or clear).
size_t wire_captured(const WireByte** list);
// Forgets the captured bytes.
void wire_capture_clear();

// A one-line description of why the last open failed ("built-in synth: no audio device", "no ALSA
// sequencer: ..."), or of the automatic connection that failed after it; "" when neither.
const char* wire_last_error();

// The rawmidi device the MPU wire has open ("hw:1,0"), where its input is read; "" when it has none.
const char* wire_rawmidi_device();
