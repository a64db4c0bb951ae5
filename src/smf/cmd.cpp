// Load and Save commands of the main menu.
#include "smf/cmd.h"

#include <cstdio>
#include <cstring>

#include "dos/file.h"
#include "dos/path.h"
#include "screen/filesel.h"
#include "screen/screen.h"
#include "screen/window.h"
#include "smf/smf.h"
#include "store/song.h"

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
    // The selector opens on the song's own file, its name offered in the field.
    static char song_file[DOS_PATH_MAX + 2];
    static DosPathParts parts;
    const char* own = smf_song_path();
    std::snprintf(song_file, sizeof song_file, "%s%s", std::strchr(own, '/') ? "" : "./", own);
    file_merge(song_file);
    if (smf_song_stem(own, &parts) != 0) parts.name[0] = 0;
    const bool split = smf_song_split();
    if (file_select_offering(" SAVE ", parts.name) != 0) return;
    console_screen(" SAVE ");
    const char* path = file_path();
    if (!dos_same_file(path, own) && !file_may_replace(path)) return;
    if (!may_save_over(path)) return;
    scr_locate(1, 2);
    if (smf_save(path) != SMF_OK) {
        con_printf("file over fullow: %s\n", dos_error_text());
        key_wait();
        return;
    }
    if (smf_from_riff()) {
        msg_row(2, "saved as a plain MIDI file: the RIFF (.rmi) wrapper is not kept");
        smf_from_riff_end();
    }
    if (split) {
        char note[64];
        std::snprintf(note, sizeof note, "saved as format 1 (split into %u tracks)", song.ntrks);
        msg_row(2, note);
    }
}
