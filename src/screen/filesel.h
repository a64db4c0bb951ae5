#pragma once
// The file selector and the program's one current file path. The selector lists the .MID files of the
// path's directory in five columns, lets the user type a name or pick a listed file, and writes the
// result back into the current file path, which then always ends in ".MID".
#include <cstddef>
#include <cstdint>

#include "dos/dir.h"

// The current file path: the song file in use ("" until the first file_merge). Only file_merge
// changes it.
const char* file_path();

// Merges name into the current file path: a directory in name replaces the path's directory, its name
// replaces the name, and the extension is always ".MID". A name that is an existing directory (".."
// included) becomes the directory. The directory is tidied ("a/b/.." is "a", "./" is dropped). Returns 1 when
// no file-name part is left (the selector must list again), 0 otherwise, -1 when the result would be longer
// than a path may be (the path is left as it was).
int16_t file_merge(const char* name);

// Next listed entry of the search for pattern: plain directories and names whose extension is not
// ".MID" (any case) are skipped. *state is 0 to start a search and counts the entries seen. Returns
// *state (> 0) with *entry filled, or -1 at the end (*state becomes -1).
int16_t file_next_mid(const char* pattern, DosDirEntry* entry, int16_t* state);

// Runs the full-screen selector under title. 0: the current file path names the chosen or typed file;
// 1: cancelled with ESC (earlier rounds may already have changed the directory). File names (UTF-8)
// are shown and typed in Shift-JIS; a picked file keeps its own spelling of ".MID".
int16_t file_select(const char* title);

// file_select with a name offered in the name field (offer, UTF-8; null or "" for none, and none when it
// does not fit in the field): RETURN takes it, the cursor keys and DEL edit it, a typed character
// starts a new name in its place.
int16_t file_select_offering(const char* title, const char* offer);

// 1 when path names no file; else asks on row 2 "NAME.MID exists. Replace it? (Y/N)" and returns 1
// for Y, 0 for any other key.
int16_t file_may_replace(const char* path);

// Shows a file name (UTF-8) in Shift-JIS in at most cells cells at (x, y): the start of the name, or
// with keep_tail the end of a long path after "...". A double-byte character is never cut.
void file_show_name(uint16_t x, uint16_t y, const char* name, size_t cells, bool keep_tail);

// Test hook: empties the current file path.
void file_path_reset();
