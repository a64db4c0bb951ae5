#pragma once
// The key decoder: the terminal's input, read through curses, turned into PC-98 key values in the
// keyboard queue (kbd.h).
//
// | terminal                          | key value                                              |
// | printable ASCII, Enter, Esc, Tab  | the character code (Enter 0Dh, Ctrl+J 0Ah, Esc 1Bh)    |
// | Backspace (7Fh, 08h)              | 0008h                                                  |
// | Ctrl+letter                       | 01h-1Ah                                                |
// | Up, Left, Right, Down             | 803Ah, 803Bh, 803Ch, 803Dh; with Shift the same value, |
// |                                   | SHIFT held with it                                     |
// | Page Up / Page Down               | 8036h / 8037h                                          |
// | Insert / Delete                   | 8038h / 8039h                                          |
// | F1-F10, Shift+F1-F10              | 8062h-806Bh, 8082h-808Bh                               |
// | Home / End (vt220: Find / Select) | 803Eh / 803Fh                                          |
// | keypad in application mode        | the character on the key (Enter: 0Dh)                  |
// | a typed non-ASCII character       | its CP932 bytes, one key value per byte                |
// | F12                               | no key: toggles GRPH                                   |
// | any other escape sequence, and    | no key: dropped whole, never read as ESC and letters   |
// | ESC with a key at once (Alt+key)  | (only a lone Esc is ESC)                               |

// Results of keydec_read.
constexpr int KEYDEC_NONE = 0;   // nothing arrived within the time
constexpr int KEYDEC_INPUT = 1;  // an input was read (it may have yielded no key value)
constexpr int KEYDEC_RESIZE = 2; // the terminal changed size

// Sets up the current curses screen for reading keys: raw tty, no echo, keypad, a 25 ms escape delay, and
// the xterm sequences (Shift+cursor, Shift+F1-F10, ...) that the terminal's terminfo entry lacks.
void keydec_setup();

// Reads one input from the current curses screen, waiting up to timeout_ms (0: only what is already
// there, -1: no limit), and queues the key values it stands for. Returns one of the results above.
int keydec_read(int timeout_ms);
