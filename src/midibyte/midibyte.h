#pragma once
// The MIDI byte values the whole program shares: channel message kinds, system and real-time
// bytes, controller numbers. Header-only, on the bottom floor, so the store, the SMF code and the
// MIDI drivers all name a byte the same way without any of them reaching another.

#include <cstdint>

// Channel message kinds: the high nibble of the status byte, whose low nibble is the channel (0..15).
constexpr uint8_t MIDI_NOTE_OFF = 0x80;
constexpr uint8_t MIDI_NOTE_ON = 0x90;
constexpr uint8_t MIDI_POLY_PRESSURE = 0xA0;
constexpr uint8_t MIDI_CONTROL = 0xB0;
constexpr uint8_t MIDI_PROGRAM = 0xC0;
constexpr uint8_t MIDI_CHANNEL_PRESSURE = 0xD0;
constexpr uint8_t MIDI_PITCH_BEND = 0xE0;
// The kind of a channel message's status byte.
constexpr uint8_t midibyte_kind(uint8_t status) {
    return static_cast<uint8_t>(status & 0xF0);
}
// How many data bytes follow a channel message's status byte: one for a program change and a channel
// pressure, two for the others.
constexpr uint8_t midibyte_channel_data(uint8_t status) {
    return (status & 0xE0) == 0xC0 ? 1 : 2;
}

// System bytes: SysEx start and continuation, and the real-time messages.
constexpr uint8_t MIDI_SYSEX = 0xF0;
constexpr uint8_t MIDI_SYSEX_END = 0xF7;
constexpr uint8_t MIDI_CLOCK = 0xF8;
constexpr uint8_t MIDI_SONG_POSITION = 0xF2;
constexpr uint8_t MIDI_START = 0xFA;
constexpr uint8_t MIDI_CONTINUE = 0xFB;
constexpr uint8_t MIDI_STOP = 0xFC;
// A real-time message (F8h..FFh): one byte, which may come between the bytes of any other message.
constexpr bool midibyte_is_realtime(uint8_t b) {
    return b >= MIDI_CLOCK;
}

// Controller numbers.
constexpr uint8_t CC_VOLUME = 0x07;
constexpr uint8_t CC_PAN = 0x0A;
constexpr uint8_t CC_EXPRESSION = 0x0B;
constexpr uint8_t CC_HOLD = 0x40;
constexpr uint8_t CC_RESET_ALL = 0x79;
constexpr uint8_t CC_ALL_NOTES_OFF = 0x7B;
