#pragma once
// Console output of the run-time library: loader lines, error lines, "MIDI I/F NOT READY !!".
// While the screen is set up the text goes to the console window (rows 1-24) at the text cursor;
// before the set-up and after the restore it goes to standard output.

// Prints formatted text at the console cursor; returns the number of bytes written.
int con_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Prints a string at the console cursor (no line end added).
void con_puts(const char* text);
