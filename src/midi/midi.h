#pragma once
// MIDI interface drivers: open/reset an interface and send bytes through its output routine.
//
// Frame hook-up (start-up and shutdown):
//   the command line gives /In (type), /O<file> and /P<port>;
//   midi_set_wire_options(out_path_or_nullptr, port_or_nullptr);   before the open
//   type = midi_open(1, type); if type < 0: con_puts("MIDI I/F NOT READY !!\n"), key_wait, type = 0;
//   ... main menu ...
//   midi_open(0, midi_if_type());                                   at shutdown, before the screen restore
//
// All output goes through the current output routine. Foreground callers disable interrupts
// (intr_disable/intr_enable, which midi/clock.h brings) around each whole message or sequence, since the
// clock interrupt sends too.

#include <cstddef>
#include <cstdint>

// Number of interface types (valid types are 0 .. IF_TYPE_COUNT - 1).
constexpr int16_t IF_TYPE_COUNT = 7;
// Name of interface type 0..6 as the play screen shows it ("" for another value).
const char* midi_if_name(int16_t type);

// The current interface type: the type of the last successful open, 0 after a failed one.
int16_t midi_if_type();
// The current output routine (null_out while no interface is open).
using MidiOut = void (*)(uint8_t b);
MidiOut midi_out_routine();
// Test hook: puts out in place of the current output routine until the next midi_open.
void midi_set_out_routine(MidiOut out);
// The last status byte midi_send put on the wire, 0 when none (cleared by midi_out and every flush);
// a reading for tests.
uint16_t midi_running_status();
// Forgets the last status byte, so that the next midi_send puts its own on the wire (a flush may have
// dropped what it belonged to).
void midi_forget_running_status();

// Where the wire of the next midi_open goes: the /O capture path and the /P port (nullptr = not given).
void midi_set_wire_options(const char* out_path, const char* port);

// Why the wire of the last open could not be had, in a few words ("cannot create wire.txt: ..."), or
// what of it is missing after a successful open ("cannot connect to 20:0: ..."); "" when it was had
// whole or the type needs none.
const char* midi_wire_error();

// What the wire could not do during the play or by its close, once: after the sends of the ALSA sinks
// have gone out, "MIDI out: N events lost: <reason>" when some were lost, or why the capture file (/O)
// or the WAV file stopped being written; "" when nothing failed since the last call.
const char* midi_wire_failure();
// The wire's latest notice ("MIDI out: <port> went away", "built-in synth: no audio device" when it
// gave way to the sequencer; "" when none) and a number that changes with each new one.
uint32_t midi_wire_notice(char* text, size_t size);

// How long the notes go on sounding inside this process after a play's notes off: the built-in synth's
// ring-out (milliseconds) while it plays live, 0 for every other wire (a device rings out on its own, a
// WAV file holds its ring-out). A program that ends after a play waits that long first.
uint32_t midi_wire_ring_ms();

// The time from a byte's due time to when the listener hears it, the same for every byte of the wire
// (nanoseconds).
uint64_t midi_wire_latency_ns();

// Opens interface `type` for use (init nonzero) or only resets it (init 0). Returns type, or -1 when
// the type is unknown or the hardware does not answer; midi_if_type() becomes type or 0.
int16_t midi_open(int16_t init, int16_t type);
// Sends one byte that is not part of a channel message; clears running status.
void midi_out(uint8_t b);
// Sends a channel message with running status; FEh in data1 or data2 means that byte is absent.
void midi_send(uint8_t status, uint8_t data1, uint8_t data2);
// MIDI thru: what the input brings is sent on to the output. On unless turned off (/T-).
void midi_set_thru(bool on);
// Sends a channel message that came in on to the output when thru is on, whole (interrupts off around
// it). Never into a capture file or a WAV render: their records are the play's alone.
void midi_thru(uint8_t status, uint8_t data1, uint8_t data2);
// Sends len_hi:len_lo bytes from data, each through midi_out.
void midi_send_block(uint8_t len_hi, uint8_t len_lo, const uint8_t* data);
// Hands what the wire's sink holds back to it now (a capture file's batch): the end of every play.
void midi_flush();
// A stop in the middle of a play: what the wire holds scheduled and not yet delivered is dropped, and
// what is sent after it (Stop, notes off) goes out at once.
void midi_wire_cancel();

// Built-in serial port (types 1-4): sets the bit clock and resets the 8251; with init, sets mode and
// command and waits for the ready line. Returns 0, or 1 when the line stays not ready for 32000 reads.
int16_t rs_open(int16_t init);
// Waits for the 8251's transmitter and writes b to it.
void rs_out(uint8_t b);
// MPU-401 (type 5): drains, resets and, with init, enters UART mode. Returns 0, or 1 on a timeout.
int16_t mpu_open(int16_t init);
// Waits until the MPU accepts a byte (draining its input) and writes b to it.
void mpu_out(uint8_t b);
// SB MIDI placeholder (type 6): always succeeds (returns 0).
int16_t sb_open(int16_t init);
// SB MIDI placeholder output: discards b.
void sb_out(uint8_t b);
// Output of type 0 and of a failed open: discards b.
void null_out(uint8_t b);
