#include "midi/platform/ports.h"

#include <deque>
#include <mutex>
#include <vector>

#include "midi/platform/intr.h"
#include "midi/platform/timer.h"
#include "midi/platform/wire.h"

// Chip facts the models rely on:
// - 8251: after power-on or an internal reset it takes a mode byte; a mode byte with its two low bits
//   clear selects synchronous mode and is followed by one (bit 7 set) or two sync characters; then every
//   byte is a command. Command bit 6 is the internal reset; bit 0 turns the transmitter on. Status bit
//   0 (TxRDY) is 1 while the transmitter is on and can take a byte. Four 00h bytes followed by 40h thus
//   reach the reset from any state.
// - MPU-401: status bit 6 = 1 while it cannot take a byte, bit 7 = 1 while it has none to give; each
//   command is answered with FEh; in UART mode data bytes go to the MIDI out. Without a card both ports
//   read FFh.

namespace {

enum UsartState : uint8_t { USART_MODE, USART_SYNC1, USART_SYNC2, USART_COMMAND };

struct Bus {
    UsartState usart = USART_MODE;
    uint8_t usart_cmd = 0;
    bool mpu_uart = false;
    std::deque<uint8_t> mpu_answers;
    bool knob_not_ready = false;
    bool knob_mpu_busy = false, knob_mpu_chatter = false, knob_mpu_no_ack = false;
    uint16_t knob_uart_noise = 0;
    bool recording = false;
    std::vector<PortAccess> record;
};

// The chips' state is reached from the timer thread and the foreground; this lock makes each access
// whole (the interrupt lock orders the callers, but the bus must not rely on every caller taking it).
std::mutex bus_lock;
Bus bus;

void note(bool out, uint16_t port, uint8_t value) {
    if (bus.recording) bus.record.push_back({out, port, value});
}

uint8_t usart_status() {
    bool ready = bus.usart == USART_COMMAND && (bus.usart_cmd & USART_CMD_TXEN);
    return ready ? (USART_TXRDY | USART_TXEMPTY) : 0;
}

void usart_control(uint8_t b) {
    switch (bus.usart) {
    case USART_MODE:
        bus.usart = (b & 0x03) == 0 ? USART_SYNC1 : USART_COMMAND;
        bus.usart_cmd = 0;
        break;
    case USART_SYNC1:
        bus.usart = USART_SYNC2;
        break;
    case USART_SYNC2:
        bus.usart = USART_COMMAND;
        break;
    case USART_COMMAND:
        if (b & USART_CMD_IR) {
            bus.usart = USART_MODE;
            bus.usart_cmd = 0;
        } else {
            bus.usart_cmd = b;
        }
        break;
    }
}

bool mpu_present() {
    return wire_attached(WIRE_MPU);
}

uint8_t mpu_status() {
    uint8_t s = 0;
    if (bus.knob_mpu_busy) s |= MPU_STAT_BUSY;
    if (bus.mpu_answers.empty() && !bus.knob_mpu_chatter) s |= MPU_STAT_EMPTY;
    return s;
}

uint8_t mpu_read() {
    if (bus.knob_mpu_chatter || bus.mpu_answers.empty()) return 0x00;
    uint8_t b = bus.mpu_answers.front();
    bus.mpu_answers.pop_front();
    return b;
}

void mpu_command(uint8_t b) {
    if (b == MPU_CMD_UART) {
        bus.mpu_answers.insert(bus.mpu_answers.end(), bus.knob_uart_noise, 0x00);
        bus.knob_uart_noise = 0;
        if (!bus.knob_mpu_no_ack) bus.mpu_answers.push_back(MPU_ACK);
        bus.mpu_uart = true;
        return;
    }
    if (b == MPU_CMD_RESET) bus.mpu_uart = false;
    bus.mpu_answers.push_back(MPU_ACK);
}

// The 8259's and the 8253's ports, which the timer models.
bool timer_port(uint16_t port) {
    return port == PORT_PIC_CMD || port == PORT_PIC_MASK || port == PORT_PIT_CNT0 || port == PORT_PIT_CNT2 ||
           port == PORT_PIT_CTRL;
}

uint8_t read_locked(uint16_t port) {
    if (timer_port(port)) return timer_port_in(port);
    switch (port) {
    case PORT_USART_CMD:
        return usart_status();
    case PORT_SYS_B:
        return (bus.knob_not_ready || !wire_attached(WIRE_SERIAL)) ? SYS_B_CTS : 0x00;
    case PORT_SYS_C:
        return timer_input_clock() == PIT_CLOCK_1996_HZ ? SYS_C_CLOCK : 0x00;
    case PORT_MPU_STAT:
        return mpu_present() ? mpu_status() : 0xFF;
    case PORT_MPU_DATA:
        return mpu_present() ? mpu_read() : 0xFF;
    default:
        return 0xFF;
    }
}

void write_locked(uint16_t port, uint8_t b) {
    if (timer_port(port)) {
        timer_port_out(port, b);
        return;
    }
    switch (port) {
    case PORT_USART_DATA:
        if (usart_status() & USART_TXRDY) wire_put(b);
        break;
    case PORT_USART_CMD:
        usart_control(b);
        break;
    case PORT_MPU_STAT:
        if (mpu_present()) mpu_command(b);
        break;
    case PORT_MPU_DATA:
        if (mpu_present() && bus.mpu_uart && !bus.knob_mpu_busy) wire_put(b);
        break;
    default:
        break;
    }
}

} // namespace

uint8_t port_in(uint16_t port) {
    std::lock_guard<std::mutex> g(bus_lock);
    uint8_t v = read_locked(port);
    note(false, port, v);
    return v;
}

void port_out(uint16_t port, uint8_t value) {
    std::lock_guard<std::mutex> g(bus_lock);
    note(true, port, value);
    write_locked(port, value);
}

void port_reset() {
    std::lock_guard<std::mutex> g(bus_lock);
    bus = Bus{};
    intr_reset();
    timer_power_on();
}

void port_record(bool on) {
    std::lock_guard<std::mutex> g(bus_lock);
    bus.recording = on;
    if (on) bus.record.clear();
}

size_t port_recorded(const PortAccess** list) {
    std::lock_guard<std::mutex> g(bus_lock);
    *list = bus.record.data();
    return bus.record.size();
}

void port_knob_clock_1996(bool on) {
    timer_set_input_clock(on ? PIT_CLOCK_1996_HZ : PIT_CLOCK_HZ);
}
void port_knob_serial_not_ready(bool on) {
    std::lock_guard<std::mutex> g(bus_lock);
    bus.knob_not_ready = on;
}
void port_knob_mpu_busy(bool on) {
    std::lock_guard<std::mutex> g(bus_lock);
    bus.knob_mpu_busy = on;
}
void port_knob_mpu_chatter(bool on) {
    std::lock_guard<std::mutex> g(bus_lock);
    bus.knob_mpu_chatter = on;
}
void port_knob_mpu_no_ack(bool on) {
    std::lock_guard<std::mutex> g(bus_lock);
    bus.knob_mpu_no_ack = on;
}
void port_knob_mpu_uart_noise(uint16_t n) {
    std::lock_guard<std::mutex> g(bus_lock);
    bus.knob_uart_noise = n;
}
