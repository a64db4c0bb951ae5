// The play screen's interrupt side, run by the timer thread: the meters' decay, the mute flags the
// dispatcher reads and the wake of the foreground for an entry of the display ring it has not shown.
// The state here is what both threads touch, so every piece of it is atomic.

#include <atomic>

#include "midi/clock.h"
#include "player/disp.h"
#include "player/pscr.h"

namespace {

std::atomic<uint8_t> mute[PSCR_SLOTS];     // 1 = the channel's note-ons are not sent
std::atomic<uint8_t> level[PSCR_CHANNELS]; // raised by the paints' note-ons, lowered here
std::atomic<uint32_t> painted_irq{0};      // the interrupt count at the last paint
// An entry of the display ring not yet taken (the interrupt side sets it, the refresh clears it).
std::atomic<bool> entry_unshown{false};

// Wakes the foreground for an entry it has not shown, once it may paint it.
void wake_for_entry() {
    if (!seq_screen_shown() || pscr_since_paint() < PSCR_PAINT_EVERY) return;
    if (entry_unshown.exchange(false, std::memory_order_relaxed)) clk_wake();
}

} // namespace

uint8_t pscr_muted(uint16_t ch) {
    return mute[ch].load(std::memory_order_relaxed);
}

void pscr_set_mute(uint16_t ch, uint8_t on) {
    mute[ch].store(on ? 1 : 0);
}

uint8_t pscr_level(uint16_t ch) {
    return level[ch].load(std::memory_order_relaxed);
}

void pscr_set_level(uint16_t ch, uint8_t v) {
    level[ch].store(v, std::memory_order_relaxed);
}

uint32_t pscr_since_paint() {
    return clk_irq_count() - painted_irq.load(std::memory_order_relaxed);
}

void pscr_mark_painted() {
    painted_irq.store(clk_irq_count(), std::memory_order_relaxed);
}

bool pscr_entry_unshown() {
    return entry_unshown.load(std::memory_order_relaxed);
}

void pscr_entries_taken() {
    entry_unshown.store(false, std::memory_order_relaxed);
}

void pscr_decay() {
    // A compare-exchange, not a test and a subtract: a reset to 0 between the two would wrap the level.
    for (auto& l : level) {
        uint8_t v = l.load(std::memory_order_relaxed);
        while (v != 0 && !l.compare_exchange_weak(v, static_cast<uint8_t>(v - 1), std::memory_order_relaxed)) {
        }
    }
    wake_for_entry();
}

void pscr_entry_sent() {
    entry_unshown.store(true, std::memory_order_relaxed);
    wake_for_entry();
}
