/*
 * Keeps keys and pauses in one first-in, first-out queue. A pause at the front hides what follows
 * from kbd_peek until kbd_take removes it, and an empty queue yields ESC.
 */
#include "screen/platform/kbd.h"

#include <cstdio>
#include <cstdlib>
#include <deque>

namespace {
// A scripted pause is an entry without a key.
struct Entry {
    KbdKey key;
    bool pause;
};
std::deque<Entry> queue;
int grph;
int starved;
void (*take_hook)();

// A script that keeps running dry means a screen loop that ESC does not end: stop rather than spin.
constexpr int STARVED_LIMIT = 10000;
} // namespace

void kbd_push(uint16_t value, int shift) {
    queue.push_back(Entry{KbdKey{value, static_cast<uint8_t>(shift != 0)}, false});
}

void kbd_pause() {
    queue.push_back(Entry{KbdKey{0, 0}, true});
}

void kbd_on_take(void (*hook)()) {
    take_hook = hook;
}

KbdKey kbd_take() {
    // Runs before pauses are dropped and also when the queue is empty, so reads answered with ESC
    // are seen too.
    if (take_hook) take_hook();
    while (!queue.empty() && queue.front().pause)
        queue.pop_front();
    if (queue.empty()) {
        // Counts over all reads since kbd_reset, not just consecutive ones; the 10000th aborts.
        if (++starved >= STARVED_LIMIT) {
            std::fprintf(stderr, "zkt: no more scripted keys after %d reads; a screen loop does not end\n",
                         starved);
            std::abort();
        }
        return KbdKey{0x001B, 0};
    }
    KbdKey k = queue.front().key;
    queue.pop_front();
    return k;
}

int kbd_peek(KbdKey* k) {
    if (queue.empty() || queue.front().pause) return 0;
    *k = queue.front().key;
    return 1;
}

int kbd_waiting() {
    // Keys behind a pause count: with a pause and two keys queued this gives 2 while kbd_peek
    // returns 0.
    int n = 0;
    for (const Entry& e : queue)
        n += !e.pause;
    return n;
}

void kbd_drop() {
    queue.clear();
}

int kbd_grph() {
    return grph;
}
void kbd_set_grph(int on) {
    grph = on != 0;
}
void kbd_toggle_grph() {
    grph = !grph;
}

int kbd_starved() {
    return starved;
}

void kbd_reset() {
    queue.clear();
    grph = 0;
    starved = 0;
}
