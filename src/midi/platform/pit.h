#pragma once
// 8253 interval timer: counter 0 raises the clock's interrupt (request 0 of the 8259, pic.h),
// counter 2 makes the serial line's bit clock.
//
// A control word selects a counter (bits 7-6) and its access mode (bits 5-4): with mode 11 a count is
// written low byte then high byte and takes effect with its high byte; 01 and 10 write the low or the
// high byte alone; 00 latches the count for reading and leaves the counter as it is. The counters
// read FFh. The period counter 0's count gives over the input clock is what the timer's thread
// (timer.h) runs the handler at. The input clocks and the default period are the timer's (timer.h).

#include <cstdint>

#include "midi/platform/chip.h"

constexpr uint16_t PORT_PIT_CNT0 = 0x71; // counter 0 (clock interrupt)
constexpr uint16_t PORT_PIT_CNT2 = 0x75; // counter 2 (serial bit clock)
constexpr uint16_t PORT_PIT_CTRL = 0x77; // control word

// Control word fields.
constexpr uint8_t PIT_CTRL_SELECT_SHIFT = 6; // bits 7-6: the counter (3 selects none on the 8253)
constexpr uint8_t PIT_CTRL_ACCESS_SHIFT = 4; // bits 5-4: the access mode
constexpr uint8_t PIT_CTRL_ACCESS_MASK = 0x03;
constexpr uint8_t PIT_COUNTERS = 3;

// Access modes of a counter.
enum PitAccess : uint8_t { PIT_LATCH = 0, PIT_LOW = 1, PIT_HIGH = 2, PIT_LOW_HIGH = 3 };

// One counter's registers.
struct PitCounter {
    PitAccess access = PIT_LATCH; // as the last control word set it (none yet: no byte is taken)
    bool high_next = false;       // low then high: the low byte has been written
    uint8_t low = 0;              // that low byte
    uint16_t count = 0;           // the count in effect (0: not programmed)
};

// The counter after a control word addressed to it.
PitCounter pit_control(PitCounter c, uint8_t word);
// The counter after a byte written to its data port.
PitCounter pit_load(PitCounter c, uint8_t b);

// Input clock in Hz (the machine's setting that port 42h bit 5 reports, sysport.h).
uint32_t pit_input_clock();

// The chip's port handlers.
void pit_cnt0_out(uint8_t value);
void pit_cnt2_out(uint8_t value);
void pit_ctrl_out(uint8_t value);
// Back to power-on state: no count programmed, the 2.4576 MHz clock.
void pit_power_on();

// Test knob, in force until the next power-on: the input clock is 1.9968 MHz (port 42h bit 5 set).
void pit_knob_clock_1996(bool on);

constexpr ChipPort PIT_PORTS[] = {
    {PORT_PIT_CNT0, nullptr, pit_cnt0_out},
    {PORT_PIT_CNT2, nullptr, pit_cnt2_out},
    {PORT_PIT_CTRL, nullptr, pit_ctrl_out},
};
constexpr Chip PIT_CHIP = {PIT_PORTS, sizeof PIT_PORTS / sizeof PIT_PORTS[0], pit_power_on};
