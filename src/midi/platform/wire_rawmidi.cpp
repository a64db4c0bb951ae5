// The ALSA rawmidi sink (the MPU type): the first hardware MIDI output, or /P<hw:X,Y>.

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "midi/platform/wire_notice.h"
#include "midi/platform/wire_sink.h"

namespace {

struct Rawmidi {
    snd_rawmidi_t* out = nullptr;
    std::string name;
    bool gone = false; // stopped taking bytes
};
Rawmidi r;

// "hw:C,D" of the first MIDI output of any card.
bool first_output(std::string* name) {
    int card = -1;
    while (snd_card_next(&card) == 0 && card >= 0) {
        char hw[32];
        std::snprintf(hw, sizeof hw, "hw:%d", card);
        snd_ctl_t* ctl;
        if (snd_ctl_open(&ctl, hw, 0) < 0) continue;
        int dev = -1;
        while (snd_ctl_rawmidi_next_device(ctl, &dev) == 0 && dev >= 0) {
            snd_rawmidi_info_t* info;
            snd_rawmidi_info_alloca(&info);
            snd_rawmidi_info_set_device(info, static_cast<unsigned>(dev));
            snd_rawmidi_info_set_subdevice(info, 0);
            snd_rawmidi_info_set_stream(info, SND_RAWMIDI_STREAM_OUTPUT);
            if (snd_ctl_rawmidi_info(ctl, info) == 0) {
                snd_ctl_close(ctl);
                char full[48];
                std::snprintf(full, sizeof full, "hw:%d,%d", card, dev);
                *name = full;
                return true;
            }
        }
        snd_ctl_close(ctl);
    }
    return false;
}

// Waits up to the patience for the device to take more; false when it does not.
bool wait_room() {
    int n = snd_rawmidi_poll_descriptors_count(r.out);
    if (n <= 0) return false;
    std::vector<pollfd> fds(static_cast<size_t>(n));
    snd_rawmidi_poll_descriptors(r.out, fds.data(), static_cast<unsigned>(n));
    if (poll(fds.data(), fds.size(), ALSA_SEND_PATIENCE_MS) <= 0) return false;
    unsigned short revents = 0;
    snd_rawmidi_poll_descriptors_revents(r.out, fds.data(), static_cast<unsigned>(n), &revents);
    return (revents & POLLOUT) != 0;
}

// Writes n bytes, retrying short writes; a device that goes away is said once, and what it did not
// take counts as lost.
void write_piece(const uint8_t* p, size_t n) {
    while (n > 0 && !r.gone) {
        ssize_t w = snd_rawmidi_write(r.out, p, n);
        if (w > 0) {
            p += w;
            n -= static_cast<size_t>(w);
            continue;
        }
        if ((w == 0 || w == -EAGAIN) && wait_room()) continue;
        int err = w < 0 && w != -EAGAIN ? static_cast<int>(w) : -ETIMEDOUT;
        r.gone = true;
        wire_note_notice("MIDI out: " + r.name + " stopped taking bytes: " + snd_strerror(err));
        alsa_note_loss(err);
    }
}

// A batch goes out at the wire's rate, as the sequencer's SysEx does: a virtual device passes it on to
// sequencer clients at once.
void send(const uint8_t* p, size_t n) {
    while (n > 0) {
        size_t piece = std::min(n, ALSA_SYSEX_PIECE);
        alsa_pace(piece, true);
        write_piece(p, piece);
        p += piece;
        n -= piece;
    }
}

// The sender waits for room in its own write, not in its poll.
constexpr AlsaSender SENDER = {nullptr, nullptr, send};

} // namespace

bool rawmidi_open(const WireSetup& setup, std::string* error) {
    alsa_quiet();
    std::string name = setup.port;
    if (name.empty() && !first_output(&name)) {
        *error = "no MIDI hardware output";
        return false;
    }
    // Non-blocking: a busy device fails the open instead of hanging it, and the sender waits in poll.
    int err = snd_rawmidi_open(nullptr, &r.out, name.c_str(), SND_RAWMIDI_NONBLOCK);
    if (err < 0) {
        r.out = nullptr;
        *error = alsa_error("cannot open " + name, err);
        return false;
    }
    r.name = name;
    r.gone = false;
    if (alsa_start(SENDER, error)) return true;
    rawmidi_close();
    return false;
}

void rawmidi_close() {
    alsa_stop();
    if (!r.out) return;
    if (!r.gone) snd_rawmidi_drain(r.out);
    snd_rawmidi_close(r.out);
    r.out = nullptr;
}
