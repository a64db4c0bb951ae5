#pragma once
// Shared fixture of the MIDI tests: virtual time, chips at power-on, the wire captured in memory, and a
// counting client on the clock.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "midi/clock.h"
#include "midi/midi.h"
#include "midi/platform/mpu401.h"
#include "midi/platform/pic.h"
#include "midi/platform/pit.h"
#include "midi/platform/ports.h"
#include "midi/platform/sysport.h"
#include "midi/platform/timer.h"
#include "midi/platform/usart.h"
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

// A message the counting client sends on a song tick (1 = the first).
struct TickSend {
    uint32_t tick;
    uint8_t status, data1, data2;
};

// What the clock called of its client, and the messages it sends on chosen ticks.
struct Counted {
    uint32_t ticks = 0;
    uint32_t interrupts = 0;
    uint32_t flushes = 0;
    std::vector<TickSend> sends;
};
inline Counted counted;

inline void counted_tick() {
    ++counted.ticks;
    for (const TickSend& s : counted.sends)
        if (s.tick == counted.ticks) midi_send(s.status, s.data1, s.data2);
}
inline void counted_interrupt() {
    ++counted.interrupts;
}
inline void counted_flush() {
    ++counted.flushes;
}
inline constexpr ClkClient counting_client = {counted_tick, counted_interrupt, counted_flush, nullptr};

class MidiTest : public ::testing::Test {
  protected:
    void SetUp() override {
        timer_virtual(true);
        port_reset();
        timer_reset();
        wire_set_options(nullptr, nullptr);
        wire_capture_memory(true);
        midi_open(1, 0); // no interface: the null output routine, type 0
        midi_forget_running_status();
        counted = Counted{};
        clk_set_client(&counting_client);
    }
    void TearDown() override {
        if (intr_get_vector(0x08) == clk_isr) clk_timer(0);
        clk_set_client(nullptr);
        wire_close();
        wire_capture_memory(false);
        wire_set_options(nullptr, nullptr);
        port_reset();
        timer_virtual(false);
    }
};
