// The rawmidi source of the MIDI input: the input of the device the MPU wire opened, read as bytes.

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>
#include <vector>

#include "midi/midiin.h"
#include "midi/platform/asound.h"
#include "midi/platform/input.h"
#include "midi/platform/timer.h"
#include "midi/platform/wire_sink.h"

namespace {

constexpr int MAX_DESCRIPTORS = 4;
constexpr size_t READ_BYTES = 1024;

struct RawIn {
    snd_rawmidi_t* in = nullptr;
    int wake[2] = {-1, -1};
    std::atomic<bool> quit{false};
    std::thread reader;
};
RawIn r;

// Reads what is there; false when the device has gone (unplugged), after which nothing more comes.
bool take_bytes() {
    uint8_t buf[READ_BYTES];
    for (;;) {
        ssize_t n = asound().snd_rawmidi_read(r.in, buf, sizeof buf);
        if (n > 0) {
            midiin_feed(0, buf, static_cast<size_t>(n), timer_now_ns());
            continue;
        }
        return n == -EAGAIN || n == 0;
    }
}

void reader_main() {
    int count = asound().snd_rawmidi_poll_descriptors_count(r.in);
    if (count > MAX_DESCRIPTORS) count = MAX_DESCRIPTORS;
    bool reading = true;
    while (!r.quit.load()) {
        pollfd fds[1 + MAX_DESCRIPTORS];
        fds[0] = {r.wake[0], POLLIN, 0};
        int n = 1;
        if (reading) n += asound().snd_rawmidi_poll_descriptors(r.in, fds + 1, static_cast<unsigned>(count));
        poll(fds, static_cast<nfds_t>(n), -1);
        if (reading && !take_bytes()) {
            reading = false;
            input_set_source("");
        }
    }
}

} // namespace

bool input_rawmidi_open(const std::string& device, std::string* error) {
    if (!alsa_ready(error)) return false;
    int err = asound().snd_rawmidi_open(&r.in, nullptr, device.c_str(), SND_RAWMIDI_NONBLOCK);
    if (err < 0) {
        r.in = nullptr;
        *error = alsa_error("MIDI in: cannot open " + device, err);
        return false;
    }
    if (pipe2(r.wake, O_NONBLOCK | O_CLOEXEC) != 0) {
        *error = "MIDI in: cannot make a pipe";
        input_rawmidi_close();
        return false;
    }
    input_set_source(device);
    r.quit.store(false);
    r.reader = std::thread(reader_main);
    return true;
}

void input_rawmidi_close() {
    if (r.reader.joinable()) {
        r.quit.store(true);
        uint8_t one = 1;
        ssize_t woken = write(r.wake[1], &one, 1);
        (void)woken;
        r.reader.join();
    }
    for (int& fd : r.wake) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
    if (r.in) asound().snd_rawmidi_close(r.in);
    r.in = nullptr;
}
