#pragma once
// A song built from track bytes, played in virtual time with the wire captured in memory.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

#include "midi/clock.h"
#include "midi/midi.h"
#include "midi/platform/ports.h"
#include "midi/platform/timer.h"
#include "midi/platform/wire.h"
#include "midibyte/midibyte.h"
#include "player/pscr.h"
#include "player/seq.h"
#include "screen/platform/headless.h"
#include "screen/screen.h"
#include "store/measure.h"
#include "store/song.h"
#include "store/store.h"
#include "store/store_fixture.h"
#include "store/summary.h"
#include "store/trkbuf.h"

// One byte on the wire with the song tick it went out in.
struct TickByte {
    uint8_t b;
    uint32_t tick;
};

inline std::vector<TickByte>& tick_log() {
    static std::vector<TickByte> log;
    return log;
}

// One channel message on the wire with the tick it went out in.
struct TickMsg {
    uint32_t tick;
    uint8_t status, d1, d2;
    auto key() const { return std::tie(status, d1, d2); }
};

// Reads channel messages a byte at a time, running status undone; real-time bytes are passed over and
// other system bytes end the running status.
struct ChannelReader {
    uint8_t status = 0, d1 = 0, d2 = EV_NO_DATA;
    size_t have = 0;
    // True when b completes a message (then status, d1 and d2 hold it).
    bool feed(uint8_t b) {
        if (b >= 0xF0) {
            if (b < 0xF8) status = 0;
            return false;
        }
        if (b & 0x80) {
            status = b;
            have = 0;
            return false;
        }
        if (status == 0) return false;
        const size_t need = midibyte_channel_data(status);
        (have == 0 ? d1 : d2) = b;
        if (++have < need) return false;
        if (need == 1) d2 = EV_NO_DATA;
        have = 0;
        return true;
    }
};

// The channel messages of the tick log.
inline std::vector<TickMsg> tick_messages() {
    std::vector<TickMsg> out;
    ChannelReader r;
    for (const TickByte& tb : tick_log())
        if (r.feed(tb.b)) out.push_back({tb.tick, r.status, r.d1, r.d2});
    return out;
}

inline void (*&wrapped_hook())(uint8_t) {
    static void (*hook)(uint8_t) = nullptr;
    return hook;
}

// Output routine that notes the tick of every byte before the interface sends it.
inline void logging_out(uint8_t b) {
    tick_log().push_back({b, clk_tick_count()});
    wrapped_hook()(b);
}

class PlayFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        store_reset(4u * 1024 * 1024);
        scr_headless();
        port_reset();
        timer_virtual(true);
        timer_reset();
        wire_capture_memory(true);
        ASSERT_EQ(1, midi_open(1, 1));
        wrapped_hook() = midi_out_routine();
        midi_set_out_routine(logging_out);
        tick_log().clear();
        clk_set_acc(0);
        seq_set_grph_state({0, 0});
        new_song(96);
    }

    void TearDown() override {
        midi_open(0, midi_if_type());
        wire_capture_memory(false);
        timer_virtual(false);
    }

    // Appends a track made of the given bytes and an end-of-track event; returns its number.
    uint16_t add_track(std::vector<uint8_t> bytes, uint8_t end_delta = 0) {
        bytes.insert(bytes.end(), {end_delta, 0xFF, 0x2F, 0x00});
        const uint16_t t = static_cast<uint16_t>(song.ntrks + 1);
        set_track(t, bytes);
        summary_channel(t);
        return t;
    }

    // The captured wire as "@irq bytes..." groups, one group per interrupt that sent something.
    static std::string wire() {
        const WireByte* list = nullptr;
        size_t n = wire_captured(&list);
        std::string out;
        uint32_t irq = UINT32_MAX;
        char buf[16];
        for (size_t i = 0; i < n; ++i) {
            if (list[i].irq != irq) {
                irq = list[i].irq;
                std::snprintf(buf, sizeof buf, "%s@%u", out.empty() ? "" : " ", irq);
                out += buf;
            }
            std::snprintf(buf, sizeof buf, " %02X", list[i].b);
            out += buf;
        }
        return out;
    }

    // The bytes sent in song tick `tick`, as hex.
    static std::string at_tick(uint32_t tick) {
        std::string out;
        char buf[8];
        for (const TickByte& tb : tick_log()) {
            if (tb.tick != tick) continue;
            std::snprintf(buf, sizeof buf, "%s%02X", out.empty() ? "" : " ", tb.b);
            out += buf;
        }
        return out;
    }

    // Tick of the n-th (0-based) occurrence of byte b; UINT32_MAX when there are fewer.
    static uint32_t tick_of(uint8_t b, int n = 0) {
        for (const TickByte& tb : tick_log())
            if (tb.b == b && n-- == 0) return tb.tick;
        return UINT32_MAX;
    }
};

// Reset all controllers on the 16 channels, as every play starts.
inline std::string reset_bytes() {
    std::string s;
    char buf[16];
    for (int n = 0; n < 16; ++n) {
        std::snprintf(buf, sizeof buf, " B%X 79 00", n);
        s += buf;
    }
    return s;
}

// Hold off and all notes off on the 16 channels with running status, as every play ends.
inline std::string notes_off_bytes() {
    std::string s;
    char buf[24];
    for (int n = 0; n < 16; ++n) {
        std::snprintf(buf, sizeof buf, " B%X 40 00 7B 00", n);
        s += buf;
    }
    return s;
}

// A variable-length quantity.
inline std::vector<uint8_t> vlq(uint32_t v) {
    std::vector<uint8_t> out{static_cast<uint8_t>(v & 0x7F)};
    while (v >>= 7)
        out.insert(out.begin(), static_cast<uint8_t>(0x80 | (v & 0x7F)));
    return out;
}

// Concatenates byte runs.
inline std::vector<uint8_t> cat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}
