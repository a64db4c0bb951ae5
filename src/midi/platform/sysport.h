#pragma once
// The system ports the MIDI drivers and the clock read: the serial line's clear-to-send and the
// timer's input clock select.
//
//   33h bit 6: serial clear-to-send as the machine reports it (0 = ready); here 0 while the serial
//              wire has a sink, 1 when it has none
//   42h bit 5: the 8253's input clock (clear: 2.4576 MHz, the setting here; set: 1.9968 MHz, which
//              the 8253's knob chooses, pit.h)
// Both are read-only here: the bits the program could write have no model.

#include <cstdint>

#include "midi/platform/chip.h"

constexpr uint16_t PORT_SYS_B = 0x33; // serial CTS in bit 6
constexpr uint16_t PORT_SYS_C = 0x42; // timer clock select in bit 5

// Register bits.
constexpr uint8_t SYS_B_CTS = 0x40;   // port 33h: 1 = serial line not ready
constexpr uint8_t SYS_C_CLOCK = 0x20; // port 42h: 1 = 1.9968 MHz timer clock, 0 = 2.4576 MHz

// The chip's port handlers.
uint8_t sysport_b_in();
uint8_t sysport_c_in();
// Back to power-on state: the knob off.
void sysport_power_on();

// Test knob, in force until the next power-on: port 33h bit 6 reads 1 (not ready) even with a sink.
void sysport_knob_serial_not_ready(bool on);

constexpr ChipPort SYSPORT_PORTS[] = {
    {PORT_SYS_B, sysport_b_in, nullptr},
    {PORT_SYS_C, sysport_c_in, nullptr},
};
constexpr Chip SYSPORT_CHIP = {SYSPORT_PORTS, sizeof SYSPORT_PORTS / sizeof SYSPORT_PORTS[0],
                               sysport_power_on};
