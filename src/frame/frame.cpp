#include "frame/frame.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "dos/dir.h"
#include "dos/heap.h"
#include "dos/path.h"
#include "eventedit/commands.h"
#include "midi/midi.h"
#include "midi/midiin.h"
#include "player/seq.h"
#include "screen/filesel.h"
#include "screen/help.h"
#include "screen/screen.h"
#include "screen/window.h"
#include "smf/cmd.h"
#include "smf/smf.h"
#include "store/song.h"
#include "store/store.h"
#include "trackedit/trackedit.h"
#include "version.h"

const char zkt_usage[] =
    "zkt [/In] [/?] [<directory> | <filename>]\n"
    "    n = 0:none 1:RS-232C 5:MPU\n"
    "    /O<file>   MIDI out into a capture file, or into <file>.wav through the built-in synth\n"
    "    /P<port>   ALSA port to play to (client:port, hw:X,Y for /I5), or synth[:<SoundFont>]\n"
    "    /N<port>   ALSA port to take MIDI input from (client:port); /N- for none\n"
    "    /T-        no MIDI thru: what comes in is not sent on to the output\n"
    "zkt --render <song> <out.wav> [/Psynth:<SoundFont>]\n"
    "zkt --render <song>... -d <directory> [-j <jobs>] [/Psynth:<SoundFont>]\n"
    "zkt --play <song> [/In] [/P<port>] [/O<file>]\n"
    "zkt --info [--json] <song>\n"
    "zkt --save-as <song> <out.mid> [--format 0]\n"
    "zkt --help";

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
void (*const menu_handler[QUIT_ITEM])() = {seq_play_all, tl_main, load_item, cmd_save};

bool is_name(const char* arg, int16_t (*exists)(const char*)) {
    if ((arg[0] != '/' && arg[0] != '-') || arg[1] == 0) return true;
    // Linux paths start with "/" too.
    return arg[0] == '/' && (std::strchr(arg + 1, '/') || exists(arg));
}

// Where the value of an option letter that takes the rest of its argument goes; nullptr for another.
const char** valued_option(char c, ZktArgs* args) {
    switch (c) {
    case 'O':
    case 'o':
        return &args->out_file;
    case 'P':
    case 'p':
        return &args->port;
    case 'N':
    case 'n':
        return &args->in_port;
    default:
        return nullptr;
    }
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
        } else if (c == 'T' || c == 't') {
            if (opt[i + 1] != '-') return ZKT_ARGS_ERROR;
            args->thru = 0;
            i += 2;
        } else if (const char** value = valued_option(c, args)) {
            if (opt[i + 1] == 0) return ZKT_ARGS_ERROR;
            *value = opt + i + 1;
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
        if (smf_save_rescue(smf_song_path(), name, sizeof name) == SMF_OK)
            std::snprintf(note, sizeof note, "zkt: the changed song was saved to %s", name);
        else
            std::snprintf(note, sizeof note, "zkt: the changed song could not be saved beside %s",
                          smf_song_path());
        scr_exit_note(note);
    }
    midi_open(0, midi_if_type());
}

// The MIDI input beside the interface. A /N port that cannot be had is told; without /N a machine
// without a sequencer simply has no input (the event editor shows none connected). Either way the
// program goes on.
void open_input(int16_t if_type, const char* in_port) {
    midiin_set_options(in_port);
    if (midiin_open(if_type) < 0 && in_port) {
        con_printf("%s\n", midiin_error());
        key_wait();
    }
}

void run_main_menu() {
    for (;;) {
        int16_t item = menu_select_help(1, 2, main_menu, [] { help_show(HELP_MAIN); });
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

struct CommandOption {
    const char* name;
    int16_t command;
};
constexpr CommandOption COMMANDS[] = {
    {"--render", SHELL_RENDER}, {"--play", SHELL_PLAY}, {"--info", SHELL_INFO}, {"--save-as", SHELL_SAVE_AS}};
// Songs one --render runs at once at most.
constexpr long JOBS_MAX = 256;

int16_t usage(ZktArgs* args, const char* problem) {
    args->problem = problem;
    return ZKT_ARGS_USAGE;
}

// The value of the option at argv[*k]: what follows "=" or the prefix in the same argument, else the
// next argument (taken). Null when there is none.
const char* option_value(int argc, char* const* argv, int* k, size_t prefix) {
    const char* arg = argv[*k];
    if (arg[prefix] == '=') return arg + prefix + 1;
    if (arg[prefix]) return arg + prefix;
    if (*k + 1 >= argc) return nullptr;
    return argv[++*k];
}

// Reads one long option, or -d / -j, at argv[*k] (taking its value). Returns ZKT_ARGS_RUN,
// ZKT_ARGS_HELP or ZKT_ARGS_USAGE.
int16_t parse_long(int argc, char* const* argv, int* k, ZktArgs* args) {
    const char* arg = argv[*k];
    ShellArgs& sh = args->shell;
    if (std::strcmp(arg, "--help") == 0) return ZKT_ARGS_HELP;
    for (const CommandOption& c : COMMANDS) {
        if (std::strcmp(arg, c.name) != 0) continue;
        if (sh.command != SHELL_NONE && sh.command != c.command) return usage(args, "one command at a time");
        sh.command = c.command;
        return ZKT_ARGS_RUN;
    }
    if (std::strcmp(arg, "--json") == 0) {
        sh.json = 1;
        return ZKT_ARGS_RUN;
    }
    if (std::strncmp(arg, "--format", 8) == 0 && (arg[8] == 0 || arg[8] == '=')) {
        const char* v = option_value(argc, argv, k, 8);
        if (!v || (std::strcmp(v, "0") != 0 && std::strcmp(v, "1") != 0))
            return usage(args, "--format takes 0 or 1");
        sh.format = static_cast<int16_t>(v[0] - '0');
        return ZKT_ARGS_RUN;
    }
    if (std::strncmp(arg, "-d", 2) == 0) {
        const char* v = option_value(argc, argv, k, 2);
        if (!v || !*v) return usage(args, "-d takes a directory");
        sh.out_dir = v;
        return ZKT_ARGS_RUN;
    }
    if (std::strncmp(arg, "-j", 2) == 0) {
        const char* v = option_value(argc, argv, k, 2);
        char* end = nullptr;
        long n = v ? std::strtol(v, &end, 10) : 0;
        if (!v || !*v || *end || n < 1 || n > JOBS_MAX) {
            static char problem[64];
            std::snprintf(problem, sizeof problem, "-j takes a number of jobs from 1 to %ld", JOBS_MAX);
            return usage(args, problem);
        }
        sh.jobs = static_cast<uint16_t>(n);
        return ZKT_ARGS_RUN;
    }
    static char unknown[80];
    std::snprintf(unknown, sizeof unknown, "unknown option %s", arg);
    return usage(args, unknown);
}

bool is_long(const char* arg) {
    return arg[0] == '-' && ((arg[1] == '-' && arg[2]) || arg[1] == 'd' || arg[1] == 'j');
}

// The options that only a command takes, without one.
const char* stray_option(const ShellArgs& sh) {
    if (sh.command != SHELL_NONE) return nullptr;
    if (sh.json) return "--json goes with --info";
    if (sh.format >= 0) return "--format goes with --save-as";
    if (sh.out_dir || sh.jobs) return "-d and -j go with --render";
    return nullptr;
}

} // namespace

int16_t zkt_parse_args(int argc, char* const* argv, ZktArgs* args, int16_t (*exists)(const char*)) {
    args->if_type = 1;
    args->out_file = args->port = args->in_port = nullptr;
    args->thru = 1;
    args->nnames = 0;
    args->shell = ShellArgs{SHELL_NONE, 0, -1, nullptr, 0};
    args->problem = nullptr;
    for (int k = 1; k < argc; ++k) {
        const char* arg = argv[k];
        if (is_long(arg)) {
            int16_t r = parse_long(argc, argv, &k, args);
            if (r != ZKT_ARGS_RUN) return r;
            continue;
        }
        if (is_name(arg, exists)) {
            args->names[args->nnames++] = arg;
            continue;
        }
        int16_t r = parse_options(arg + 1, args);
        if (r != ZKT_ARGS_RUN) return r;
    }
    const char* stray = stray_option(args->shell);
    return stray ? usage(args, stray) : ZKT_ARGS_RUN;
}

int zkt_main(int argc, char** argv) {
    std::vector<const char*> names(argc > 1 ? argc - 1 : 1);
    ZktArgs args{};
    args.names = names.data();
    int16_t r = zkt_parse_args(argc, argv, &args, dos_exists);
    // Under a command a bad option letter is a usage error like any other.
    if (r == ZKT_ARGS_ERROR && args.shell.command != SHELL_NONE) r = usage(&args, "option error");
    if (r == ZKT_ARGS_USAGE) {
        std::fprintf(stderr, "zkt: %s\n%s\n", args.problem, zkt_usage);
        return SHELL_USAGE;
    }
    // A command's standard output is its result alone: no banner before it.
    if (args.shell.command != SHELL_NONE && r == ZKT_ARGS_RUN) {
        int status = shell_run(args.shell, {args.if_type, args.out_file, args.port}, args.names, args.nnames);
        if (status == SHELL_USAGE) std::fprintf(stderr, "%s\n", zkt_usage);
        return status;
    }
    con_printf("%s\n", zkt_banner);
    file_merge("NONAME");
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

    smf_set_song_path(file_path(), false); // the name the song was given, until a load or a save
    scr_init(1);
    store_reset(HEAP_DEFAULT_CAPACITY);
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
    open_input(if_type, args.in_port);
    midi_set_thru(args.thru != 0);
    scr_exit_hook(end_at_signal);
    // A failed load waits for a key, so its message is read before the selector replaces it.
    if (named && (merged == 1 || cmd_load_file(file_path()) != 0)) cmd_load();
    scr_title(" MENU ");
    run_main_menu();

    midiin_close();
    midi_open(0, if_type);
    scr_init(0);
    // What the wire could not finish at its close (a WAV file on a full disk) is told after the screen.
    const char* failure = midi_wire_failure();
    if (*failure) con_printf("%s\n", failure);
    // Every block back: cells hold their data as handles, which a leak checker cannot follow.
    heap_reset(HEAP_DEFAULT_CAPACITY);
    return 0;
}
