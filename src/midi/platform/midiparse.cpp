/*
 * Sorts each incoming byte by value: real-time bytes are emitted at once and leave the parser
 * state alone, other bytes with bit 7 set go to status_byte, and the rest go to data_byte.
 * Progress between calls lives in the caller's MidiParse, which midiparse_init has to prepare
 * first. A SysEx message points into the parser's own buffer, which is cleared once emit returns,
 * so a receiver must use or copy the bytes before then.
 */
#include "midi/platform/midiparse.h"

#include "midibyte/midibyte.h"

namespace {

// Data bytes that follow a status byte.
uint8_t data_length(uint8_t status) {
    if (status < 0xF0) return midibyte_channel_data(status);
    switch (status) {
    case 0xF1: // MTC quarter frame
    case 0xF3: // song select
        return 1;
    case 0xF2: // song position
        return 2;
    default:
        return 0;
    }
}

void emit_short(MidiParse* p, MidiEmit emit, void* ctx) {
    MidiMsg m{
        p->status < 0xF0 ? MIDIMSG_CHANNEL : MIDIMSG_COMMON, p->status, p->data[0], p->data[1], nullptr, 0};
    emit(ctx, &m);
}

void end_sysex(MidiParse* p, bool complete, MidiEmit emit, void* ctx) {
    if (complete && !p->sysex_overflow) {
        MidiMsg m{MIDIMSG_SYSEX, 0xF0, 0, 0, p->sysex.data(), p->sysex.size()};
        emit(ctx, &m);
    }
    p->in_sysex = false;
    p->sysex_overflow = false;
    p->sysex.clear();
}

void status_byte(MidiParse* p, uint8_t b, MidiEmit emit, void* ctx) {
    // Only F7h completes the SysEx; another status discards it and is then handled below as a
    // status in its own right.
    if (p->in_sysex) end_sysex(p, b == 0xF7, emit, ctx);
    if (b == 0xF7) {
        p->status = 0;
        return;
    }
    if (b == 0xF0) {
        p->status = 0;
        p->in_sysex = true;
        return;
    }
    p->status = b;
    p->have = 0;
    p->data[0] = p->data[1] = 0;
    if (data_length(b) == 0) { // tune request and undefined F4h/F5h: no data
        emit_short(p, emit, ctx);
        p->status = 0;
    }
}

void data_byte(MidiParse* p, uint8_t b, MidiEmit emit, void* ctx) {
    if (p->in_sysex) {
        // Byte 65537 sets the flag, and end_sysex then emits nothing.
        if (p->sysex.size() < MIDIPARSE_SYSEX_MAX)
            p->sysex.push_back(b);
        else
            p->sysex_overflow = true;
        return;
    }
    if (p->status == 0) return;
    p->data[p->have++] = b;
    if (p->have < data_length(p->status)) return;
    emit_short(p, emit, ctx);
    // The status stays for channel messages: 90h 3Ch 40h 3Eh 40h gives two messages, both with
    // status 90h.
    p->have = 0;
    p->data[0] = p->data[1] = 0;
    if (p->status >= 0xF0) p->status = 0; // system common messages have no running status
}

} // namespace

void midiparse_init(MidiParse* p) {
    p->status = 0;
    p->have = 0;
    p->data[0] = p->data[1] = 0;
    p->in_sysex = false;
    p->sysex_overflow = false;
    p->sysex.clear();
}

void midiparse_byte(MidiParse* p, uint8_t b, MidiEmit emit, void* ctx) {
    if (midibyte_is_realtime(b)) {
        MidiMsg m{MIDIMSG_REALTIME, b, 0, 0, nullptr, 0};
        emit(ctx, &m);
        return;
    }
    if (b & 0x80)
        status_byte(p, b, emit, ctx);
    else
        data_byte(p, b, emit, ctx);
}
