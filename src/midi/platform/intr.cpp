#include "midi/platform/intr.h"

#include <atomic>
#include <mutex>

namespace {

std::atomic<intr_vector> vector08{intr_system_timer};

// Interrupt lock: a recursive mutex with a per-thread depth, so an unmatched intr_enable is harmless.
std::recursive_mutex int_lock;
thread_local int int_depth = 0;

} // namespace

void intr_disable() {
    int_lock.lock();
    ++int_depth;
}

void intr_enable() {
    if (int_depth == 0) return;
    --int_depth;
    int_lock.unlock();
}

intr_vector intr_get_vector(uint8_t n) {
    return n == INTR_TIMER_VECTOR ? vector08.load() : nullptr;
}

void intr_set_vector(uint8_t n, intr_vector handler) {
    if (n != INTR_TIMER_VECTOR) return;
    vector08.store(handler);
}

// The timer never runs the system's handler (its gate stays shut while the handler is on the
// vector): it stands here only as the value the program saves and puts back.
void intr_system_timer() {}

void intr_reset() {
    vector08.store(intr_system_timer);
}
