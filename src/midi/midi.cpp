#include "midi/midi.h"

#include "midi/platform/intr.h"
#include "midi/platform/mpu401.h"
#include "midi/platform/pit.h"
#include "midi/platform/ports.h"
#include "midi/platform/synth.h"
#include "midi/platform/sysport.h"
#include "midi/platform/timer.h"
#include "midi/platform/usart.h"
#include "midi/platform/wire.h"
#include "midibyte/midibyte.h"

namespace {
int16_t if_type = 0; // the type of the last successful open, 0 after a failed one
uint16_t run_status = 0; // the last status byte midi_send put on the wire

MidiOut midi_out_hook = null_out; // the current output routine

// Polling bound of the ready waits in the opens.
constexpr uint16_t OPEN_POLLS = 32000;

constexpr uint8_t ABSENT = 0xFE; // a data byte that is not sent

bool thru = true;

// 8251 mode: asynchronous, clock /16, 8 data bits, no parity, 1 stop bit.
constexpr uint8_t USART_MODE_MIDI = 0x4E;
// 8251 command: transmitter on, receiver on, error reset, RTS on.
constexpr uint8_t USART_CMD_RUN = 0x35;
// 8253 control word for counter 2: low then high byte, mode 3 (square wave), binary.
constexpr uint8_t PIT_CNT2_SQUARE = 0xB6;
// Counter 2's count for the serial bit clock, at 1.9968 MHz and at 2.4576 MHz.
constexpr uint8_t BIT_CLOCK_COUNT_1996 = 4;
constexpr uint8_t BIT_CLOCK_COUNT_2457 = 5;
// The 8251's reset: four 00h bring it to its command phase from any phase, then the internal reset.
constexpr int USART_RESET_ZEROS = 4;

} // namespace

const char* midi_wire_error() {
    return wire_last_error();
}

uint64_t midi_wire_latency_ns() {
    return wire_latency_ns();
}

uint32_t midi_wire_ring_ms() {
    return wire_kind() == WIRE_SYNTH ? SYNTH_TAIL_MS : 0;
}

const char* midi_wire_failure() {
    return wire_take_failure();
}

uint32_t midi_wire_notice(char* text, size_t size) {
    return wire_notice(text, size);
}

void midi_set_wire_options(const char* out_path, const char* port) {
    wire_set_options(out_path, port);
}

namespace {

int16_t none_open(int16_t) {
    return 0;
}

// The interface types 0..6: the name the play screen shows, whether a wire belongs to the type's chip
// (and which), and the type's open and output routines.
struct IfType {
    const char* name;
    bool wired;
    WireChip chip;
    int16_t (*open)(int16_t init);
    void (*out)(uint8_t b);
};
constexpr IfType if_types[IF_TYPE_COUNT] = {
    {"NONE", false, WIRE_SERIAL, none_open, null_out},
    {"RS-232C COM1", true, WIRE_SERIAL, rs_open, rs_out},
    {"RS-232C COM2", true, WIRE_SERIAL, rs_open, rs_out},
    {"RS-232C COM3", true, WIRE_SERIAL, rs_open, rs_out},
    {"RS-232C COM4", true, WIRE_SERIAL, rs_open, rs_out},
    {"MPU", true, WIRE_MPU, mpu_open, mpu_out},
    {"SB MIDI", false, WIRE_SERIAL, sb_open, sb_out},
};

} // namespace

int16_t midi_if_type() {
    return if_type;
}

const char* midi_if_name(int16_t type) {
    return type >= 0 && type < IF_TYPE_COUNT ? if_types[type].name : "";
}

int16_t midi_open(int16_t init, int16_t type) {
    midi_out_hook = null_out;
    int16_t result = -1;
    if (type >= 0 && type < IF_TYPE_COUNT) {
        const IfType& t = if_types[type];
        if (init && t.wired) wire_open(t.chip); // a reset keeps the wire it had and closes it below
        if (t.open(init) == 0) {
            midi_out_hook = t.out;
            result = type;
        }
    }
    // A failed open has no use for its wire, and a reset is the close.
    if (result < 0 || !init) wire_close();
    if_type = result < 0 ? 0 : result;
    return result;
}

void midi_out(uint8_t b) {
    run_status = 0;
    midi_out_hook(b);
}

uint16_t midi_running_status() {
    return run_status;
}

void midi_forget_running_status() {
    run_status = 0;
}

void midi_send(uint8_t status, uint8_t data1, uint8_t data2) {
    if (status != run_status) {
        midi_out_hook(status);
        run_status = status;
    }
    if (data1 == ABSENT) return;
    midi_out_hook(data1);
    if (data2 == ABSENT) return;
    midi_out_hook(data2);
}

void midi_set_thru(bool on) {
    thru = on;
}

void midi_thru(uint8_t status, uint8_t data1, uint8_t data2) {
    const WireKind kind = wire_kind();
    if (!thru || kind == WIRE_FILE || kind == WIRE_WAV) return;
    intr_disable();
    midi_send(status, data1, midibyte_channel_data(status) == 1 ? ABSENT : data2);
    intr_enable();
}

void midi_send_block(uint8_t len_hi, uint8_t len_lo, const uint8_t* data) {
    uint16_t length = static_cast<uint16_t>(len_hi << 8 | len_lo);
    for (uint16_t i = 0; i < length; ++i)
        midi_out(data[i]);
}

void midi_flush() {
    wire_flush();
}

void midi_wire_cancel() {
    wire_cancel();
}

int16_t rs_open(int16_t init) {
    uint8_t count = (port_in(PORT_SYS_C) & SYS_C_CLOCK) ? BIT_CLOCK_COUNT_1996 : BIT_CLOCK_COUNT_2457;
    port_out(PORT_PIT_CTRL, PIT_CNT2_SQUARE);
    port_out(PORT_PIT_CNT2, count);
    port_out(PORT_PIT_CNT2, 0x00); // the high byte
    for (int i = 0; i < USART_RESET_ZEROS; ++i)
        port_out(PORT_USART_CMD, 0x00);
    port_out(PORT_USART_CMD, USART_CMD_IR);
    if (!init) return 0;
    port_out(PORT_USART_CMD, USART_MODE_MIDI);
    port_out(PORT_USART_CMD, USART_CMD_RUN);
    for (uint16_t i = 0; i < OPEN_POLLS; ++i)
        if (!(port_in(PORT_SYS_B) & SYS_B_CTS)) return 0;
    return 1;
}

void rs_out(uint8_t b) {
    while (!(port_in(PORT_USART_CMD) & USART_TXRDY)) {
    }
    port_out(PORT_USART_DATA, b);
}

int16_t mpu_open(int16_t init) {
    uint16_t count = OPEN_POLLS;
    while (port_in(PORT_MPU_STAT) & MPU_STAT_BUSY) {
        port_in(PORT_MPU_DATA);
        if (--count == 0) return 1;
    }
    port_out(PORT_MPU_STAT, MPU_CMD_RESET);
    count = OPEN_POLLS;
    while (!(port_in(PORT_MPU_STAT) & MPU_STAT_EMPTY)) {
        port_in(PORT_MPU_DATA);
        if (--count == 0) return 1;
    }
    while (port_in(PORT_MPU_STAT) & MPU_STAT_BUSY) {
    }
    if (!init) return 0;
    port_out(PORT_MPU_STAT, MPU_CMD_UART);
    for (;;) {
        if (port_in(PORT_MPU_STAT) & MPU_STAT_EMPTY) {
            if (--count == 0) return 1;
        } else if (port_in(PORT_MPU_DATA) == MPU_ACK) {
            return 0;
        }
    }
}

void mpu_out(uint8_t b) {
    while (port_in(PORT_MPU_STAT) & MPU_STAT_BUSY)
        port_in(PORT_MPU_DATA);
    port_out(PORT_MPU_DATA, b);
}

int16_t sb_open(int16_t) {
    return 0;
}
void sb_out(uint8_t) {}
void null_out(uint8_t) {}

MidiOut midi_out_routine() {
    return midi_out_hook;
}

void midi_set_out_routine(MidiOut out) {
    midi_out_hook = out;
}
