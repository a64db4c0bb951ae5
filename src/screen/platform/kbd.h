#pragma once
// The keyboard BIOS stand-in: a queue of key values waiting to be read, with the SHIFT state of each key
// and the GRPH state. The terminal's key decoder or the headless script fills it; like the BIOS buffer
// it never reads the keyboard itself (the key reads of screen.h look at the terminal first).

#include <cstdint>

struct KbdKey {
    uint16_t value; // key value: the character code, or 8000h + the PC-98 key code
    uint8_t shift;  // 1 when SHIFT was held with the key
};

// Appends a key to the queue.
void kbd_push(uint16_t value, int shift);

// Appends a pause to a script: the keys after it are typed only once the program waits for a key, so
// kbd_peek sees none of them until kbd_take has passed the pause (a key wait's flush keeps them).
void kbd_pause();

// Takes the next key. An empty queue yields ESC: a headless test that runs out of scripted keys ends its
// loops instead of hanging.
KbdKey kbd_take();

// Calls hook (null: none) at every kbd_take before the key is taken: a headless test looks at the
// screen as it stood when each key was read.
void kbd_on_take(void (*hook)());

// Copies the next key into *k without taking it; returns 0 (and leaves *k) when no key waits.
int kbd_peek(KbdKey* k);

// Number of keys waiting.
int kbd_waiting();

// Drops every key waiting (GRPH stays as it is).
void kbd_drop();

// GRPH state: held (1) or not (0); kbd_toggle_grph flips it (F12 on a terminal).
int kbd_grph();
void kbd_set_grph(int on);
void kbd_toggle_grph();

// Number of kbd_take calls that found no key without a terminal (each got ESC).
int kbd_starved();

// Empties the queue and releases GRPH.
void kbd_reset();
