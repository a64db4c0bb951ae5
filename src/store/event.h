#pragma once
// The Event record every module passes around, and the SMF and MIDI byte values it holds.

#include <cstdint>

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

// Channel message kinds: the high nibble of the status byte, whose low nibble is the channel (0..15).
constexpr uint8_t MIDI_NOTE_OFF = 0x80;
constexpr uint8_t MIDI_NOTE_ON = 0x90;
constexpr uint8_t MIDI_POLY_PRESSURE = 0xA0;
constexpr uint8_t MIDI_CONTROL = 0xB0;
constexpr uint8_t MIDI_PROGRAM = 0xC0;
constexpr uint8_t MIDI_CHANNEL_PRESSURE = 0xD0;
constexpr uint8_t MIDI_PITCH_BEND = 0xE0;
// The kind of a channel message's status byte.
constexpr uint8_t midi_kind(uint8_t status) {
    return static_cast<uint8_t>(status & 0xF0);
}

// System bytes: SysEx start and continuation, the file's meta prefix, and the real-time messages.
constexpr uint8_t MIDI_SYSEX = 0xF0;
constexpr uint8_t MIDI_SYSEX_END = 0xF7;
constexpr uint8_t SMF_META = 0xFF;
constexpr uint8_t MIDI_CLOCK = 0xF8;
constexpr uint8_t MIDI_SONG_POSITION = 0xF2;
constexpr uint8_t MIDI_START = 0xFA;
constexpr uint8_t MIDI_CONTINUE = 0xFB;
constexpr uint8_t MIDI_STOP = 0xFC;

// Controller numbers.
constexpr uint8_t CC_VOLUME = 0x07;
constexpr uint8_t CC_PAN = 0x0A;
constexpr uint8_t CC_EXPRESSION = 0x0B;
constexpr uint8_t CC_HOLD = 0x40;
constexpr uint8_t CC_RESET_ALL = 0x79;
constexpr uint8_t CC_ALL_NOTES_OFF = 0x7B;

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
