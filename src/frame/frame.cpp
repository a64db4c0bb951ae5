#include "frame/frame.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "dos/dir.h"
#include "dos/heap.h"
#include "dos/path.h"
#include "eventedit/commands.h"
#include "midi/midi.h"
#include "player/seq.h"
#include "screen/filesel.h"
#include "screen/screen.h"
#include "screen/window.h"
#include "smf/cmd.h"
#include "smf/smf.h"
#include "store/editlist.h"
#include "store/song.h"
#include "store/trkbuf.h"
#include "trackedit/trackedit.h"
#include "version.h"

const char zkt_usage[] = "zkt [/In] [/?] [<directory> | <filename>]\n    n = 0:none 1:RS-232C 5:MPU";

namespace {

const MenuRec main_menu = {"Main Menu", 9, 5, {"P Play", "E Edit", "L Load", "S Save", "Q Quit"}};

constexpr int16_t QUIT_ITEM = 4;

// A song changed since its last load or save goes only when the user says so.
bool may_drop_song(const char* question) {
    return !song_changed() || msg_yes_no(2, question) != 0;
}

void load_item() {
    if (!may_drop_song("Song not saved. Load anyway? (Y/N)")) return;
    const uint16_t before = song.division;
    cmd_load();
    ed_ev_cut_rescale(before, song.division); // what was copied in the old song pastes in the new one
}

// Handlers of the items before "Q Quit", in menu order.
void (*const menu_handler[QUIT_ITEM])() = {seq_play_all, ed_trk_main, load_item, cmd_save};

bool is_name(const char* arg, int16_t (*exists)(const char*)) {
    if ((arg[0] != '/' && arg[0] != '-') || arg[1] == 0) return true;
    // Linux paths start with "/" too.
    return arg[0] == '/' && (std::strchr(arg + 1, '/') || exists(arg));
}

// Reads one run of option letters (arg without its prefix).
int16_t parse_options(const char* opt, ZktArgs* args) {
    for (size_t i = 0; opt[i];) {
        char c = opt[i];
        if (c == '?') return ZKT_ARGS_HELP;
        if (c == 'I' || c == 'i') {
            // The digit must be there: the argument ends at its terminator.
            if (opt[i + 1] == 0) return ZKT_ARGS_ERROR;
            args->if_type = int16_t(uint8_t(opt[i + 1]) - 0x30);
            i += 2;
        } else if (c == 'O' || c == 'o' || c == 'P' || c == 'p') {
            const char* value = opt + i + 1;
            if (*value == 0) return ZKT_ARGS_ERROR;
            (c == 'O' || c == 'o' ? args->out_file : args->port) = value;
            return ZKT_ARGS_RUN;
        } else {
            return ZKT_ARGS_ERROR;
        }
    }
    return ZKT_ARGS_RUN;
}

// SIGTERM or SIGHUP (a closed terminal, a logout): a changed song goes to a rescue file beside its
// own first, then the interface is reset as Quit does, which also closes a capture file whole.
void end_at_signal() {
    if (song_changed()) {
        static char name[DOS_PATH_MAX];
        static char note[DOS_PATH_MAX + 80];
        if (smf_save_rescue(file_path(), name, sizeof name) == SMF_OK)
            std::snprintf(note, sizeof note, "zkt: the changed song was saved to %s", name);
        else
            std::snprintf(note, sizeof note, "zkt: the changed song could not be saved beside %s",
                          file_path());
        scr_exit_note(note);
    }
    midi_open(0, midi_if_type);
}

void run_main_menu() {
    for (;;) {
        int16_t item = menu_select(1, 2, main_menu);
        if (item == QUIT_ITEM && may_drop_song("Song not saved. Quit anyway? (Y/N)")) return;
        if (item >= 0 && item < QUIT_ITEM) menu_handler[item]();
    }
}

// A notice of the wire's open (the built-in synth that could not sound and gave way to the sequencer)
// is told, and the program goes on.
void print_new_notice(uint32_t before) {
    char text[160];
    if (midi_wire_notice(text, sizeof text) != before) con_printf("%s\n", text);
}

} // namespace

int16_t zkt_parse_args(int argc, char* const* argv, ZktArgs* args, int16_t (*exists)(const char*)) {
    args->if_type = 1;
    args->out_file = args->port = nullptr;
    args->nnames = 0;
    for (int k = 1; k < argc; ++k) {
        const char* arg = argv[k];
        if (is_name(arg, exists)) {
            args->names[args->nnames++] = arg;
            continue;
        }
        int16_t r = parse_options(arg + 1, args);
        if (r != ZKT_ARGS_RUN) return r;
    }
    return ZKT_ARGS_RUN;
}

int zkt_main(int argc, char** argv) {
    con_printf("%s\n", zkt_banner);
    file_merge("NONAME");
    std::vector<const char*> names(argc > 1 ? argc - 1 : 1);
    ZktArgs args{};
    args.names = names.data();
    int16_t r = zkt_parse_args(argc, argv, &args, dos_exists);
    if (r == ZKT_ARGS_HELP) {
        con_printf("%s\n", zkt_usage);
        return 0;
    }
    if (r == ZKT_ARGS_ERROR) {
        con_puts("option error\n");
        return 1;
    }
    bool named = false;
    int16_t merged = 0; // 1 when the names end in a directory: there is no file to load
    for (uint16_t k = 0; k < args.nnames; ++k) {
        merged = file_merge(args.names[k]);
        if (merged < 0) {
            con_printf("file name too long: %s\n", args.names[k]);
            return 1;
        }
        named = true;
    }

    scr_init(1);
    heap_reset(HEAP_DEFAULT_CAPACITY);
    zkt_trkbuf_init();
    el_init();
    midi_set_wire_options(args.out_file, args.port);
    uint32_t notices = midi_wire_notice(nullptr, 0);
    int16_t if_type = midi_open(1, args.if_type);
    print_new_notice(notices);
    if (if_type < 0) {
        // Say why first: a capture file that cannot be created, an ALSA port that is missing.
        if (*midi_wire_error()) con_printf("%s\n", midi_wire_error());
        con_puts("MIDI I/F NOT READY !!\n\n");
        key_wait();
        if_type = 0;
    } else if (*midi_wire_error()) {
        // The wire is there but not all of it: an ALSA port that could not be connected.
        con_printf("%s\n", midi_wire_error());
        key_wait();
    }
    scr_exit_hook(end_at_signal);
    // A failed load waits for a key, so its message is read before the selector replaces it.
    if (named && (merged == 1 || cmd_load_file(file_path()) != 0)) cmd_load();
    scr_title(" MENU ");
    run_main_menu();

    midi_open(0, if_type);
    scr_init(0);
    // What the wire could not finish at its close (a WAV file on a full disk) is told after the screen.
    const char* failure = midi_wire_failure();
    if (*failure) con_printf("%s\n", failure);
    // Every block back: cells hold their data as handles, which a leak checker cannot follow.
    heap_reset(HEAP_DEFAULT_CAPACITY);
    return 0;
}
