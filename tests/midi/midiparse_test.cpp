// The wire parser of the built-in synth: running status, SysEx in pieces and around real-time bytes.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "midi/platform/midiparse.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Msgs = std::vector<std::string>;

std::string hex(uint8_t b) {
    // Room for two digits and the terminating zero.
    char buf[4];
    std::snprintf(buf, sizeof buf, "%02X", b);
    return buf;
}

// Callback of the parser; ctx is the Msgs list that parse passes along. Each message becomes text
// at once, so no pointer into the parser's data outlives the call.
void collect(void* ctx, const MidiMsg* m) {
    auto* out = static_cast<Msgs*>(ctx);
    std::string s;
    switch (m->kind) {
    case MIDIMSG_REALTIME:
        s = "RT " + hex(m->status);
        break;
    case MIDIMSG_SYSEX:
        s = "SX";
        // Only the first eight data bytes are spelled out. A longer SysEx gets its length
        // appended, which keeps the expected text of a 4000-byte one short.
        for (size_t i = 0; i < m->length && i < 8; ++i)
            s += " " + hex(m->data[i]);
        if (m->length > 8) s += " ... (" + std::to_string(m->length) + ")";
        break;
    case MIDIMSG_CHANNEL:
    case MIDIMSG_COMMON: // absent data bytes read 0
        s = hex(m->status) + " " + hex(m->data1) + " " + hex(m->data2);
        break;
    }
    out->push_back(s);
}

// Each call starts a new parser and feeds it byte by byte, so running status never crosses from
// one case to another. A message still incomplete at the end leaves no trace in the result.
Msgs parse(const Bytes& in) {
    MidiParse p;
    midiparse_init(&p);
    Msgs out;
    for (uint8_t b : in)
        midiparse_byte(&p, b, collect, &out);
    return out;
}

TEST(MidiParse, Table) {
    // The expected lists also fix the order: a real-time byte inside a message comes out before
    // the message it interrupts. SysEx text holds neither F0h nor F7h. C0 05 06 gives two
    // messages, because one data byte completes a program change.
    struct Case {
        const char* what;
        Bytes in;
        Msgs out;
    } cases[] = {
        {"running status", {0x90, 0x3C, 0x40, 0x3E, 0x41}, {"90 3C 40", "90 3E 41"}},
        {"one data byte with running status",
         {0xC0, 0x05, 0x06, 0xD1, 0x70},
         {"C0 05 00", "C0 06 00", "D1 70 00"}},
        {"real-time inside a message", {0x90, 0xF8, 0x3C, 0xFA, 0x40}, {"RT F8", "RT FA", "90 3C 40"}},
        {"F8h inside a SysEx", {0xF0, 0x41, 0xF8, 0x10, 0xF7}, {"RT F8", "SX 41 10"}},
        {"SysEx in two pieces with clocks between (F7h escape)",
         {0xF0, 0x41, 0x10, 0xF8, 0xF8, 0x42, 0x12, 0xF7},
         {"RT F8", "RT F8", "SX 41 10 42 12"}},
        {"an escape holding a whole SysEx", {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}, {"SX 7E 7F 09 01"}},
        {"SysEx cancels running status",
         {0x90, 0x3C, 0x40, 0xF0, 0x7E, 0xF7, 0x3C, 0x00},
         {"90 3C 40", "SX 7E"}},
        {"a status byte drops an unterminated SysEx", {0xF0, 0x41, 0x10, 0x90, 0x3C, 0x40}, {"90 3C 40"}},
        {"data without a status", {0x3C, 0x40, 0x90, 0x3C, 0x40}, {"90 3C 40"}},
        {"system common, then no running status",
         {0x90, 0x3C, 0x40, 0xF2, 0x01, 0x02, 0x3C, 0x40},
         {"90 3C 40", "F2 01 02"}},
        {"tune request has no data", {0xF6, 0xF3, 0x05}, {"F6 00 00", "F3 05 00"}},
        {"a stray F7h", {0xF7, 0x3C, 0x90, 0x3C, 0x00}, {"90 3C 00"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parse(c.in), c.out) << c.what;
}

TEST(MidiParse, LongSysExIsDeliveredWholeUpToTheLargestStoredEvent) {
    // A SysEx of n data bytes, framed by F0h and F7h, then the bytes of tail.
    auto sysex = [](size_t n, uint8_t fill, Bytes tail = {}) {
        // Two bytes more than the data, for the frame: n = 4000 makes 4002 bytes, whose first and
        // last are then overwritten.
        Bytes b(n + 2, fill);
        b.front() = 0xF0;
        b.back() = 0xF7;
        b.insert(b.end(), tail.begin(), tail.end());
        return b;
    };
    EXPECT_EQ(parse(sysex(4000, 0x11)), (Msgs{"SX 11 11 11 11 11 11 11 11 ... (4000)"}));
    // The largest size must still arrive as one message; the next check goes one byte over it.
    EXPECT_EQ(parse(sysex(MIDIPARSE_SYSEX_MAX, 0x22)).size(), 1u);

    // Beyond it the SysEx is dropped whole, and what follows parses.
    Bytes over = sysex(MIDIPARSE_SYSEX_MAX + 1, 0x33, {0x90, 0x3C, 0x40});
    // Neither a shortened SysEx nor its data bytes may show up, and the parser must be ready for
    // the next status byte.
    EXPECT_EQ(parse(over), (Msgs{"90 3C 40"}));
}

} // namespace
