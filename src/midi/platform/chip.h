#pragma once
// What a chip behind the port bus (ports.h) gives it: the ports it answers, each with its read and
// write handler, and its power-on.
//
// Each chip's header lists its own ports in a constexpr Chip record; the bus gathers those records
// into its one table of port -> handlers at compile time, so no chip's port numbers are written
// anywhere but in its own header. The bus calls a handler under its lock, one access at a time.

#include <cstddef>
#include <cstdint>

// One port of a chip: its number and handlers (nullptr: reads give FFh, writes are ignored).
struct ChipPort {
    uint16_t port;
    uint8_t (*in)();
    void (*out)(uint8_t value);
};

// A chip: its ports and what puts it back to power-on state.
struct Chip {
    const ChipPort* ports;
    size_t count;
    void (*power_on)();
};
