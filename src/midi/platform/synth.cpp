#include "midi/platform/synth.h"

#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "midi/platform/fluid.h"
#include "midi/platform/midiparse.h"
#include "midi/platform/timer.h"

namespace {

const char* const SOUNDFONTS[] = {"/usr/share/sounds/sf2/FluidR3_GM.sf2",
                                  "/usr/share/sounds/sf2/default-GM.sf2"};
// Sound servers are asked first, each through its own driver, when its socket is there (a driver for a
// server that is not running would start one, or wait for it); ALSA last. PipeWire only where the
// library was built with its driver.
bool pipewire_running();
bool pulseaudio_running();
bool always() {
    return true;
}

struct AudioDriver {
    const char* name; // FluidSynth's audio.driver
    bool (*present)();
};
constexpr AudioDriver AUDIO_DRIVERS[] = {
    {"pipewire", pipewire_running}, {"pulseaudio", pulseaudio_running}, {"alsa", always}};
// 512 frames (11.6 ms) a period, 4 periods: without them the server driver plays in 1.5 ms pieces that
// the server cannot keep fed.
constexpr int AUDIO_PERIOD_FRAMES = 1024;
constexpr int AUDIO_PERIODS = 4;

constexpr int CHANNELS = 2;
constexpr uint32_t RENDER_FRAMES = 1024; // frames rendered per synth call
constexpr auto WORKER_WAKE = std::chrono::milliseconds(5);
constexpr uint64_t SYNTH_TAIL_US = 2000000;           // notes ringing out after a Stop
constexpr uint32_t HEADER_UPDATE_FRAMES = SYNTH_RATE; // the WAV sizes are brought up to date each second

struct Pending {
    uint64_t us; // timer_now_us() when the byte went out
    uint8_t b;
};

struct Synth {
    fluid_settings_t* settings = nullptr;
    fluid_synth_t* synth = nullptr;
    fluid_audio_driver_t* audio = nullptr;
    FILE* wav = nullptr;
    std::string wav_path;
    // The file holds only the plays: it starts at the first byte, and SYNTH_TAIL_US after each Stop
    // (FCh) it pauses until the next byte, leaving out the time spent in between.
    uint64_t skipped_us = 0;    // clock time left out of the file
    bool paused = true;         // not rendering until the next byte
    bool pause_pending = false; // a Stop came: pause at pause_wall_us
    uint64_t pause_wall_us = 0; // clock time of the (pending) pause
    uint64_t frames = 0;        // frames written to the WAV file
    bool wav_failed = false;    // the file stopped taking frames
    std::mutex failure_lock;    // the renderer sets failure, the wire takes it
    std::string failure;        // why, until taken
    uint64_t frames_at_header = 0;
    MidiParse parse{};
    std::mutex lock; // guards queue and quit
    std::condition_variable wake;
    std::vector<Pending> queue;
    bool quit = false;
    std::thread worker;
    bool threaded = false;
};

Synth s;
const FluidLib* F = nullptr; // the library, once an open has loaded it
std::mutex open_lock; // one open or close at a time

void quiet(int, const char*, void*) {}

void silence_fluid_log() {
    for (int level = FLUID_PANIC; level < LAST_LOG_LEVEL; ++level)
        F->fluid_set_log_function(level, quiet, nullptr);
}

void put_u32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

void put_u16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// The 44-byte header of a PCM WAV file holding `frames` frames (sizes held at 4 GiB).
void write_wav_header(FILE* f, uint64_t frames) {
    uint64_t bytes64 = frames * CHANNELS * 2;
    uint32_t bytes = bytes64 > 0xFFFFFFFFu - 36 ? 0xFFFFFFFFu - 36 : static_cast<uint32_t>(bytes64);
    uint8_t h[44];
    std::memcpy(h, "RIFF", 4);
    put_u32(h + 4, 36 + bytes);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put_u32(h + 16, 16);
    put_u16(h + 20, 1); // PCM
    put_u16(h + 22, CHANNELS);
    put_u32(h + 24, SYNTH_RATE);
    put_u32(h + 28, SYNTH_RATE * CHANNELS * 2);
    put_u16(h + 32, CHANNELS * 2);
    put_u16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    put_u32(h + 40, bytes);
    long at = std::ftell(f);
    std::fseek(f, 0, SEEK_SET);
    std::fwrite(h, 1, sizeof h, f);
    if (at > 0) std::fseek(f, at, SEEK_SET);
}

// A full disk ends the file's growth; the reason is told once.
void note_wav_failure() {
    if (s.wav_failed) return;
    s.wav_failed = true;
    std::string why = "cannot write " + s.wav_path + ": " + std::strerror(errno);
    std::lock_guard<std::mutex> g(s.failure_lock);
    s.failure = why;
}

void render_frames(uint64_t target) {
    int16_t buf[RENDER_FRAMES * CHANNELS];
    while (s.frames < target) {
        uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(RENDER_FRAMES, target - s.frames));
        F->fluid_synth_write_s16(s.synth, static_cast<int>(n), buf, 0, CHANNELS, buf, 1, CHANNELS);
        if (!s.wav_failed && std::fwrite(buf, sizeof(int16_t) * CHANNELS, n, s.wav) != n) note_wav_failure();
        s.frames += n;
    }
    if (s.frames - s.frames_at_header >= HEADER_UPDATE_FRAMES) {
        write_wav_header(s.wav, s.frames);
        s.frames_at_header = s.frames;
    }
}

// Frames of the file up to clock time `us` (not before what is written).
uint64_t frame_at(uint64_t us) {
    uint64_t file_us = us > s.skipped_us ? us - s.skipped_us : 0;
    return std::max(s.frames, file_us * SYNTH_RATE / 1000000);
}

// Renders the WAV file up to clock time `us`, pausing where a Stop asked for it.
void render_to(uint64_t us) {
    if (!s.wav || s.paused) return;
    if (s.pause_pending && us >= s.pause_wall_us) {
        render_frames(frame_at(s.pause_wall_us));
        s.paused = true;
        s.pause_pending = false;
        return;
    }
    render_frames(frame_at(us));
}

// Keeps the file's timeline for a byte at clock time `us`: a byte after a pause resumes it.
void track_play(uint64_t us, uint8_t b) {
    if (!s.wav) return;
    if (s.paused) {
        s.skipped_us += us > s.pause_wall_us ? us - s.pause_wall_us : 0;
        s.paused = false;
    }
    if (b == 0xFC) {
        s.pause_pending = true;
        s.pause_wall_us = us + SYNTH_TAIL_US;
    } else if (b == 0xFA) {
        s.pause_pending = false;
    }
}

void play(void*, const MidiMsg* m) {
    fluid_synth_t* fs = s.synth;
    if (m->kind == MIDIMSG_SYSEX) {
        F->fluid_synth_sysex(fs, reinterpret_cast<const char*>(m->data), static_cast<int>(m->length), nullptr,
                          nullptr, nullptr, 0);
        return;
    }
    if (m->kind == MIDIMSG_REALTIME) {
        if (m->status == 0xFF) F->fluid_synth_system_reset(fs);
        return; // timing clock, start, stop: nothing to sound
    }
    if (m->kind != MIDIMSG_CHANNEL) return;
    int ch = m->status & 0x0F;
    switch (m->status & 0xF0) {
    case 0x80:
        F->fluid_synth_noteoff(fs, ch, m->data1);
        break;
    case 0x90:
        if (m->data2)
            F->fluid_synth_noteon(fs, ch, m->data1, m->data2);
        else
            F->fluid_synth_noteoff(fs, ch, m->data1);
        break;
    case 0xA0:
        F->fluid_synth_key_pressure(fs, ch, m->data1, m->data2);
        break;
    case 0xB0:
        F->fluid_synth_cc(fs, ch, m->data1, m->data2);
        break;
    case 0xC0:
        F->fluid_synth_program_change(fs, ch, m->data1);
        break;
    case 0xD0:
        F->fluid_synth_channel_pressure(fs, ch, m->data1);
        break;
    case 0xE0:
        F->fluid_synth_pitch_bend(fs, ch, m->data2 << 7 | m->data1);
        break;
    }
}

// Plays the pending bytes at their times and renders up to `until`. One caller at a time: the worker,
// or the sending thread in virtual time, or the close after the worker has ended.
void pump(uint64_t until) {
    std::vector<Pending> batch;
    {
        std::lock_guard<std::mutex> g(s.lock);
        batch.swap(s.queue);
    }
    for (const Pending& p : batch) {
        render_to(p.us);
        track_play(p.us, p.b);
        midiparse_byte(&s.parse, p.b, play, nullptr);
    }
    render_to(until);
}

// The notes reach the synth when the clock sends them, on a busy machine too: the worker is real-time,
// one step below the clock thread, where the system allows it.
void worker_realtime() {
    sched_param sp{};
    sp.sched_priority = sched_get_priority_min(SCHED_FIFO) + 5;
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &sp); // not permitted: stays SCHED_OTHER
}

void worker_main() {
    worker_realtime();
    std::unique_lock<std::mutex> lk(s.lock);
    while (!s.quit) {
        s.wake.wait_for(lk, WORKER_WAKE, [] { return s.quit || !s.queue.empty(); });
        lk.unlock();
        pump(timer_now_us());
        lk.lock();
    }
}

bool socket_exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// $XDG_RUNTIME_DIR, else /run/user/<uid>.
std::string runtime_dir() {
    const char* dir = std::getenv("XDG_RUNTIME_DIR");
    return dir && *dir ? dir : "/run/user/" + std::to_string(getuid());
}

bool pulseaudio_running() {
    const char* server = std::getenv("PULSE_SERVER");
    if (server && *server) {
        std::string name = server;
        if (name.rfind("unix:", 0) == 0) return socket_exists(name.substr(5));
        return name[0] != '/' || socket_exists(name); // a network server: let the driver try it
    }
    return socket_exists(runtime_dir() + "/pulse/native");
}

bool pipewire_running() {
    const char* dir = std::getenv("PIPEWIRE_RUNTIME_DIR");
    const char* remote = std::getenv("PIPEWIRE_REMOTE");
    std::string base = dir && *dir ? dir : runtime_dir();
    return socket_exists(base + "/" + (remote && *remote ? remote : "pipewire-0"));
}

void note_option(void* data, const char*, const char* option) {
    static_cast<std::vector<std::string>*>(data)->push_back(option);
}

bool library_has_driver(const char* name) {
    std::vector<std::string> drivers;
    F->fluid_settings_foreach_option(s.settings, "audio.driver", &drivers, note_option);
    return std::find(drivers.begin(), drivers.end(), name) != drivers.end();
}

bool start_audio() {
    F->fluid_settings_setint(s.settings, "audio.period-size", AUDIO_PERIOD_FRAMES);
    F->fluid_settings_setint(s.settings, "audio.periods", AUDIO_PERIODS);
    for (const AudioDriver& d : AUDIO_DRIVERS) {
        if (!library_has_driver(d.name) || !d.present()) continue;
        F->fluid_settings_setstr(s.settings, "audio.driver", d.name);
        s.audio = F->new_fluid_audio_driver(s.settings, s.synth);
        if (s.audio) return true;
    }
    return false;
}

void free_synth() {
    if (s.audio) F->delete_fluid_audio_driver(s.audio);
    if (s.synth) F->delete_fluid_synth(s.synth);
    if (s.settings) F->delete_fluid_settings(s.settings);
    s.audio = nullptr;
    s.synth = nullptr;
    s.settings = nullptr;
}

int fail(std::string* out, const std::string& why) {
    *out = why;
    free_synth();
    if (s.wav) std::fclose(s.wav);
    s.wav = nullptr;
    return -1;
}

} // namespace

const char* synth_default_soundfont() {
    for (const char* path : SOUNDFONTS)
        if (access(path, R_OK) == 0) return path;
    return nullptr;
}

int synth_open(const char* soundfont, const char* wav_path, std::string* why) {
    synth_close();
    std::lock_guard<std::mutex> g(open_lock);
    F = fluid_lib();
    if (!F) {
        *why = "libfluidsynth not installed";
        return -1;
    }
    silence_fluid_log();
    if (!soundfont || !*soundfont) soundfont = synth_default_soundfont();
    if (!soundfont) return fail(why, "no SoundFont (install fluid-soundfont-gm)");
    s.settings = F->new_fluid_settings();
    if (!s.settings) return fail(why, "cannot start FluidSynth");
    F->fluid_settings_setnum(s.settings, "synth.sample-rate", SYNTH_RATE);
    s.synth = F->new_fluid_synth(s.settings);
    if (!s.synth) return fail(why, "cannot start FluidSynth");
    if (!wav_path && !start_audio()) return fail(why, "no audio device");
    if (wav_path) {
        s.wav = std::fopen(wav_path, "wb");
        if (!s.wav) return fail(why, std::string("cannot create ") + wav_path + ": " + std::strerror(errno));
        s.wav_path = wav_path;
        s.wav_failed = false;
        write_wav_header(s.wav, 0);
        s.frames = s.frames_at_header = 0;
    }
    // Loading takes a while: only once the output is known to work.
    if (F->fluid_synth_sfload(s.synth, soundfont, 1) == FLUID_FAILED) {
        if (wav_path) std::remove(wav_path); // no file of ours is left behind
        return fail(why, std::string("cannot load the SoundFont ") + soundfont);
    }
    // Paused at file time 0 from now: the first byte starts the file.
    s.pause_wall_us = s.skipped_us = timer_now_us();
    s.paused = true;
    s.pause_pending = false;
    midiparse_init(&s.parse);
    s.quit = false;
    s.queue.clear();
    s.threaded = !timer_is_virtual();
    if (s.threaded) s.worker = std::thread(worker_main);
    return 0;
}

void synth_put(uint8_t b) {
    if (!s.synth) return;
    uint64_t now = timer_now_us();
    {
        std::lock_guard<std::mutex> g(s.lock);
        s.queue.push_back({now, b});
    }
    if (s.threaded)
        s.wake.notify_one();
    else
        pump(now);
}

bool synth_take_failure(std::string* why) {
    std::lock_guard<std::mutex> g(s.failure_lock);
    if (s.failure.empty()) return false;
    why->swap(s.failure);
    s.failure.clear();
    return true;
}

void synth_close() {
    std::lock_guard<std::mutex> g(open_lock);
    if (!s.synth) return;
    if (s.threaded) {
        {
            std::lock_guard<std::mutex> l(s.lock);
            s.quit = true;
        }
        s.wake.notify_one();
        s.worker.join();
        s.threaded = false;
    }
    pump(timer_now_us());
    if (s.wav) {
        write_wav_header(s.wav, s.frames);
        bool failed = std::ferror(s.wav) != 0;
        if (std::fclose(s.wav) != 0 || failed) note_wav_failure();
        s.wav = nullptr;
    }
    free_synth();
}
