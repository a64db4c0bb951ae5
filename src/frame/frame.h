#pragma once
// Program frame: start-up, command line, main menu and shutdown.
#include <cstdint>

#include "shell/shell.h"

// Usage text printed for "/?" and "--help" (a line end follows it).
extern const char zkt_usage[];

// Outcome of reading the command line.
constexpr int16_t ZKT_ARGS_RUN = 0;   // go on with start-up
constexpr int16_t ZKT_ARGS_HELP = 1;  // "/?": print the usage and end
constexpr int16_t ZKT_ARGS_ERROR = 2; // an unknown option letter, or an option without its value
constexpr int16_t ZKT_ARGS_USAGE = 3; // a long option that is unknown, repeated or without its value

// What the command line asks for.
struct ZktArgs {
    int16_t if_type;      // MIDI interface type: 1 unless /I gives one (not checked here)
    const char* out_file; // /O<file>: the MIDI capture file, or null
    const char* port;     // /P<port>: the MIDI destination, or null
    const char* in_port;  // /N<port>: the MIDI input's source ("-": none), or null
    int16_t thru;         // 1: what comes in goes on to the output; /T- makes it 0
    uint16_t nnames;      // number of file or directory names, in the order given
    const char** names;   // caller's array with room for argc - 1 names
    ShellArgs shell;      // the shell command and its options (--render, -d DIR ...)
    const char* problem;  // with ZKT_ARGS_USAGE: what is wrong, in a few words
};

// Reads argv[1 .. argc-1] into *args (names must already point at room for argc - 1 entries). An
// argument is options when it starts with "/" or "-" and has more characters, except that one
// starting with "/" is a path when it holds a second "/" or when exists() says it names something.
// An argument starting with "--" is a long option (--render, --play, --info, --save-as, --json,
// --format N, --help); "-d DIR" and "-j N" go with --render.
// Returns ZKT_ARGS_RUN, or ZKT_ARGS_HELP / ZKT_ARGS_ERROR at the first "?" or bad letter met, or
// ZKT_ARGS_USAGE at the first long option that does not fit (args->problem says why).
int16_t zkt_parse_args(int argc, char* const* argv, ZktArgs* args, int16_t (*exists)(const char*));

// Runs the whole program; returns the process exit status.
int zkt_main(int argc, char** argv);
