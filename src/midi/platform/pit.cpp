#include "midi/platform/pit.h"

#include <mutex>

#include "midi/platform/timer.h"

namespace {

constexpr uint64_t NS = 1000000000;

struct Pit {
    PitCounter counter[PIT_COUNTERS];
    uint32_t input_hz = PIT_CLOCK_HZ;
};
// Written through the bus and by the knob; the lock makes the count and the clock one pair.
std::mutex pit_lock;
Pit pit;

// Counter 0's period (0 while not programmed); under pit_lock.
uint64_t period_locked() {
    return pit.counter[0].count * NS / pit.input_hz;
}

// A write to a counter's data port; counter 0's new period goes to the timer when its count changed.
void load(uint8_t n, uint8_t b) {
    uint64_t period;
    {
        std::lock_guard<std::mutex> g(pit_lock);
        uint16_t before = pit.counter[n].count;
        pit.counter[n] = pit_load(pit.counter[n], b);
        if (n != 0 || pit.counter[n].count == before) return;
        period = period_locked();
    }
    timer_set_period_ns(period);
}

} // namespace

PitCounter pit_control(PitCounter c, uint8_t word) {
    uint8_t access = (word >> PIT_CTRL_ACCESS_SHIFT) & PIT_CTRL_ACCESS_MASK;
    if (access == PIT_LATCH) return c;
    c.access = static_cast<PitAccess>(access);
    c.high_next = false;
    return c;
}

PitCounter pit_load(PitCounter c, uint8_t b) {
    switch (c.access) {
    case PIT_LOW:
        c.count = b;
        break;
    case PIT_HIGH:
        c.count = static_cast<uint16_t>(b << 8);
        break;
    case PIT_LOW_HIGH:
        if (!c.high_next) {
            c.low = b;
            c.high_next = true;
        } else {
            c.high_next = false;
            c.count = static_cast<uint16_t>(b << 8 | c.low);
        }
        break;
    case PIT_LATCH:
        break;
    }
    return c;
}

uint32_t pit_input_clock() {
    std::lock_guard<std::mutex> g(pit_lock);
    return pit.input_hz;
}

void pit_cnt0_out(uint8_t value) {
    load(0, value);
}

void pit_cnt2_out(uint8_t value) {
    load(2, value);
}

void pit_ctrl_out(uint8_t value) {
    uint8_t n = value >> PIT_CTRL_SELECT_SHIFT;
    if (n >= PIT_COUNTERS) return;
    std::lock_guard<std::mutex> g(pit_lock);
    pit.counter[n] = pit_control(pit.counter[n], value);
}

void pit_power_on() {
    {
        std::lock_guard<std::mutex> g(pit_lock);
        pit = Pit{};
    }
    timer_set_period_ns(0);
}

void pit_knob_clock_1996(bool on) {
    uint64_t period;
    {
        std::lock_guard<std::mutex> g(pit_lock);
        pit.input_hz = on ? PIT_CLOCK_1996_HZ : PIT_CLOCK_HZ;
        period = period_locked();
    }
    if (period) timer_set_period_ns(period);
}
