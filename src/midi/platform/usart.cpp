/*
 * Control bytes step a pure state function whose result replaces the shared registers; the status
 * derived from them decides whether a data byte reaches the wire or is dropped.
 */
#include "midi/platform/usart.h"

#include "midi/platform/wire.h"

namespace {

UsartRegs regs; // reached only through the bus, under its lock

} // namespace

UsartRegs usart_control(UsartRegs r, uint8_t b) {
    switch (r.phase) {
    case USART_MODE:
        if ((b & USART_MODE_BAUD) != 0) return {USART_COMMAND, 0};
        // A single sync character skips USART_SYNC1: 80h, 00h reaches USART_COMMAND, as does 00h,
        // 00h, 00h.
        return {(b & USART_MODE_SINGLE_SYNC) ? USART_SYNC2 : USART_SYNC1, 0};
    case USART_SYNC1:
        return {USART_SYNC2, r.command};
    case USART_SYNC2:
        return {USART_COMMAND, r.command};
    case USART_COMMAND:
        // Reset wins over the other bits: 41h leaves the transmitter off.
        if (b & USART_CMD_IR) return {USART_MODE, 0};
        return {USART_COMMAND, b};
    }
    return r;
}

uint8_t usart_status(UsartRegs r) {
    bool ready = r.phase == USART_COMMAND && (r.command & USART_CMD_TXEN);
    // Both bits rise together because no byte is held here.
    return ready ? (USART_TXRDY | USART_TXEMPTY) : 0;
}

uint8_t usart_cmd_in() {
    return usart_status(regs);
}

void usart_cmd_out(uint8_t value) {
    regs = usart_control(regs, value);
}

void usart_data_out(uint8_t value) {
    if (usart_status(regs) & USART_TXRDY) wire_put(value);
}

void usart_power_on() {
    regs = UsartRegs{};
}
