#pragma once
// Directory search in the manner of DOS find-first / find-next: one search at a time for the whole
// program, entries delivered one by one sorted by name (byte order).
#include <cstdint>

// Attribute bits of a directory entry.
constexpr uint8_t DOS_A_RDONLY = 0x01;
constexpr uint8_t DOS_A_SUBDIR = 0x10; // also the search attribute: ordinary files and directories
constexpr uint8_t DOS_A_ARCH = 0x20;

// One found entry. A directory has attribute exactly DOS_A_SUBDIR; a file DOS_A_ARCH, plus DOS_A_RDONLY
// when it cannot be written.
struct DosDirEntry {
    uint8_t attrib;
    uint16_t wr_time; // DOS time of the last change
    uint16_t wr_date; // DOS date of the last change
    uint32_t size;    // size in bytes, clamped at 4 GiB - 1
    char name[256];   // the entry's name, whole
};

// Starts a search for pattern (a directory, then a name with the wildcards * and ?, matched without
// regard to case; "*.*" matches every name). Attribute DOS_A_SUBDIR includes directories, else only
// files are found. Hidden entries (names starting with ".") and entries that are neither regular files
// nor directories are never found. Returns 0 with the first entry in *entry, -1 when nothing matches or
// the directory cannot be read.
int16_t dos_findfirst(const char* pattern, uint8_t attrib, DosDirEntry* entry);

// Next entry of the search started by dos_findfirst. Returns 0, or -1 when no entry is left.
int16_t dos_findnext(DosDirEntry* entry);

// Why directory dir ("" for the current one) cannot be read, as the system says it ("No such file or
// directory", "Permission denied"); "" when it can.
const char* dos_dir_problem(const char* dir);

// Non-zero when path names an existing directory (links followed).
int16_t dos_is_dir(const char* path);

// Non-zero when path names an existing entry of any kind.
int16_t dos_exists(const char* path);
