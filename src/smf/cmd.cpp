// Load and Save commands of the main menu.
#include "smf/cmd.h"

#include "screen/filesel.h"
#include "screen/platform/console.h"
#include "screen/screen.h"
#include "smf/smf.h"

namespace {

// Clears the screen under title and puts the text cursor below the title bar for the console lines.
void console_screen(const char* title) {
    scr_title(title);
    scr_locate(1, 2);
}

} // namespace

void cmd_load() {
    if (file_select(" LOAD ") != 0) return;
    console_screen(" LOAD ");
    if (smf_load_msg(file_path()) != SMF_OK) key_wait();
}

void cmd_save() {
    if (file_select(" SAVE ") != 0) return;
    console_screen(" SAVE ");
    if (smf_save(file_path()) != SMF_OK) {
        con_puts("file over fullow\n");
        key_wait();
    }
}
