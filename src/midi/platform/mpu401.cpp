/*
 * Models the card as a queue of answer bytes and a UART flag. Commands append answers, status
 * reads tell whether the queue is empty, and data reads take from its front. Each port handler
 * first checks that the wire has a sink, so without one the queue and the flag stay as they are.
 */
#include "midi/platform/mpu401.h"

#include <atomic>
#include <deque>

#include "midi/platform/wire.h"

namespace {

constexpr uint8_t ABSENT = 0xFF; // what a port without a card reads
constexpr uint8_t NOISE = 0x00;  // a byte read when there is none, and the knobs' noise

// Reached only through the bus, under its lock.
bool uart = false;
std::deque<uint8_t> answers;

// Set by tests outside the bus.
std::atomic<bool> knob_busy{false}, knob_chatter{false}, knob_no_ack{false};
std::atomic<uint16_t> knob_uart_noise{0};

bool present() {
    return wire_attached(WIRE_MPU);
}

void command(uint8_t b) {
    if (b == MPU_CMD_UART) {
        // The exchange uses up the noise count, so it affects one command: a count of 2 queues 00h
        // 00h FEh, and the next UART command just FEh.
        answers.insert(answers.end(), knob_uart_noise.exchange(0), NOISE);
        if (!knob_no_ack.load()) answers.push_back(MPU_ACK);
        uart = true;
        return;
    }
    // Answers not yet read stay queued, and the acknowledge goes in behind them.
    if (b == MPU_CMD_RESET) uart = false;
    answers.push_back(MPU_ACK);
}

} // namespace

uint8_t mpu401_stat_in() {
    if (!present()) return ABSENT;
    uint8_t s = 0;
    if (knob_busy.load()) s |= MPU_STAT_BUSY;
    if (answers.empty() && !knob_chatter.load()) s |= MPU_STAT_EMPTY;
    return s;
}

void mpu401_stat_out(uint8_t value) {
    if (present()) command(value);
}

uint8_t mpu401_data_in() {
    if (!present()) return ABSENT;
    // Chatter leaves the queue untouched, so real answers can still be read once it is off.
    if (knob_chatter.load() || answers.empty()) return NOISE;
    uint8_t b = answers.front();
    answers.pop_front();
    return b;
}

void mpu401_data_out(uint8_t value) {
    // A byte that fails these conditions is dropped, not held for later.
    if (present() && uart && !knob_busy.load()) wire_put(value);
}

void mpu401_power_on() {
    uart = false;
    answers.clear();
    knob_busy.store(false);
    knob_chatter.store(false);
    knob_no_ack.store(false);
    knob_uart_noise.store(0);
}

void mpu401_knob_busy(bool on) {
    knob_busy.store(on);
}
void mpu401_knob_chatter(bool on) {
    knob_chatter.store(on);
}
void mpu401_knob_no_ack(bool on) {
    knob_no_ack.store(on);
}
void mpu401_knob_uart_noise(uint16_t n) {
    knob_uart_noise.store(n);
}
