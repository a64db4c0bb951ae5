// --render: the song played in virtual time into the built-in synth's WAV render, the same render the
// screen's play makes with /O<file>.wav (each event at the frame of its song time, the notes ringing out
// after the last), as fast as the machine allows.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "midi/clock.h"
#include "midi/midi.h"
#include "player/seq.h"
#include "shell/shell.h"

namespace {

constexpr int BAR_CELLS = 30;

using Clock = std::chrono::steady_clock;

struct Progress {
    bool wanted = false;
    Clock::time_point started;
    Clock::time_point shown;
    uint32_t end_tick = 0;
};
Progress progress;

double seconds_since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// "[#####.....]  42%  1:23.4  elapsed 2.1 s" on standard error.
void draw_progress(uint32_t tick) {
    uint32_t pct = progress.end_tick == 0 || tick >= progress.end_tick
                       ? 100
                       : static_cast<uint32_t>(uint64_t{tick} * 100 / progress.end_tick);
    char bar[BAR_CELLS + 1];
    for (int i = 0; i < BAR_CELLS; ++i)
        bar[i] = i < static_cast<int>(pct) * BAR_CELLS / 100 ? '#' : '.';
    bar[BAR_CELLS] = 0;
    double secs = shell_seconds_at(tick);
    unsigned mins = static_cast<unsigned>(secs / 60);
    std::fprintf(stderr, "\r[%s] %3u%%  %u:%04.1f  elapsed %.1f s\033[K", bar, static_cast<unsigned>(pct), mins,
                 secs - 60.0 * mins, seconds_since(progress.started));
    std::fflush(stderr);
}

// The bar ten times a second while the song renders.
void show_progress() {
    if (!progress.wanted) return;
    if (Clock::now() - progress.shown < std::chrono::milliseconds(100)) return;
    progress.shown = Clock::now();
    draw_progress(clk_tick_count());
}

// A whole render leaves its last bar on the terminal (how long it took); a stopped one leaves nothing.
void end_progress(bool whole) {
    if (!progress.wanted) return;
    if (whole) {
        draw_progress(progress.end_tick);
        std::fputs("\n", stderr);
    } else {
        std::fputs("\r\033[K", stderr);
    }
    std::fflush(stderr);
}

// The temporary file beside the target: hidden, of this process, still a .wav for the wire.
std::string temp_beside(const std::string& wav) {
    size_t slash = wav.rfind('/');
    std::string dir = slash == std::string::npos ? "" : wav.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? wav : wav.substr(slash + 1);
    return dir + "." + name + "." + std::to_string(getpid()) + ".part.wav";
}

// A message of the wire about the temporary file speaks of the file the user named.
std::string as_named(std::string why, const std::string& tmp, const std::string& wav) {
    for (size_t at = why.find(tmp); at != std::string::npos; at = why.find(tmp, at + wav.size()))
        why.replace(at, tmp.size(), wav);
    return why;
}

int render_one(const char* song, const char* wav, const char* port) {
    if (!shell_load(song)) return SHELL_FAILED;
    const std::string tmp = temp_beside(wav);
    clk_virtual(true);
    midi_set_wire_options(tmp.c_str(), port);
    int16_t type = midi_open(1, 1);
    if (type < 0) {
        clk_virtual(false);
        std::remove(tmp.c_str());
        shell_error(song, as_named(midi_wire_error(), tmp, wav).c_str());
        return SHELL_FAILED;
    }
    progress.started = Clock::now();
    progress.shown = Clock::time_point{};
    progress.end_tick = shell_song_end();
    const SeqWatch watch = {shell_stopped, show_progress};
    int16_t ended = seq_play_unseen(&watch);
    end_progress(ended != 0);
    midi_open(0, type);
    clk_virtual(false);
    std::string failure = midi_wire_failure();
    if (!ended || !failure.empty()) {
        std::remove(tmp.c_str());
        shell_error(wav, ended ? as_named(failure, tmp, wav).c_str() : "stopped: not written");
        return SHELL_FAILED;
    }
    if (std::rename(tmp.c_str(), wav) != 0) {
        shell_error(wav, std::strerror(errno));
        std::remove(tmp.c_str());
        return SHELL_FAILED;
    }
    return SHELL_OK;
}

// The name of the song's WAV file in dir: its file name without the extension, and ".wav".
std::string wav_in(const char* dir, const char* song) {
    std::string name = song;
    size_t slash = name.rfind('/');
    if (slash != std::string::npos) name = name.substr(slash + 1);
    size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name = name.substr(0, dot);
    std::string d = dir;
    if (d.back() != '/') d += '/';
    return d + name + ".wav";
}

bool is_directory(const char* path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// "rendered 3 of 10" on standard error when it is a terminal.
void show_count(bool wanted, uint16_t done, uint16_t n) {
    if (!wanted) return;
    std::fprintf(stderr, "\rrendered %u of %u\033[K", done, n);
    if (done == n) std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
}

} // namespace

int shell_render(const char* song, const char* wav, const char* port) {
    shell_stop_on_signals();
    progress.wanted = isatty(STDERR_FILENO) != 0;
    return render_one(song, wav, port);
}

int shell_render_all(const char* const* songs, uint16_t n, const char* dir, uint16_t jobs, const char* port) {
    if (!is_directory(dir)) {
        shell_error(dir, "no such directory");
        return SHELL_FAILED;
    }
    shell_stop_on_signals();
    progress.wanted = false; // the songs run side by side: a count instead of their bars
    const bool counting = isatty(STDERR_FILENO) != 0;
    std::vector<std::string> outs;
    bool failed = false;
    for (uint16_t i = 0; i < n; ++i) {
        outs.push_back(wav_in(dir, songs[i]));
        for (uint16_t j = 0; j < i; ++j)
            if (outs[j] == outs[i]) outs[i].clear(); // two songs of one name: the first keeps it
        if (outs[i].empty()) {
            shell_error(songs[i], "another song of that name renders to the same file: left out");
            failed = true;
        }
    }
    // Each song in a process of its own: the player, the clock and the synth are one per process.
    uint16_t next = 0, running = 0, done = 0;
    while (running > 0 || (next < n && !shell_stopped())) {
        while (running < jobs && next < n && !shell_stopped()) {
            const uint16_t i = next++;
            if (outs[i].empty()) {
                ++done;
                continue;
            }
            std::fflush(nullptr);
            pid_t pid = fork();
            if (pid == 0) {
                int r = render_one(songs[i], outs[i].c_str(), port);
                std::fflush(nullptr);
                _exit(r);
            }
            if (pid < 0) {
                shell_error(songs[i], std::strerror(errno));
                failed = true;
                ++done;
                continue;
            }
            ++running;
        }
        if (running == 0) break;
        int status = 0;
        if (wait(&status) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        --running;
        ++done;
        if (!WIFEXITED(status) || WEXITSTATUS(status) != SHELL_OK) failed = true;
        show_count(counting, done, n);
    }
    if (next < n) failed = true; // stopped before every song was rendered
    return failed ? SHELL_FAILED : SHELL_OK;
}
