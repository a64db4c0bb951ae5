// The ALSA rawmidi sink (the MPU type): the first hardware MIDI output, or /P<hw:X,Y>.

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <vector>

#include "midi/platform/asound.h"
#include "midi/platform/midiparse.h"
#include "midi/platform/wire_notice.h"
#include "midi/platform/wire_sink.h"
#include "midibyte/midibyte.h"

namespace {

struct Rawmidi {
    snd_rawmidi_t* out = nullptr;
    std::string name;
    bool gone = false; // stopped taking bytes
    int gone_err = 0;  // why
    // Every byte is parsed as it is sent or lost, so that the bytes the device did not take count as
    // the messages they end or carry (a message cut short included).
    MidiParse parse;
};
Rawmidi r;

// "hw:C,D" of the first MIDI output of any card.
bool first_output(std::string* name) {
    int card = -1;
    while (asound().snd_card_next(&card) == 0 && card >= 0) {
        char hw[32];
        std::snprintf(hw, sizeof hw, "hw:%d", card);
        snd_ctl_t* ctl;
        if (asound().snd_ctl_open(&ctl, hw, 0) < 0) continue;
        int dev = -1;
        while (asound().snd_ctl_rawmidi_next_device(ctl, &dev) == 0 && dev >= 0) {
            AsoundRecord<snd_rawmidi_info_t> info(asound().snd_rawmidi_info_sizeof);
            asound().snd_rawmidi_info_set_device(info, static_cast<unsigned>(dev));
            asound().snd_rawmidi_info_set_subdevice(info, 0);
            asound().snd_rawmidi_info_set_stream(info, SND_RAWMIDI_STREAM_OUTPUT);
            if (asound().snd_ctl_rawmidi_info(ctl, info) == 0) {
                asound().snd_ctl_close(ctl);
                char full[48];
                std::snprintf(full, sizeof full, "hw:%d,%d", card, dev);
                *name = full;
                return true;
            }
        }
        asound().snd_ctl_close(ctl);
    }
    return false;
}

// Waits up to the patience for the device to take more; false when it does not.
bool wait_room() {
    int n = asound().snd_rawmidi_poll_descriptors_count(r.out);
    if (n <= 0) return false;
    std::vector<pollfd> fds(static_cast<size_t>(n));
    asound().snd_rawmidi_poll_descriptors(r.out, fds.data(), static_cast<unsigned>(n));
    if (poll(fds.data(), fds.size(), ALSA_SEND_PATIENCE_MS) <= 0) return false;
    unsigned short revents = 0;
    asound().snd_rawmidi_poll_descriptors_revents(r.out, fds.data(), static_cast<unsigned>(n), &revents);
    return (revents & POLLOUT) != 0;
}

void ignore_message(void*, const MidiMsg*) {}

// The timing clock is not an event of the song: how many of its bytes a stalled device missed says
// how long the play ran on, not what the listener did not hear.
void count_message(void* count, const MidiMsg* m) {
    if (m->kind != MIDIMSG_REALTIME || m->status != MIDI_CLOCK) ++*static_cast<uint32_t*>(count);
}

void parse_sent(const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i)
        midiparse_byte(&r.parse, p[i], ignore_message, nullptr);
}

void lose(const uint8_t* p, size_t n) {
    uint32_t messages = 0;
    for (size_t i = 0; i < n; ++i)
        midiparse_byte(&r.parse, p[i], count_message, &messages);
    alsa_note_loss(r.gone_err, messages);
}

// Writes n bytes, retrying short writes; a device that goes away is said once, and what it did not
// take counts as lost.
void write_piece(const uint8_t* p, size_t n) {
    while (n > 0 && !r.gone) {
        ssize_t w = asound().snd_rawmidi_write(r.out, p, n);
        if (w > 0) {
            parse_sent(p, static_cast<size_t>(w));
            p += w;
            n -= static_cast<size_t>(w);
            continue;
        }
        if ((w == 0 || w == -EAGAIN) && wait_room()) continue;
        r.gone_err = w < 0 && w != -EAGAIN ? static_cast<int>(w) : -ETIMEDOUT;
        r.gone = true;
        notice_post("MIDI out: " + r.name +
                         " stopped taking bytes: " + asound().snd_strerror(r.gone_err));
    }
    if (n > 0) lose(p, n);
}

void sleep_until(int64_t at) {
    timespec ts{static_cast<time_t>(at / 1000000000), static_cast<long>(at % 1000000000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

// The sender hands over bytes whose time has come. They go out at the wire's rate, as the sequencer's
// SysEx does: a virtual device passes them on to sequencer clients at once. Once the device is gone,
// nothing waits.
void send(const AlsaByte* p, size_t n) {
    std::vector<uint8_t> bytes;
    bytes.reserve(n);
    for (size_t i = 0; i < n; ++i)
        bytes.push_back(p[i].b);
    const uint8_t* b = bytes.data();
    while (n > 0 && !r.gone) {
        size_t piece = std::min(n, ALSA_SYSEX_PIECE);
        int64_t at = alsa_pace(piece, 0, true);
        if (at > alsa_now_ns()) sleep_until(at);
        write_piece(b, piece);
        b += piece;
        n -= piece;
    }
    if (n > 0) lose(b, n);
}

// The sender sleeps to each byte's time, and waits for room in its own write, not in its poll.
constexpr AlsaSender SENDER = {nullptr, nullptr, send, nullptr, nullptr, true};

} // namespace

bool alsa_rawmidi_open(const WireSetup& setup, std::string* error) {
    if (!alsa_ready(error)) return false;
    std::string name = setup.port;
    if (name.empty() && !first_output(&name)) {
        *error = "no MIDI hardware output";
        return false;
    }
    // Non-blocking: a busy device fails the open instead of hanging it, and the sender waits in poll.
    int err = asound().snd_rawmidi_open(nullptr, &r.out, name.c_str(), SND_RAWMIDI_NONBLOCK);
    if (err < 0) {
        r.out = nullptr;
        *error = alsa_error("cannot open " + name, err);
        return false;
    }
    r.name = name;
    r.gone = false;
    midiparse_init(&r.parse);
    if (alsa_start(SENDER, error)) return true;
    alsa_rawmidi_close();
    return false;
}

void alsa_rawmidi_close() {
    alsa_stop();
    if (!r.out) return;
    // What a device that stopped taking bytes still holds is dropped: the kernel's close would wait
    // ten seconds for it to drain.
    if (r.gone)
        asound().snd_rawmidi_drop(r.out);
    else
        asound().snd_rawmidi_drain(r.out);
    asound().snd_rawmidi_close(r.out);
    r.out = nullptr;
}

const std::string& alsa_rawmidi_device() {
    static const std::string none;
    return r.out ? r.name : none;
}
