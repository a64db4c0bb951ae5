#include "midi/platform/synth.h"

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "midi/platform/fluid.h"
#include "midi/platform/midiparse.h"
#include "midi/platform/timer.h"
#include "midi/platform/wire.h"
#include "midibyte/midibyte.h"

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

constexpr int CHANNELS = 2;
constexpr uint32_t RENDER_FRAMES = 1024; // frames of a WAV file rendered per synth call
constexpr uint64_t TAIL_NS = uint64_t{SYNTH_TAIL_MS} * 1000000;
constexpr uint64_t TAIL_FRAMES = uint64_t{SYNTH_TAIL_MS} * SYNTH_RATE / 1000;
constexpr uint32_t HEADER_UPDATE_FRAMES = SYNTH_RATE; // the WAV sizes are brought up to date each second
constexpr int64_t NS_PER_S = 1000000000;
// The live clock (Stream): a quarter second a step, a sixteenth of the way, a jump taken whole past 8 ms
// (at once after three late callbacks), and the first second taken whole.
constexpr int64_t CLOCK_WINDOW_FRAMES = SYNTH_RATE / 4;
constexpr int64_t CLOCK_GAIN_DIV = 16;
constexpr int64_t CLOCK_STEP_NS = 8000000;
constexpr int CLOCK_SETTLE_WINDOWS = 4;
constexpr int CLOCK_STALL_CALLBACKS = 3;

// One byte of the wire with its time.
struct Timed {
    uint64_t due_ns;
    uint8_t b;
    bool clocked;
};

// Frames in `ns` nanoseconds (rounded down).
uint64_t frames_in(uint64_t ns) {
    return static_cast<uint64_t>(static_cast<unsigned __int128>(ns) * SYNTH_RATE / NS_PER_S);
}

// The WAV file's timeline: the frames written, and where the play that is going on began.
struct Render {
    FILE* wav = nullptr;
    std::string path;
    uint64_t frames = 0; // frames written
    uint64_t frames_at_header = 0;
    bool failed = false;       // the file stopped taking frames
    bool playing = false;      // a clocked byte came since the last Stop
    uint64_t origin_ns = 0;    // due time of the play's first clocked byte
    uint64_t origin_frame = 0; // and its frame
    bool tail_pending = false; // a Stop came: its tail is rendered before what follows it
    uint64_t stop_due_ns = 0;  // due time of that Stop
};

// The live stream's clock: frames rendered, and the sound card's clock against CLOCK_MONOTONIC as the
// callbacks' times show it. A callback comes late by the scheduler's whim, and a sound server asks for
// periods a few ms earlier or later as it manages its buffer, while the card plays at its steady rate:
// so the clock takes the earliest callback of each quarter second and moves a sixteenth of the way to
// it, which follows a card's drift (0.1 ms a second at 100 ppm) and not the wander. A quarter in which
// every callback was more than CLOCK_STEP_NS off, and the first second after a start, are taken whole;
// so is a stall of the server or of the driver's thread, which delays the stream for good, as soon as
// CLOCK_STALL_CALLBACKS callbacks in a row come that late.
struct Stream {
    int64_t frames = 0; // rendered so far
    bool synced = false;
    int64_t ref_frame = 0;   // a frame of the stream
    int64_t ref_mono = 0;    // the time its callback was due
    int64_t window_end = 0;  // frame at which the current second's lateness is looked at
    int64_t window_late = 0; // the least lateness of its callbacks
    int windows = 0;         // quarters since the start
    int late_run = 0;        // callbacks in a row more than CLOCK_STEP_NS late
    int64_t run_late = 0;    // the least lateness among them
    int64_t last_frame = 0;  // frame of the last byte placed: none goes before it
    std::vector<Timed> taken;
    std::vector<std::pair<int64_t, uint8_t>> due; // bytes and their frames, in order
};

struct Synth {
    fluid_settings_t* settings = nullptr;
    fluid_synth_t* synth = nullptr;
    fluid_audio_driver_t* audio = nullptr;
    uint64_t latency_ns = 0; // L of the wire
    Render r;
    Stream live;
    std::atomic<bool> resync{false}; // the live clock starts again at its next callback
    std::mutex failure_lock; // the renderer sets failure, the wire takes it
    std::string failure;     // why, until taken
    MidiParse parse{};
    std::mutex lock; // guards queue and quit
    std::condition_variable wake;
    std::vector<Timed> queue;
    bool quit = false;
    std::thread worker;
    bool threaded = false;
};

Synth s;
const FluidLib* F = nullptr; // the library, once an open has loaded it
std::mutex open_lock;        // one open or close at a time

void quiet(int, const char*, void*) {}

void silence_fluid_log() {
    for (int level = FLUID_PANIC; level < LAST_LOG_LEVEL; ++level)
        F->fluid_set_log_function(level, quiet, nullptr);
}

int64_t mono_now() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * NS_PER_S + ts.tv_nsec;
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
    switch (midibyte_kind(m->status)) {
    case MIDI_NOTE_OFF:
        F->fluid_synth_noteoff(fs, ch, m->data1);
        break;
    case MIDI_NOTE_ON:
        if (m->data2)
            F->fluid_synth_noteon(fs, ch, m->data1, m->data2);
        else
            F->fluid_synth_noteoff(fs, ch, m->data1);
        break;
    case MIDI_POLY_PRESSURE:
        F->fluid_synth_key_pressure(fs, ch, m->data1, m->data2);
        break;
    case MIDI_CONTROL:
        F->fluid_synth_cc(fs, ch, m->data1, m->data2);
        break;
    case MIDI_PROGRAM:
        F->fluid_synth_program_change(fs, ch, m->data1);
        break;
    case MIDI_CHANNEL_PRESSURE:
        F->fluid_synth_channel_pressure(fs, ch, m->data1);
        break;
    case MIDI_PITCH_BEND:
        F->fluid_synth_pitch_bend(fs, ch, m->data2 << 7 | m->data1);
        break;
    }
}

void play_byte(uint8_t b) {
    midiparse_byte(&s.parse, b, play, nullptr);
}

// Takes what synth_put queued.
void take_queue(std::vector<Timed>* into) {
    into->clear();
    std::lock_guard<std::mutex> g(s.lock);
    into->swap(s.queue);
}

// --- WAV file ------------------------------------------------------------------------------------------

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
    if (s.r.failed) return;
    s.r.failed = true;
    std::string why = "cannot write " + s.r.path + ": " + std::strerror(errno);
    std::lock_guard<std::mutex> g(s.failure_lock);
    s.failure = why;
}

// Renders the file up to frame `target`.
void render_frames(uint64_t target) {
    int16_t buf[RENDER_FRAMES * CHANNELS];
    Render& r = s.r;
    while (r.frames < target) {
        uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(RENDER_FRAMES, target - r.frames));
        F->fluid_synth_write_s16(s.synth, static_cast<int>(n), buf, 0, CHANNELS, buf, 1, CHANNELS);
        if (!r.failed && std::fwrite(buf, sizeof(int16_t) * CHANNELS, n, r.wav) != n) note_wav_failure();
        r.frames += n;
    }
    if (r.frames - r.frames_at_header >= HEADER_UPDATE_FRAMES) {
        write_wav_header(r.wav, r.frames);
        r.frames_at_header = r.frames;
    }
}

// The notes of the last play ring out for the tail, once.
void finish_tail() {
    if (!s.r.tail_pending) return;
    s.r.tail_pending = false;
    render_frames(s.r.frames + TAIL_FRAMES);
}

// Puts one byte into the file at the frame of its song time.
void render_byte(const Timed& t) {
    Render& r = s.r;
    if (t.clocked) {
        if (!r.playing) {
            finish_tail();
            r.playing = true;
            r.origin_ns = t.due_ns;
            r.origin_frame = r.frames;
        }
        if (!midibyte_is_realtime(t.b) && t.due_ns > r.origin_ns)
            render_frames(r.origin_frame + frames_in(t.due_ns - r.origin_ns));
    } else if (r.tail_pending && t.due_ns >= r.stop_due_ns + TAIL_NS) {
        finish_tail(); // the foreground's bytes of a later play
    }
    if (t.b == MIDI_STOP) {
        r.playing = false;
        r.tail_pending = true;
        r.stop_due_ns = t.due_ns;
    }
    play_byte(t.b);
}

void render_queued() {
    std::vector<Timed> batch;
    take_queue(&batch);
    for (const Timed& t : batch)
        render_byte(t);
}

void worker_main() {
    // Real-time below the clock thread where the system allows it, so a busy machine does not hold
    // the file back.
    timer_realtime_thread(5);
    std::unique_lock<std::mutex> lk(s.lock);
    while (!s.quit) {
        s.wake.wait(lk, [] { return s.quit || !s.queue.empty(); });
        lk.unlock();
        render_queued();
        lk.lock();
    }
}

bool open_wav(const char* path, std::string* why) {
    s.r = Render{};
    s.r.wav = std::fopen(path, "wb");
    if (!s.r.wav) {
        *why = std::string("cannot create ") + path + ": " + std::strerror(errno);
        return false;
    }
    s.r.path = path;
    write_wav_header(s.r.wav, 0);
    return true;
}

void close_wav() {
    render_queued();
    finish_tail();
    write_wav_header(s.r.wav, s.r.frames);
    bool failed = std::ferror(s.r.wav) != 0;
    if (std::fclose(s.r.wav) != 0 || failed) note_wav_failure();
    s.r.wav = nullptr;
}

// --- live stream -----------------------------------------------------------------------------------------

int64_t frame_time(const Stream& st, int64_t frame) {
    return st.ref_mono + (frame - st.ref_frame) * NS_PER_S / SYNTH_RATE;
}

// The callback for frame st.frames runs at `now`.
void follow_card_clock(Stream& st, int64_t now) {
    if (!st.synced || s.resync.exchange(false)) {
        st.synced = true;
        st.ref_frame = st.frames;
        st.ref_mono = now;
        st.window_end = st.frames + CLOCK_WINDOW_FRAMES;
        st.window_late = std::numeric_limits<int64_t>::max();
        st.windows = 0;
        st.late_run = 0;
        return;
    }
    int64_t late = now - frame_time(st, st.frames);
    st.window_late = std::min(st.window_late, late);
    // A stall: the stream plays on that much later, which a run of late callbacks shows at once.
    st.late_run = late > CLOCK_STEP_NS ? st.late_run + 1 : 0;
    st.run_late = st.late_run == 1 ? late : std::min(st.run_late, late);
    if (st.late_run == CLOCK_STALL_CALLBACKS) {
        st.ref_mono += st.run_late;
        st.late_run = 0;
        st.window_late = std::numeric_limits<int64_t>::max();
    }
    if (st.frames < st.window_end) return;
    int64_t off = st.window_late;
    bool step = off > CLOCK_STEP_NS || off < -CLOCK_STEP_NS;
    st.ref_mono += st.windows < CLOCK_SETTLE_WINDOWS || step ? off : off / CLOCK_GAIN_DIV;
    ++st.windows;
    st.window_late = std::numeric_limits<int64_t>::max();
    st.window_end = st.frames + CLOCK_WINDOW_FRAMES;
    // Whole seconds on: the reference stays near, exactly.
    int64_t seconds = (st.frames - st.ref_frame) / SYNTH_RATE;
    st.ref_frame += seconds * SYNTH_RATE;
    st.ref_mono += seconds * NS_PER_S;
}

// The frame at which a byte due at `due_ns` sounds: its time + L on the card's clock, one period ahead
// of the callback that renders that time, and never before a byte placed earlier.
int64_t frame_of(Stream& st, uint64_t due_ns, int len) {
    int64_t at = timer_mono_ns(due_ns) + static_cast<int64_t>(s.latency_ns);
    int64_t frame = st.ref_frame + (at - st.ref_mono) * SYNTH_RATE / NS_PER_S + len;
    frame = std::max({frame, st.frames, st.last_frame});
    st.last_frame = frame;
    return frame;
}

void render_live(float** out, int from, int n) {
    if (n > 0) F->fluid_synth_write_float(s.synth, n, out[0], from, 1, out[1], from, 1);
}

// FluidSynth's audio thread: renders one period, each byte at its frame.
int audio_callback(void*, int len, int nfx, float* fx[], int nout, float* out[]) {
    Stream& st = s.live;
    follow_card_clock(st, mono_now());
    take_queue(&st.taken);
    for (const Timed& t : st.taken)
        st.due.emplace_back(frame_of(st, t.due_ns, len), t.b);
    for (int i = 0; i < nfx; ++i)
        std::fill(fx[i], fx[i] + len, 0.0f); // the effects are mixed into the two outputs
    if (nout < 2) return 0;
    int at = 0;
    size_t played = 0;
    for (; played < st.due.size() && st.due[played].first < st.frames + len; ++played) {
        int frame = static_cast<int>(st.due[played].first - st.frames);
        render_live(out, at, frame - at);
        at = std::max(at, frame);
        play_byte(st.due[played].second);
    }
    render_live(out, at, len - at);
    st.due.erase(st.due.begin(), st.due.begin() + static_cast<std::ptrdiff_t>(played));
    for (int i = 2; i < nout; ++i)
        std::fill(out[i], out[i] + len, 0.0f);
    st.frames += len;
    return 0;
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
    s.live = Stream{};
    F->fluid_settings_setint(s.settings, "audio.period-size", SYNTH_PERIOD_FRAMES);
    F->fluid_settings_setint(s.settings, "audio.periods", SYNTH_PERIODS);
    for (const AudioDriver& d : AUDIO_DRIVERS) {
        if (!library_has_driver(d.name) || !d.present()) continue;
        F->fluid_settings_setstr(s.settings, "audio.driver", d.name);
        s.audio = F->new_fluid_audio_driver2(s.settings, audio_callback, nullptr);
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
    if (s.r.wav) std::fclose(s.r.wav);
    s.r.wav = nullptr;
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
    midiparse_init(&s.parse);
    s.quit = false;
    s.queue.clear();
    s.latency_ns = wire_latency_ns();
    if (wav_path && !open_wav(wav_path, why)) return fail(why, *why);
    // Loading takes a while, and the driver plays as soon as it starts: the SoundFont first for a
    // file, but a live output is known to work before it loads.
    if (!wav_path && !start_audio()) return fail(why, "no audio device");
    if (F->fluid_synth_sfload(s.synth, soundfont, 1) == FLUID_FAILED) {
        if (wav_path) std::remove(wav_path); // no file of ours is left behind
        return fail(why, std::string("cannot load the SoundFont ") + soundfont);
    }
    s.resync = true; // the driver's callbacks waited for the SoundFont
    s.threaded = wav_path && !timer_is_virtual();
    if (s.threaded) s.worker = std::thread(worker_main);
    return 0;
}

void synth_put(uint8_t b, uint64_t due_ns, bool clocked) {
    if (!s.synth) return;
    {
        std::lock_guard<std::mutex> g(s.lock);
        s.queue.push_back({due_ns, b, clocked});
    }
    if (s.threaded)
        s.wake.notify_one();
    else if (s.r.wav)
        render_queued();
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
    if (s.r.wav) close_wav();
    free_synth();
}
