#include "midi/platform/pic.h"

#include <atomic>

#include "midi/platform/timer.h"

namespace {

std::atomic<uint8_t> mask{0}; // written through the bus, read by tests outside it

} // namespace

uint8_t pic_mask() {
    return mask.load();
}

void pic_mask_out(uint8_t value) {
    uint8_t before = mask.exchange(value);
    if ((before ^ value) & PIC_IRQ0) timer_set_request(!(value & PIC_IRQ0));
}

void pic_power_on() {
    mask.store(0);
    timer_set_request(true);
}
