#include "midi/platform/ports.h"

uint8_t port_in(uint16_t) {
    return 0xFF;
}
void port_out(uint16_t, uint8_t) {}
void port_cli() {}
void port_sti() {}
port_vector port_get_vector(uint8_t) {
    return nullptr;
}
void port_set_vector(uint8_t, port_vector) {}
void port_system_timer() {}
void port_reset() {}
void port_record(bool) {}
size_t port_recorded(const PortAccess** list) {
    *list = nullptr;
    return 0;
}
void port_knob_serial_not_ready(bool) {}
void port_knob_mpu_busy(bool) {}
void port_knob_mpu_chatter(bool) {}
void port_knob_mpu_no_ack(bool) {}
void port_knob_mpu_uart_noise(uint16_t) {}
uint8_t port_pic_mask() {
    return 0;
}
uint16_t port_pit_count0() {
    return 0;
}
uint32_t port_pic_eoi_count() {
    return 0;
}
void port_knob_clock_1996(bool) {}
uint32_t port_pit_clock_hz() {
    return PIT_CLOCK_HZ;
}
