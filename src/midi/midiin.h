#pragma once
// MIDI input: what a keyboard plays into zkt, handed to the screen's loop one whole message at a time.
//
// Frame hook-up: midiin_set_options(/N or nullptr) and midiin_open(type) after the interface's open,
// midiin_close() at shutdown. The screen's loop waits on midiin_fd() beside the keys and takes every
// waiting message with midiin_poll. Sources:
//   ALSA sequencer (types 1-4): client "zkt in" with the port "zkt in"; without /N it subscribes to
//     every hardware and VirMIDI port that sends (not Midi Through, not zkt's own ports) and to those
//     that come later (System Announce); /N<client:port or name> subscribes to that port alone;
//   ALSA rawmidi (type 5): the input of the device the MPU wire opened;
//   memory (tests): the bytes midiin_feed is given.
// Every source's bytes go through the wire's parser (running status, SysEx whole, resynchronised at
// the next status byte); real-time bytes (timing clock, Active Sensing) and system common messages
// are dropped. No source writes to the console: the caller tells what failed (midiin_error).

#include <cstddef>
#include <cstdint>

// One message that came in.
struct MidiInMsg {
    uint8_t status;       // 80h-EFh, or F0h for a SysEx
    uint8_t data1, data2; // absent bytes are 0
    const uint8_t* sysex; // F0h: the bytes between F0h and F7h (both excluded); valid until the next poll
    size_t length;        // F0h: how many
    uint64_t at_ns;       // when it arrived, in the player's timer base (timer_now_ns)
};

// The /N option: nullptr or "" = every hardware and VirMIDI port, "-" = no input, else a port
// (client:port, or a client's name as aconnect takes it); copied.
void midiin_set_options(const char* port);
// Opens the input that belongs to interface type `type` (closing an open one): 0 when it is open or
// the type (or /N-) has none, -1 when it could not be had (midiin_error says why).
int16_t midiin_open(int16_t type);
// Closes the input and forgets what is waiting. Safe when none is open.
void midiin_close();
// Why the last open failed ("no ALSA sequencer: ...", "cannot connect from 20:0: ..."), "" when it did not.
const char* midiin_error();

// Takes the oldest waiting message into *msg; false (and *msg untouched) when none waits. Never blocks.
bool midiin_poll(MidiInMsg* msg);
// A descriptor that is readable while messages wait, and after the source changed until the next poll
// (for a wait on keys and input together); -1 when no input is open.
int midiin_fd();
// Where the input is connected from, for the screen ("KeyStation 49 (24:0)", "KeyStation 49 (24:0) and
// 2 more", "hw:1,0"); ""
// when it is connected from nothing (no input, or no port subscribed yet).
const char* midiin_source();
// Messages dropped because the screen did not take them in time (the waiting room holds 4096); a
// reading for tests.
uint32_t midiin_dropped();

// The memory source (tests): while on, midiin_open opens it whatever the type and options, and
// midiin_source reads "memory". Turning it on or off closes the open input.
void midiin_memory(bool on);
// Feeds bytes as source `source` (each source has its own parser state) that arrived at at_ns; the
// messages they complete wait for midiin_poll. The platform sources feed through it too. Any thread.
void midiin_feed(int source, const uint8_t* bytes, size_t n, uint64_t at_ns);
