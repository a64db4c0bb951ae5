#pragma once
// MPU-401 MIDI interface at E0D0h/E0D2h, present only while its wire (WIRE_MPU) has a sink.
//
// Status bit 6 is 1 while it cannot take a byte, bit 7 is 1 while it has none to give; each command
// is answered with FEh; in UART mode data bytes go to the MIDI out. Without a card both ports read
// FFh and writes are lost. A few test knobs make it misbehave on purpose.

#include <cstdint>

#include "midi/platform/chip.h"

constexpr uint16_t PORT_MPU_DATA = 0xE0D0; // data
constexpr uint16_t PORT_MPU_STAT = 0xE0D2; // command (write), status (read)

// Register bits and bytes.
constexpr uint8_t MPU_STAT_BUSY = 0x40;  // status: cannot accept a byte
constexpr uint8_t MPU_STAT_EMPTY = 0x80; // status: no byte to be read
constexpr uint8_t MPU_CMD_RESET = 0xFF;  // command: reset
constexpr uint8_t MPU_CMD_UART = 0x3F;   // command: enter UART mode
constexpr uint8_t MPU_ACK = 0xFE;        // answer to a command

// The chip's port handlers.
uint8_t mpu401_data_in();
void mpu401_data_out(uint8_t value);
uint8_t mpu401_stat_in();
void mpu401_stat_out(uint8_t value);
// Back to power-on state: not in UART mode, nothing to be read, every knob off.
void mpu401_power_on();

// Test knobs, each in force until the next power-on.
// Status bit 6 stays set (busy forever).
void mpu401_knob_busy(bool on);
// Status bit 7 stays clear and the data port reads 00h (bytes waiting forever).
void mpu401_knob_chatter(bool on);
// The UART-mode command is not acknowledged.
void mpu401_knob_no_ack(bool on);
// n bytes of noise (00h) wait ahead of the acknowledge of the next UART-mode command.
void mpu401_knob_uart_noise(uint16_t n);

constexpr ChipPort MPU401_PORTS[] = {
    {PORT_MPU_DATA, mpu401_data_in, mpu401_data_out},
    {PORT_MPU_STAT, mpu401_stat_in, mpu401_stat_out},
};
constexpr Chip MPU401_CHIP = {MPU401_PORTS, sizeof MPU401_PORTS / sizeof MPU401_PORTS[0], mpu401_power_on};
