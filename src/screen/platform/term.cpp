#include "screen/platform/term.h"

namespace {
bool headless;
bool active;
} // namespace

void scr_refresh() {}
int key_wait_ready(int) {
    return 0;
}
void scr_exit_hook(void (*)()) {}
void term_start() {
    if (!headless) active = false;
}
void term_set_headless() {
    headless = true;
}
void term_stop() {
    active = false;
}
int term_active() {
    return active;
}
void term_pump(int) {}
