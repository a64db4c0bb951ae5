#pragma once
// MIDI byte-stream parser: turns the bytes of a wire back into messages, for sinks that need whole
// messages (the built-in synthesizer).
//
// Follows the wire rules: running status for channel messages (cancelled by system common messages,
// kept across real-time bytes); SysEx from F0h to F7h, with real-time bytes F8h-FFh allowed in between
// and delivered at once; a SysEx may arrive in pieces (F0h and its first part, the rest later, as
// stored F7h escape events send it). Any other status byte ends an unterminated SysEx, which is then
// dropped. A SysEx longer than MIDIPARSE_SYSEX_MAX bytes is dropped whole. Data bytes without a status
// are ignored.

#include <cstddef>
#include <cstdint>
#include <vector>

// The largest SysEx delivered: the largest stored event (65535 bytes) plus its F0h.
constexpr size_t MIDIPARSE_SYSEX_MAX = 65536;

enum MidiMsgKind : uint8_t {
    MIDIMSG_CHANNEL,  // status 80h-EFh with its data bytes
    MIDIMSG_SYSEX,    // data: the bytes between F0h and F7h (both excluded)
    MIDIMSG_COMMON,   // F1h-F6h with its data bytes
    MIDIMSG_REALTIME, // F8h-FFh
};

// One parsed message.
struct MidiMsg {
    MidiMsgKind kind;
    uint8_t status;
    uint8_t data1, data2; // absent bytes are 0
    const uint8_t* data;  // SysEx only
    size_t length;        // SysEx only
};

// Parser state; start it with midiparse_init.
struct MidiParse {
    uint8_t status; // running status, or the system common status being collected; 0 = none
    uint8_t have;   // data bytes collected for it
    uint8_t data[2];
    bool in_sysex;
    bool sysex_overflow;
    std::vector<uint8_t> sysex;
};

// A receiver of parsed messages.
using MidiEmit = void (*)(void* ctx, const MidiMsg* msg);

// Puts the parser in its initial state (no running status, no SysEx).
void midiparse_init(MidiParse* p);
// Feeds one byte; calls emit for each message it completes.
void midiparse_byte(MidiParse* p, uint8_t b, MidiEmit emit, void* ctx);
