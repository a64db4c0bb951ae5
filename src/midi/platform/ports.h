#pragma once
// I/O port bus with the emulated PC-98 chips behind it.
//
// The drivers and the clock talk to the hardware as the PC-98 needs it: single-byte reads and
// writes of I/O ports. Behind port_in/port_out sit small models of the chips involved:
//   00h, 02h     8259 master interrupt controller: end of interrupt, mask register (bit n masks IRQ n)
//   30h, 32h     8251 USART of the built-in RS-232C port: data; mode/command and status
//   33h          system port: bit 6 = serial clear-to-send as the machine reports it (0 = ready);
//                here 0 while the serial wire has a sink, 1 when it has none
//   42h          system port: bit 5 = timer input clock (clear: 2.4576 MHz, the setting here; a test
//                knob sets it: 1.9968 MHz)
//   71h, 75h, 77h 8253 interval timer: counter 0 data, counter 2 data, control word
//   E0D0h, E0D2h MPU-401: data; command and status (present only while its wire has a sink)
// The bus hands the 8259's and the 8253's ports to the timer's own port handlers (timer.h, where their
// numbers and bits stand); the 8251, the system ports and the MPU-401 are modelled here. Every access
// can be recorded for tests, and a few test knobs make a chip misbehave on purpose.

#include <cstddef>
#include <cstdint>

// Port numbers of the chips modelled here.
constexpr uint16_t PORT_USART_DATA = 0x30; // 8251 transmit data
constexpr uint16_t PORT_USART_CMD = 0x32;  // 8251 mode/command (write), status (read)
constexpr uint16_t PORT_SYS_B = 0x33;      // system port: serial CTS in bit 6
constexpr uint16_t PORT_SYS_C = 0x42;      // system port: timer clock select in bit 5
constexpr uint16_t PORT_MPU_DATA = 0xE0D0; // MPU-401 data
constexpr uint16_t PORT_MPU_STAT = 0xE0D2; // MPU-401 command (write), status (read)

// Register bits.
constexpr uint8_t USART_TXRDY = 0x01;    // status: transmitter ready
constexpr uint8_t USART_TXEMPTY = 0x04;  // status: transmitter empty
constexpr uint8_t USART_CMD_TXEN = 0x01; // command: transmitter on
constexpr uint8_t USART_CMD_IR = 0x40;   // command: internal reset (next byte is a mode byte)
constexpr uint8_t SYS_B_CTS = 0x40;      // port 33h: 1 = serial line not ready
constexpr uint8_t SYS_C_CLOCK = 0x20;    // port 42h: 1 = 1.9968 MHz timer clock, 0 = 2.4576 MHz
constexpr uint8_t MPU_STAT_BUSY = 0x40;  // status: cannot accept a byte
constexpr uint8_t MPU_STAT_EMPTY = 0x80; // status: no byte to be read
constexpr uint8_t MPU_CMD_RESET = 0xFF;  // command: reset
constexpr uint8_t MPU_CMD_UART = 0x3F;   // command: enter UART mode
constexpr uint8_t MPU_ACK = 0xFE;        // answer to a command

// Reads one byte from an I/O port (FFh from a port nothing answers).
uint8_t port_in(uint16_t port);
// Writes one byte to an I/O port.
void port_out(uint16_t port, uint8_t value);

// Puts every chip, the mask register, vector 08h, the knobs and the record back to power-on state.
// Tests call it in every fixture. Must not be called while a play clock is installed.
void port_reset();

// One recorded port access.
struct PortAccess {
    bool out;      // true = port_out, false = port_in
    uint16_t port; // port number
    uint8_t value; // byte written or read
};
// Starts (on true) or stops recording port accesses; starting clears the record.
void port_record(bool on);
// Returns the number of recorded accesses and points *list at them (valid until the next access).
size_t port_recorded(const PortAccess** list);

// Test knobs. Each stays in force until port_reset.
// Port 42h bit 5 reads set: the 8253 counts at 1.9968 MHz.
void port_knob_clock_1996(bool on);
// Serial line: port 33h bit 6 reads 1 (not ready) even with a sink.
void port_knob_serial_not_ready(bool on);
// MPU: status bit 6 stays set (busy forever).
void port_knob_mpu_busy(bool on);
// MPU: status bit 7 stays clear and the data port reads 00h (bytes waiting forever).
void port_knob_mpu_chatter(bool on);
// MPU: the UART-mode command is not acknowledged.
void port_knob_mpu_no_ack(bool on);
// MPU: n bytes of noise (00h) wait ahead of the acknowledge of the UART-mode command.
void port_knob_mpu_uart_noise(uint16_t n);
