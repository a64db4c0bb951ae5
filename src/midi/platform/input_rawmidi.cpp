// The rawmidi source of the MIDI input: the input of the device the MPU wire opened, read as bytes.

#include <cerrno>

#include "midi/midiin.h"
#include "midi/platform/asound.h"
#include "midi/platform/input.h"
#include "midi/platform/timer.h"
#include "midi/platform/wire_sink.h"

namespace {

constexpr size_t READ_BYTES = 1024;

struct RawIn {
    snd_rawmidi_t* in = nullptr;
    bool gone = false; // unplugged: nothing more comes
};
RawIn r;

// Reads what is there; a device that has gone is told as connected from nothing.
void take_bytes() {
    uint8_t buf[READ_BYTES];
    while (!r.gone) {
        ssize_t n = asound().snd_rawmidi_read(r.in, buf, sizeof buf);
        if (n > 0) {
            midiin_feed(0, buf, static_cast<size_t>(n), timer_now_ns());
            continue;
        }
        if (n == -EAGAIN || n == 0) return;
        r.gone = true;
        input_set_source("");
    }
}

// A device that has gone is waited on no more (its descriptors would wake the reader at once).
int descriptors(pollfd* fds, int room) {
    if (r.gone) return 0;
    int count = asound().snd_rawmidi_poll_descriptors_count(r.in);
    return asound().snd_rawmidi_poll_descriptors(r.in, fds,
                                                 static_cast<unsigned>(count < room ? count : room));
}

constexpr InputSource SOURCE = {descriptors, take_bytes};

} // namespace

bool input_rawmidi_open(const std::string& device, std::string* error) {
    if (!alsa_ready(error)) return false;
    int err = asound().snd_rawmidi_open(&r.in, nullptr, device.c_str(), SND_RAWMIDI_NONBLOCK);
    if (err < 0) {
        r.in = nullptr;
        *error = alsa_error("MIDI in: cannot open " + device, err);
        return false;
    }
    r.gone = false;
    input_set_source(device);
    if (input_reader_start(SOURCE, error)) return true;
    input_rawmidi_close();
    return false;
}

void input_rawmidi_close() {
    input_reader_stop();
    if (r.in) asound().snd_rawmidi_close(r.in);
    r.in = nullptr;
}
