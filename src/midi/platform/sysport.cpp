/*
 * Works out both status bytes anew at each read, from the wire, the 8253's input clock and one
 * test flag.
 */
#include "midi/platform/sysport.h"

#include <atomic>

#include "midi/platform/pit.h"
#include "midi/platform/timer.h"
#include "midi/platform/wire.h"

namespace {

std::atomic<bool> knob_not_ready{false}; // set by tests outside the bus

} // namespace

uint8_t sysport_b_in() {
    return (knob_not_ready.load() || !wire_attached(WIRE_SERIAL)) ? SYS_B_CTS : 0x00;
}

uint8_t sysport_c_in() {
    return pit_input_clock() == PIT_CLOCK_1996_HZ ? SYS_C_CLOCK : 0x00;
}

void sysport_power_on() {
    // The flag is all there is to reset, since neither port's value is stored here.
    knob_not_ready.store(false);
}

void sysport_knob_serial_not_ready(bool on) {
    knob_not_ready.store(on);
}
