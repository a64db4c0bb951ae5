#pragma once
// 8251 USART of the built-in RS-232C port, as the MIDI serial interfaces drive it.
//
// After power-on or an internal reset it takes a mode byte; a mode byte whose baud-rate factor (bits
// 1-0) is 00 selects synchronous mode and is followed by two sync characters, or one when bit 7 is set;
// then every byte is a command. Command bit 6 is the internal reset; bit 0 turns the transmitter on.
// Status bit 0 (TxRDY) is 1 while the transmitter is on and can take a byte: a byte written to the
// data port then goes to the serial wire. Four 00h bytes followed by 40h thus reach the reset from
// any state.

#include <cstdint>

#include "midi/platform/chip.h"

constexpr uint16_t PORT_USART_DATA = 0x30; // transmit data
constexpr uint16_t PORT_USART_CMD = 0x32;  // mode/command (write), status (read)

// Register bits.
constexpr uint8_t USART_TXRDY = 0x01;            // status: transmitter ready
constexpr uint8_t USART_TXEMPTY = 0x04;          // status: transmitter empty
constexpr uint8_t USART_MODE_BAUD = 0x03;        // mode: baud-rate factor, 00 = synchronous mode
constexpr uint8_t USART_MODE_SINGLE_SYNC = 0x80; // mode, synchronous: one sync character, not two
constexpr uint8_t USART_CMD_TXEN = 0x01;         // command: transmitter on
constexpr uint8_t USART_CMD_IR = 0x40;           // command: internal reset (next byte is a mode byte)

// What the next control byte is taken for.
enum UsartPhase : uint8_t { USART_MODE, USART_SYNC1, USART_SYNC2, USART_COMMAND };

// The USART's control registers.
struct UsartRegs {
    UsartPhase phase = USART_MODE;
    uint8_t command = 0; // the last command byte (0 until one is written)
};

// The registers after a byte written to the control port.
UsartRegs usart_control(UsartRegs r, uint8_t b);
// The status register the registers give.
uint8_t usart_status(UsartRegs r);

// The chip's port handlers.
uint8_t usart_cmd_in();
void usart_cmd_out(uint8_t value);
void usart_data_out(uint8_t value);
// Back to power-on state: a mode byte is expected next.
void usart_power_on();

constexpr ChipPort USART_PORTS[] = {
    {PORT_USART_DATA, nullptr, usart_data_out},
    {PORT_USART_CMD, usart_cmd_in, usart_cmd_out},
};
constexpr Chip USART_CHIP = {USART_PORTS, sizeof USART_PORTS / sizeof USART_PORTS[0], usart_power_on};
