#pragma once
// Buffered byte-stream files without any text translation: the program's song and track files.
// A name ending in ".MID" that does not exist as it stands names the file with the same stem and
// ".MID" in any case (song.MID opens song.mid); only when there is none does a stem in another case
// stand in (SONG.MID opens song.mid). Among several of a kind the first in byte order is taken.
// Opening and creating follow the same rule, so a save overwrites the file a load would read. Saving goes to
// a temporary file beside the target, which replaces the target only when every byte was written: a failed
// save leaves the old file as it was.
#include <cstdint>

// An open file; opaque.
struct DosFile;

// What dos_fputc returns when the byte could not be written.
constexpr int DOS_EOF = -1;

// Opens an existing regular file for reading. Returns null when it cannot be opened.
DosFile* dos_fopen_read(const char* path);

// Creates a file for writing (an existing one is replaced on a successful close). Returns null when the
// file cannot be created (directory missing or not writable, existing file not writable).
DosFile* dos_fcreate(const char* path);

// Non-zero when a file (or anything else) has that name, or, for a ".MID" name, the same name in
// another case.
int16_t dos_name_taken(const char* path);

// Creates a file for writing that never replaces one: null when the name is taken (dos_name_taken) or
// the file cannot be created; its close fails when a file took the name in the meantime.
DosFile* dos_fcreate_new(const char* path);

// Reads up to n bytes into buf. Returns the bytes read: fewer than n only at the end of the file or on
// a read error.
uint32_t dos_fread(DosFile* f, uint8_t* buf, uint32_t n);

// Writes byte c. Returns c, or DOS_EOF when the byte could not be written; the file then fails as a
// whole and its close keeps the old file.
int dos_fputc(int c, DosFile* f);

// Current byte position, or -1.
int32_t dos_ftell(DosFile* f);

// Moves to byte position pos from the start (whence 0), the current position (1) or the end (2).
// Returns 0, or -1.
int16_t dos_fseek(DosFile* f, int32_t pos, int16_t whence);

// Closes f. For a created file this is where the target is replaced: returns 0 when the whole file was
// written and renamed over the target, -1 when anything failed (the target is then untouched and the
// temporary file removed). For a file opened for reading returns 0.
int16_t dos_fclose(DosFile* f);

// Why the last open, create or close that failed did so, as the system says it ("No space left on
// device", "Read-only file system", ...); "" before any failure.
const char* dos_error_text();

// Removes the temporary file of a save that is being written, for a signal that ends the program in
// the middle of it (the target stays as it was). Async-signal-safe.
void dos_drop_unfinished();

// Makes the save being written, if any, fail at its next byte or at its close, which then removes its
// temporary file (the target stays as it was): an end signal stops it. Async-signal-safe.
void dos_abandon_unfinished();

// Non-zero when paths a and b name the same file, each read as dos_fopen_read reads it; two paths of
// which one names nothing are the same only when they are spelled the same.
int16_t dos_same_file(const char* a, const char* b);

// Test knob: the write of the n-th next byte (1 = the next one) fails; 0 switches it off.
void dos_file_fail_write_after(uint32_t n);

// Test knob: files are put in place as on a file system without hard links.
void dos_file_without_hard_links(bool on);
