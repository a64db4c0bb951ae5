#pragma once
// The Event record every module passes around, and the SMF byte values it holds (the MIDI ones are
// midibyte's).

#include <cstdint>

#include "midibyte/midibyte.h"

// Meta event types (the byte after FFh in a file; an Event's status below 80h).
constexpr uint8_t META_SEQ_NUMBER = 0x00;
constexpr uint8_t META_TEXT = 0x01;
constexpr uint8_t META_COPYRIGHT = 0x02;
constexpr uint8_t META_NAME = 0x03;
constexpr uint8_t META_INSTRUMENT = 0x04;
constexpr uint8_t META_LYRIC = 0x05;
constexpr uint8_t META_MARKER = 0x06;
constexpr uint8_t META_CUE = 0x07;
constexpr uint8_t META_CHANNEL_PREFIX = 0x20;
constexpr uint8_t META_PORT = 0x21;
constexpr uint8_t META_EOT = 0x2F; // end of track
constexpr uint8_t META_TEMPO = 0x51;
constexpr uint8_t META_SMPTE = 0x54;
constexpr uint8_t META_TIME_SIG = 0x58;
constexpr uint8_t META_KEY_SIG = 0x59;

// The prefix of a meta event in a file's track bytes.
constexpr uint8_t META_PREFIX = 0xFF;

// The unpacked event record.
struct Event {
    uint32_t prev;   // previous cell of the chain, 0 for none
    uint32_t next;   // next cell of the chain, 0 for none
    uint32_t delta;  // ticks since the previous event of the track or chain
    uint8_t status;  // 00h-7Fh meta type (2Fh end of track), 80h-EFh channel message, F0h/F7h SysEx
    uint8_t data1;   // first data byte; for a long event bits 8-15 of length
    uint8_t data2;   // second data byte, FEh when absent; for a long event the low byte of length
    uint32_t gate;   // note-on in the edit list: ticks to its note-off (0 for a note without length)
    uint32_t length; // bytes of variable data (long events)
    uint8_t* data;   // the variable data (long events); null when length is 0
};

// Gives a long event its length and data: data1 and data2 carry its two low bytes as well.
inline void el_set_long(Event* ev, uint32_t length, uint8_t* data) {
    ev->length = length;
    ev->data1 = static_cast<uint8_t>(length >> 8);
    ev->data2 = static_cast<uint8_t>(length);
    ev->data = data;
}

// Value of data1/data2 for an absent data byte (program change, channel pressure).
constexpr uint8_t EV_NO_DATA = 0xFE;

// True for a meta or SysEx event, whose cell holds length and data.
inline bool el_is_long(uint8_t status) {
    return status < 0x80 || status == MIDI_SYSEX || status == MIDI_SYSEX_END;
}
