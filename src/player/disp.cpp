#include "player/disp.h"

#include <atomic>

namespace {

std::atomic<bool> screen_shown{false};

// Write index (interrupt side) and read index (play screen).
std::atomic<uint16_t> seq_disp_wr;
uint16_t seq_disp_rd;

// One display ring slot. The writer never waits for the reader, so a slot may be rewritten while the
// screen reads it: the sequence number (odd while being written) lets the reader detect that and skip
// the slot instead of pairing one event's length with another's data.
struct DispSlot {
    std::atomic<uint32_t> seq;
    std::atomic<uint64_t> bytes; // status, data1, data2, then the 16-bit track, from the low byte up
    std::atomic<const uint8_t*> data;
};
DispSlot disp_ring[SEQ_DISP_SIZE];

} // namespace

void seq_set_screen(bool shown) {
    screen_shown.store(shown, std::memory_order_relaxed);
}

bool seq_screen_shown() {
    return screen_shown.load(std::memory_order_relaxed);
}

void seq_disp_put(uint8_t status, uint8_t data1, uint8_t data2, uint16_t track, const uint8_t* data) {
    uint16_t w = seq_disp_wr.load(std::memory_order_relaxed);
    DispSlot& s = disp_ring[w];
    uint32_t seq = s.seq.load(std::memory_order_relaxed);
    // Release stores keep the odd sequence number ahead of the new fields for any reader that sees them.
    s.seq.store(seq + 1, std::memory_order_relaxed);
    s.bytes.store(status | data1 << 8 | data2 << 16 | static_cast<uint64_t>(track) << 24,
                  std::memory_order_release);
    s.data.store(data, std::memory_order_release);
    s.seq.store(seq + 2, std::memory_order_release);
    seq_disp_wr.store(static_cast<uint16_t>((w + 1) % SEQ_DISP_SIZE), std::memory_order_release);
}

int16_t seq_disp_take(SeqDisp* out) {
    while (seq_disp_rd != seq_disp_wr.load(std::memory_order_acquire)) {
        DispSlot& s = disp_ring[seq_disp_rd];
        seq_disp_rd = static_cast<uint16_t>((seq_disp_rd + 1) % SEQ_DISP_SIZE);
        uint32_t before = s.seq.load(std::memory_order_acquire);
        uint64_t bytes = s.bytes.load(std::memory_order_acquire);
        const uint8_t* data = s.data.load(std::memory_order_acquire);
        if ((before & 1) != 0 || s.seq.load(std::memory_order_relaxed) != before) continue;
        out->status = static_cast<uint8_t>(bytes);
        out->data1 = static_cast<uint8_t>(bytes >> 8);
        out->data2 = static_cast<uint8_t>(bytes >> 16);
        out->track = static_cast<uint16_t>(bytes >> 24);
        out->data = data;
        return 1;
    }
    return 0;
}

void seq_disp_clear() {
    seq_disp_wr.store(0);
    seq_disp_rd = 0;
}
