#pragma once
// The main menu's Load and Save commands: choose a file with the file selector, then load or save the
// whole song on a plain console screen that shows the loader's or saver's lines.

// Load: file selector titled " LOAD ", then the song from the chosen file; waits for a key after a
// failure, whose message stays on the screen. Cancelling leaves the song untouched.
void cmd_load();

// Save: file selector titled " SAVE ", then the song to the chosen file; every failure shows
// "file over fullow" and waits for a key, and leaves the old file as it was.
void cmd_save();
