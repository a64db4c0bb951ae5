#pragma once
// Taking paths apart and putting them together. Paths use "/" and have no drive; the parts are kept
// whole, however long.
#include <cstddef>
#include <cstdint>

// Longest path the program holds, terminator included.
constexpr size_t DOS_PATH_MAX = 4096;

// The parts of a path. dir ends with "/" unless empty; ext is the last dot of the last component and
// what follows it ("" when there is none; a leading dot belongs to the name).
struct DosPathParts {
    char drive[3]; // always "" on this system
    char dir[DOS_PATH_MAX];
    char name[DOS_PATH_MAX];
    char ext[DOS_PATH_MAX];
};

// Splits path into its parts. Returns 0, or -1 when path is longer than DOS_PATH_MAX - 1 bytes (parts
// left empty).
int16_t dos_path_split(const char* path, DosPathParts* parts);

// Joins drive, dir, name and ext into out (size bytes). Returns 0, or -1 when the result does not fit
// (out is then "").
int16_t dos_path_merge(char* out, size_t size, const char* drive, const char* dir, const char* name,
                       const char* ext);

// Tidies a directory (as dos_path_split gives it: "" or ending in "/") in place: "." and empty
// components are dropped and ".." takes the component before it away ("a/b/../" becomes "a/",
// "./" becomes ""). A ".." at the start of a relative directory stays; one above "/" is dropped.
void dos_path_tidy(char* dir);

// Non-zero when name ends in ".MID" in any mix of case.
int16_t dos_is_mid_name(const char* name);

// Non-zero when name ends in ".RMI" (a RIFF MIDI file) in any mix of case.
int16_t dos_is_rmi_name(const char* name);

// File names on this system are UTF-8, the screen and the entry field speak Shift-JIS (CP932).
// Converts a file name for the screen into out (size bytes); a character without a Shift-JIS form, or a
// byte that is no UTF-8, shows as '?'. Output that does not fit is cut at a character boundary.
void dos_name_to_sjis(const char* name, char* out, size_t size);

// Converts typed Shift-JIS text into a file name. Returns 0, or -1 when the text is no valid Shift-JIS
// or does not fit (out then holds the text unchanged, cut to size).
int16_t dos_name_from_sjis(const char* text, char* out, size_t size);
