#pragma once
// The terminal: an ncursesw renderer that paints the text video memory, and the key decoder that turns
// the terminal's input into key values. Without a terminal (the headless backend, before scr_init(1) and
// after scr_init(0)) every operation here is a no-op that returns at once. The rest of the program
// reaches it through screen/screen.h (scr_refresh, key_input_fd, scr_exit_hook, scr_exit_note).

#include <cstdint>

// Paints the text video memory now, unless nothing changed since the last paint.
void term_refresh();

// The file descriptor the keys arrive on; -1 while the terminal is not in screen mode.
int term_input_fd();

// The function run before the terminal is restored when a signal ends the program (scr_exit_hook), and
// the line for standard error after it (scr_exit_note).
using TermExitHook = void (*)();
TermExitHook term_exit_hook(TermExitHook hook);
void term_exit_note(const char* text);

// Puts the terminal into screen mode (locale, raw keys, colours); exits with a message when there is no
// usable terminal. Called by scr_init(1) unless the headless backend is in use.
void term_start();

// on != 0 selects the headless backend: term_start does nothing while it is selected.
void term_set_headless(int on);

// Restores the terminal as it was before term_start; harmless when it is not started.
void term_stop();

// Non-zero while the terminal is in screen mode.
int term_active();

// Decodes the terminal's input into the keyboard queue: waits up to timeout_ms (-1: until at least one key
// value is queued), then takes every byte already there. Handles resize, hang-up and a pending SIGTERM.
void term_pump(int timeout_ms);
// As term_pump(-1), but also returns when fd (-1: none) becomes readable while no key is queued: 1 then,
// 0 when a key is queued. Without a terminal it only looks whether fd is readable now.
int term_pump_or(int fd);
// Acts on a pending end signal as term_pump does, without reading the terminal.
void term_act_on_signal();

// From the first end signal until the hook is done, further end signals are held; after ms milliseconds
// (5000 unless changed here, a test knob) one ends the program at once.
void term_end_bound_ms(int ms);
