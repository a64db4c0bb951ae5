#pragma once
// The terminal: an ncursesw renderer that paints the text video memory, and the key decoder that turns
// the terminal's input into key values. Without a terminal (the headless backend, before scr_init(1) and
// after scr_init(0)) every operation here is a no-op that returns at once.

#include <cstdint>

// Paints the text video memory onto the terminal now (the play screen calls it on every refresh; every
// wait for a key paints too). Skips the work when nothing changed since the last paint.
void scr_refresh();

// Waits up to timeout_ms milliseconds (0: just look) until a key waits in the keyboard queue; returns 1
// when one waits, else 0. Paints first. The player waits here for "a key or the next interrupt".
int key_wait_ready(int timeout_ms);

// The file descriptor the terminal's keys arrive on, for a wait on keys and other events together;
// -1 without a terminal (the headless backend, before scr_init(1) and after scr_init(0)).
int key_input_fd();

// Registers the one function the program runs when SIGTERM or SIGHUP (or SIGINT) ends it, before the
// terminal is restored: the player sends all notes off with it while it plays. nullptr removes it.
// The hook runs in the program's main line, never inside the signal handler: at once when the program is
// waiting in a key read (key_get, key_peek, key_wait_ready), else at its next key read. The process then
// ends with the signal. A second such signal before that ends the process at once, without the hook.
// Returns the hook it replaces, so that a caller can put that one back when it is done.
using ScrExitHook = void (*)();
ScrExitHook scr_exit_hook(ScrExitHook hook);

// A line for standard error once the terminal is restored at the end that SIGTERM or SIGHUP (or
// SIGINT) brings: the exit hook says with it what it did (the file it wrote the song to). The text is
// copied (at most 1023 bytes); a line end follows it.
void scr_exit_note(const char* text);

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
