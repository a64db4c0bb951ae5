#pragma once
// 8259 master interrupt controller: the mask register (bit n masks request n), and an end of
// interrupt that needs no modelling, since a request is never held in service.
//
// Request 0 is the 8253's counter 0 (pit.h); whether it is masked is what the timer's thread
// (timer.h) is told, so that the handler on vector 08h runs only while it is unmasked. The mask
// register reads back as written; the command port reads FFh.

#include <cstdint>

#include "midi/platform/chip.h"

constexpr uint16_t PORT_PIC_CMD = 0x00;  // command: 20h = non-specific end of interrupt
constexpr uint16_t PORT_PIC_MASK = 0x02; // interrupt mask register

// Register bits.
constexpr uint8_t PIC_EOI = 0x20;  // command: non-specific end of interrupt
constexpr uint8_t PIC_IRQ0 = 0x01; // mask: the timer's request
constexpr uint8_t PIC_IRQ6 = 0x40; // mask: request 6

// The mask register as the chip holds it: what a read of its port gives (tests read it too).
uint8_t pic_mask();

// The chip's port handlers.
void pic_mask_out(uint8_t value);
// Back to power-on state: nothing masked.
void pic_power_on();

constexpr ChipPort PIC_PORTS[] = {
    {PORT_PIC_CMD, nullptr, nullptr}, // the end of interrupt: nothing to do
    {PORT_PIC_MASK, pic_mask, pic_mask_out},
};
constexpr Chip PIC_CHIP = {PIC_PORTS, sizeof PIC_PORTS / sizeof PIC_PORTS[0], pic_power_on};
