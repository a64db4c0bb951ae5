#pragma once
// Commands run from the shell, without the screen: render a song into a WAV file, play it, tell what
// it holds, save it in another form. Never a screen and never a prompt: results on standard output,
// errors on standard error ("zkt: <file>: <reason>"), a status or progress line on standard error only
// when it is a terminal. Every output is written to a temporary file beside it and renamed over it
// once complete, so a failure leaves no partial file.

#include <cstdint>

// Exit statuses of the commands.
constexpr int SHELL_OK = 0;     // done (a play: the song played to its end)
constexpr int SHELL_FAILED = 1; // a song that does not load, an output that cannot be written, a stopped play
constexpr int SHELL_USAGE = 2;  // the command line does not fit the command

// The command asked for.
enum ShellCommand : int16_t { SHELL_NONE = 0, SHELL_RENDER, SHELL_PLAY, SHELL_INFO, SHELL_SAVE_AS };

// What the command line says beyond the names and the /I /O /P options.
struct ShellArgs {
    int16_t command;     // SHELL_NONE: the screen program
    uint8_t json;        // --json (--info)
    int16_t format;      // --format N (--save-as): 0 or 1; -1 when not given
    const char* out_dir; // -d DIR (--render of several songs), or null
    uint16_t jobs;       // -j N: songs rendered at once (0: not given)
};

// What the wire options of the command line say (the classic /I, /O and /P).
struct ShellWire {
    int16_t if_type;      // /In (--play)
    const char* out_file; // /O<file> (--play)
    const char* port;     // /P<port>: the destination of --play, the SoundFont of --render (synth:FILE)
};

// Runs the command with its names (songs, then outputs, in the order given). Returns the exit status;
// SHELL_USAGE after saying on standard error what does not fit (the caller adds the usage).
int shell_run(const ShellArgs& args, const ShellWire& wire, const char* const* names, uint16_t nnames);

// The pieces shell_run hands the work to, each with the names checked.
int shell_render(const char* song, const char* wav, const char* port);              // one song
int shell_render_all(const char* const* songs, uint16_t n, const char* dir, uint16_t jobs,
                     const char* port);                                              // several into dir
int shell_play(const char* song, const ShellWire& wire);
int shell_info(const char* song, bool json);
int shell_save_as(const char* song, const char* out, int16_t format);

// Loads the song quietly into a fresh store; on failure prints "zkt: <song>: <reason>" and returns
// false.
bool shell_load(const char* song);

// From now on SIGINT, SIGTERM and SIGHUP ask the command to stop (shell_stopped) instead of ending it.
void shell_stop_on_signals();
bool shell_stopped();

// Prints "zkt: <what>: <why>" on standard error.
void shell_error(const char* what, const char* why);

// Reads the tempo events and the track ends of the song just loaded, for the two below.
void shell_map_song();
// Song time in seconds at tick `tick`, from the song's tempo events (120 BPM until the first).
double shell_seconds_at(uint32_t tick);
// The tick at which the song ends: the latest end of track.
uint32_t shell_song_end();
