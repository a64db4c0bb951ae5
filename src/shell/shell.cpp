// The shell commands' common ground: the checks of the command line, loading a song without the
// screen, the errors, the play and the conversions.
#include "shell/shell.h"

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <thread>

#include "dos/heap.h"
#include "midi/clock.h"
#include "midi/midi.h"
#include "player/seq.h"
#include "screen/screen.h"
#include "smf/smf.h"
#include "store/editlist.h"
#include "store/measure.h"
#include "store/trkbuf.h"

namespace {

// SIGINT, SIGTERM or SIGHUP asked the command to stop.
volatile sig_atomic_t stop_signal = 0;

// Only stores the number: a handler may interrupt the program at any point, and a write to a
// volatile sig_atomic_t is allowed there. The loops that wait poll it through stop_asked.
void on_stop_signal(int sig) {
    stop_signal = sig;
}

bool stop_asked() {
    return stop_signal != 0;
}

int usage_error(const char* problem) {
    std::fprintf(stderr, "zkt: %s\n", problem);
    return SHELL_USAGE;
}

bool ends_in_wav(const char* path) {
    size_t n = std::strlen(path);
    // The length test comes first, so that path + n - 4 never points before the string. Case does
    // not matter: "A.WAV" passes.
    return n >= 4 && strcasecmp(path + n - 4, ".wav") == 0;
}

// The options of the command line that the command has no use for.
const char* unused_option(const ShellArgs& a, const ShellWire& w) {
    if (a.json && a.command != SHELL_INFO) return "--json goes with --info";
    // -1 stands for not given, so a format of 0 counts as given.
    if (a.format >= 0 && a.command != SHELL_SAVE_AS) return "--format goes with --save-as";
    if ((a.out_dir || a.jobs) && a.command != SHELL_RENDER) return "-d and -j go with --render";
    if (w.out_file && a.command != SHELL_PLAY) return "/O goes with --play (--render names its .wav file)";
    if (w.port && a.command != SHELL_PLAY && a.command != SHELL_RENDER) return "/P goes with --play and --render";
    return nullptr;
}

int run_render(const ShellArgs& a, const ShellWire& w, const char* const* names, uint16_t n) {
    // Without /P the port is null and passes. "synth" and "synth:a.sf2" pass, "synthx" does not.
    if (w.port && std::strcmp(w.port, "synth") != 0 && std::strncmp(w.port, "synth:", 6) != 0)
        return usage_error("/P of --render names the SoundFont: /Psynth:<file.sf2>");
    if (a.out_dir) {
        if (n == 0) return usage_error("--render -d needs at least one song");
        return shell_render_all(names, n, a.out_dir, a.jobs ? a.jobs : 1, w.port);
    }
    if (n != 2) return usage_error("--render takes a song and a .wav file, or songs and -d DIR");
    if (!ends_in_wav(names[1])) return usage_error("the output of --render is a .wav file");
    return shell_render(names[0], names[1], w.port);
}

// Song time, measure and tempo of the play on one line of standard error, ten times a second, when
// it is a terminal.
std::chrono::steady_clock::time_point status_shown;
bool status_wanted = false;

void show_status() {
    if (!status_wanted) return;
    auto now = std::chrono::steady_clock::now();
    // Calls less than 100 ms after the last line shown return here, so the player may call this as
    // often as it likes.
    if (now - status_shown < std::chrono::milliseconds(100)) return;
    status_shown = now;
    uint32_t tick = clk_tick_count();
    MeasPos pos;
    meas_pos(tick, &pos);
    double secs = shell_seconds_at(tick);
    const ClkTempo tempo = clk_song_tempo();
    // With in_us set the value is microseconds per quarter note: 500000 gives 60000000 / 500000 =
    // 120. A value of 0 shows as 0 instead of dividing by it. Otherwise the value is shown as it
    // is.
    uint32_t bpm = tempo.in_us ? (tempo.value ? 60000000u / tempo.value : 0) : tempo.value;
    // 125.5 seconds show as 2:05.5. The return to column one overwrites the last line, and the
    // escape sequence clears what a longer one left behind.
    std::fprintf(stderr, "\r%3u:%04.1f  Meas:%4u  Tempo:%4u \033[K", static_cast<unsigned>(secs / 60),
                 secs - 60 * static_cast<unsigned>(secs / 60), pos.meas, static_cast<unsigned>(bpm));
    std::fflush(stderr);
}

void end_status() {
    if (!status_wanted) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
}

// The built-in synth sounds inside this process: its last notes ring out before the program ends,
// unless a signal asked to stop.
void ring_out() {
    // The end is fixed before the wait; sleeping in steps of 20 ms lets a signal cut it short.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(midi_wire_ring_ms());
    while (!stop_asked() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

} // namespace

void shell_error(const char* what, const char* why) {
    std::fprintf(stderr, "zkt: %s: %s\n", what, why);
}

void shell_stop_on_signals() {
    // The braces zero sa_flags, so SA_RESTART is not set and a blocking system call can return
    // early with EINTR when a signal comes.
    struct sigaction sa {};
    sa.sa_handler = on_stop_signal;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        sigaction(sig, &sa, nullptr);
}

bool shell_stopped() {
    return stop_asked();
}

bool shell_load(const char* song) {
    con_quiet(1); // the loader's progress lines are the screen's
    heap_reset(HEAP_DEFAULT_CAPACITY);
    trkbuf_init();
    el_init();
    int r = smf_load(song);
    if (r != SMF_OK) {
        shell_error(song, smf_result_text(r));
        return false;
    }
    // shell_seconds_at works from this map, so it is built before show_status can ask for a time.
    shell_map_song();
    return true;
}

int shell_run(const ShellArgs& a, const ShellWire& w, const char* const* names, uint16_t n) {
    // Options are checked before the names, and both before a song is loaded or a file written.
    if (const char* problem = unused_option(a, w)) return usage_error(problem);
    switch (a.command) {
    case SHELL_RENDER:
        return run_render(a, w, names, n);
    case SHELL_PLAY:
        if (n != 1) return usage_error("--play takes one song");
        return shell_play(names[0], w);
    case SHELL_INFO:
        if (n != 1) return usage_error("--info takes one song");
        return shell_info(names[0], a.json != 0);
    case SHELL_SAVE_AS:
        if (n != 2) return usage_error("--save-as takes a song and the file to write");
        return shell_save_as(names[0], names[1], a.format);
    default:
        return usage_error("no command");
    }
}

int shell_play(const char* song, const ShellWire& wire) {
    if (!shell_load(song)) return SHELL_FAILED;
    // Set only after the load: until then a signal keeps its former effect, by default ending the
    // program.
    shell_stop_on_signals();
    midi_set_wire_options(wire.out_file, wire.port);
    int16_t type = midi_open(1, wire.if_type);
    if (type < 0) {
        // A negative type ends the command, with a general text when the wire gives no reason of
        // its own. With any other type an error text is only reported and the play goes on.
        shell_error(song, *midi_wire_error() ? midi_wire_error() : "MIDI I/F NOT READY !!");
        return SHELL_FAILED;
    }
    if (*midi_wire_error()) shell_error(song, midi_wire_error()); // a port that could not be connected
    status_wanted = isatty(STDERR_FILENO) != 0;
    const SeqWatch watch = {shell_stopped, show_status};
    int16_t ended = seq_play_unseen(&watch);
    // Clears the status line first, so that an error printed below starts on an empty one.
    end_status();
    // Must come before the wire is closed, as the built-in synth still has to sound its last
    // notes.
    ring_out();
    midi_open(0, type);
    // Asked after the close, and it outranks the result of the play: a song played to its end
    // still fails if the wire did.
    const char* failure = midi_wire_failure();
    if (*failure) {
        shell_error(song, failure);
        return SHELL_FAILED;
    }
    return ended ? SHELL_OK : SHELL_FAILED;
}

int shell_save_as(const char* song, const char* out, int16_t format) {
    if (!shell_load(song)) return SHELL_FAILED;
    // Only 0 merges the tracks; 1 and -1 (not given) both take the ordinary save.
    int r = format == 0 ? smf_save_merged(out) : smf_save(out);
    if (r == SMF_OK) return SHELL_OK;
    // The loader's text for this result, "file not found", would mislead for a file that was to be
    // written.
    shell_error(out, r == SMF_NOT_FOUND ? "cannot be created" : smf_result_text(r));
    return SHELL_FAILED;
}
