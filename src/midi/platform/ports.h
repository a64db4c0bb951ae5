#pragma once
// I/O port bus with the emulated PC-98 chips behind it.
//
// The drivers and the clock talk to the hardware as the PC-98 needs it: single-byte reads and
// writes of I/O ports. Each chip lists the ports it answers in its own header, and the bus puts them
// in one table of port -> handlers:
//   00h, 02h      8259 interrupt controller (pic.h)
//   30h, 32h      8251 USART of the built-in RS-232C port (usart.h)
//   33h, 42h      system ports: serial clear-to-send, timer clock select (sysport.h)
//   71h, 75h, 77h 8253 interval timer (pit.h)
//   E0D0h, E0D2h  MPU-401 (mpu401.h)
// A port no chip answers reads FFh and ignores writes. Every access can be recorded for tests.

#include <cstddef>
#include <cstdint>

// Reads one byte from an I/O port (FFh from a port nothing answers).
uint8_t port_in(uint16_t port);
// Writes one byte to an I/O port.
void port_out(uint16_t port, uint8_t value);

// Puts every chip (with its knobs), vector 08h and the record back to power-on state.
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
