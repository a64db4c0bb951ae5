#pragma once
// The main menu's Load and Save commands: choose a file with the file selector, then load or save the
// whole song on a plain console screen that shows the loader's or saver's lines.

// Loads the song from path with the loader's lines at the console cursor; waits for a key when the
// load failed or dropped tracks ("Max track over !!"), so that the message can be read. Returns the
// load result.
int cmd_load_file(const char* path);

// Load: file selector titled " LOAD ", then cmd_load_file on the chosen file. Cancelling leaves the
// song untouched.
void cmd_load();

// Save: file selector titled " SAVE ", then the song to the chosen file; every failure shows
// "file over fullow" and waits for a key, and leaves the old file as it was. A song that lost tracks
// at its load (smf_cut_short) asks "Tracks were dropped at load. Save anyway? (Y/N)" on row 2 before
// it is saved onto the file it came from; any key but Y cancels.
void cmd_save();
