// Load and Save commands of the main menu.
#include "smf/cmd.h"

#include "screen/filesel.h"
#include "screen/screen.h"
#include "screen/window.h"
#include "smf/smf.h"

namespace {

// Clears the screen under title and puts the text cursor below the title bar for the console lines.
void console_screen(const char* title) {
    scr_title(title);
    scr_locate(1, 2);
}

// Saving a song that lost tracks at its load onto the file it came from loses them for good.
bool may_save_over(const char* path) {
    return !smf_cut_short(path) || msg_yes_no(2, "Tracks were dropped at load. Save anyway? (Y/N)") != 0;
}

} // namespace

int cmd_load_file(const char* path) {
    int r = smf_load_msg(path);
    if (r != SMF_OK || smf_cut_short(path)) key_wait();
    return r;
}

void cmd_load() {
    if (file_select(" LOAD ") != 0) return;
    console_screen(" LOAD ");
    cmd_load_file(file_path());
}

void cmd_save() {
    if (file_select(" SAVE ") != 0) return;
    console_screen(" SAVE ");
    if (!may_save_over(file_path())) return;
    scr_locate(1, 2);
    if (smf_save(file_path()) != SMF_OK) {
        con_puts("file over fullow\n");
        key_wait();
    } else if (smf_from_riff()) {
        msg_row(2, "saved as a plain MIDI file: the RIFF (.rmi) wrapper is not kept");
        smf_from_riff_end();
    }
}
