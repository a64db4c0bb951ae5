#include "midi/platform/timer.h"

void timer_virtual(bool) {}
bool timer_is_virtual() {
    return false;
}
uint32_t timer_irq_count() {
    return 0;
}
uint64_t timer_now_us() {
    return 0;
}
void timer_reset() {}
int timer_wait(int) {
    return 0;
}
void timer_fire() {}
void timer_want_realtime(bool) {}
void timer_set_probe(void (*)(int64_t)) {}
uint64_t timer_period_ns() {
    return 0;
}
void timer_notify_gate() {}
