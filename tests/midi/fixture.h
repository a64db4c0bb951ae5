#pragma once
// Shared fixture of the MIDI tests: virtual time, chips at power-on, the wire captured in memory.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "midi/clock.h"
#include "midi/midi.h"
#include "midi/platform/ports.h"
#include "midi/platform/timer.h"
#include "midi/platform/wire.h"

inline bool operator==(const PortAccess& a, const PortAccess& b) {
    return a.out == b.out && a.port == b.port && a.value == b.value;
}
inline void PrintTo(const PortAccess& a, std::ostream* os) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%s %04Xh %02Xh", a.out ? "out" : "in", a.port, a.value);
    *os << buf;
}

constexpr PortAccess in(uint16_t port, uint8_t value) {
    return {false, port, value};
}
constexpr PortAccess out(uint16_t port, uint8_t value) {
    return {true, port, value};
}

// The accesses recorded since port_record(true).
inline std::vector<PortAccess> recorded() {
    const PortAccess* list;
    size_t n = port_recorded(&list);
    return std::vector<PortAccess>(list, list + n);
}

// The captured wire bytes, without their interrupt numbers.
inline std::vector<uint8_t> wire_bytes() {
    const WireByte* list;
    size_t n = wire_captured(&list);
    std::vector<uint8_t> v;
    for (size_t i = 0; i < n; ++i)
        v.push_back(list[i].b);
    return v;
}

class MidiTest : public ::testing::Test {
  protected:
    void SetUp() override {
        timer_virtual(true);
        port_reset();
        timer_reset();
        wire_set_options(nullptr, nullptr);
        wire_capture_memory(true);
        midi_out_hook = null_out;
        midi_run_status = 0;
        midi_if_type = 0;
    }
    void TearDown() override {
        if (port_get_vector(0x08) == clk_isr) clk_timer(0);
        wire_close();
        wire_capture_memory(false);
        wire_set_options(nullptr, nullptr);
        port_reset();
        timer_virtual(false);
    }
};
