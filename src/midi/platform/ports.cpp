#include "midi/platform/ports.h"

#include <array>
#include <mutex>
#include <vector>

#include "midi/platform/intr.h"
#include "midi/platform/mpu401.h"
#include "midi/platform/pic.h"
#include "midi/platform/pit.h"
#include "midi/platform/sysport.h"
#include "midi/platform/usart.h"

namespace {

constexpr uint8_t NOBODY = 0xFF; // what a port reads that no chip answers

constexpr Chip chips[] = {PIC_CHIP, USART_CHIP, SYSPORT_CHIP, PIT_CHIP, MPU401_CHIP};

constexpr size_t port_count() {
    size_t n = 0;
    for (const Chip& c : chips)
        n += c.count;
    return n;
}

// Every chip's ports in one table.
constexpr std::array<ChipPort, port_count()> gather() {
    std::array<ChipPort, port_count()> t{};
    size_t n = 0;
    for (const Chip& c : chips)
        for (size_t i = 0; i < c.count; ++i)
            t[n++] = c.ports[i];
    return t;
}
constexpr auto table = gather();

constexpr bool each_port_once() {
    for (size_t i = 0; i < table.size(); ++i)
        for (size_t j = i + 1; j < table.size(); ++j)
            if (table[i].port == table[j].port) return false;
    return true;
}
static_assert(each_port_once(), "two chips answer the same port");

const ChipPort* find(uint16_t port) {
    for (const ChipPort& p : table)
        if (p.port == port) return &p;
    return nullptr;
}

// The chips' state is reached from the timer thread and the foreground; this lock makes each access
// whole (the interrupt lock orders the callers, but the bus must not rely on every caller taking it).
std::mutex bus_lock;
bool recording = false;
std::vector<PortAccess> record;

void note(bool out, uint16_t port, uint8_t value) {
    if (recording) record.push_back({out, port, value});
}

} // namespace

uint8_t port_in(uint16_t port) {
    std::lock_guard<std::mutex> g(bus_lock);
    const ChipPort* p = find(port);
    uint8_t v = p && p->in ? p->in() : NOBODY;
    note(false, port, v);
    return v;
}

void port_out(uint16_t port, uint8_t value) {
    std::lock_guard<std::mutex> g(bus_lock);
    note(true, port, value);
    const ChipPort* p = find(port);
    if (p && p->out) p->out(value);
}

void port_reset() {
    std::lock_guard<std::mutex> g(bus_lock);
    recording = false;
    record.clear();
    intr_reset(); // first: the timer's thread must not run while the chips come up
    for (const Chip& c : chips)
        c.power_on();
}

void port_record(bool on) {
    std::lock_guard<std::mutex> g(bus_lock);
    recording = on;
    if (on) record.clear();
}

size_t port_recorded(const PortAccess** list) {
    std::lock_guard<std::mutex> g(bus_lock);
    *list = record.data();
    return record.size();
}
