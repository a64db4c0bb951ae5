// What the ALSA sinks share: the sender thread that owns their handles while it runs, a MIDI cable's
// pace, and the count of what they could not send.

#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "midi/platform/wire.h"
#include "midi/platform/wire_sink.h"

namespace {

// SysEx pieces go out no faster than a MIDI cable carries them (after a short burst): a kernel port's
// output buffer is not overrun, and a receiving client is not sent more than its input pool holds
// before it could read (the kernel then empties the client's whole input at its next read).
constexpr double WIRE_BYTES_PER_S = 3125.0;
constexpr double WIRE_BURST_BYTES = 1024.0;
constexpr int MAX_DESCRIPTORS = 4;

// Bytes for the sequencer and rawmidi sinks go out on a sender thread: the clock interrupt that puts
// them never waits for a slow device or a full receiver. alsa_put only queues.
struct Outbox {
    std::mutex lock; // guards bytes, signalled, sending and quit
    std::condition_variable idle;
    std::vector<uint8_t> bytes;
    bool sending = false;   // the sender holds a batch
    bool signalled = false; // a wake byte is in the pipe
    bool quit = false;
    int wake[2] = {-1, -1}; // pipe that wakes the sender's poll
    AlsaSender client{};
    std::thread sender;
};
Outbox out;

// Only the sender paces.
struct Pace {
    double credit = WIRE_BURST_BYTES;
    std::chrono::steady_clock::time_point at{};
};
Pace pace;

// Counted by the sender, told after the play.
struct Losses {
    std::mutex lock;
    uint32_t lost = 0;
    std::string reason;
};
Losses losses;

// ALSA writes its own errors to stderr, which is the screen.
void alsa_silent(const char*, int, const char*, int, const char*, ...) {}

// Waits for bytes (and for what the sink's descriptors bring) and sends them, until told to quit with
// nothing left.
void sender_main() {
    std::vector<uint8_t> batch;
    for (;;) {
        pollfd fds[1 + MAX_DESCRIPTORS];
        fds[0] = {out.wake[0], POLLIN, 0};
        int n = 1 + (out.client.descriptors ? out.client.descriptors(fds + 1, MAX_DESCRIPTORS) : 0);
        poll(fds, static_cast<nfds_t>(n), -1);
        if (out.client.woke) out.client.woke();
        bool quit;
        {
            std::lock_guard<std::mutex> g(out.lock);
            if (out.signalled) {
                uint8_t drop;
                while (read(out.wake[0], &drop, 1) == 1) {
                }
                out.signalled = false;
            }
            batch.swap(out.bytes);
            out.sending = !batch.empty();
            quit = out.quit;
        }
        if (!batch.empty()) out.client.send(batch.data(), batch.size());
        bool last = quit && batch.empty();
        batch.clear();
        {
            std::lock_guard<std::mutex> g(out.lock);
            out.sending = false;
        }
        out.idle.notify_all();
        if (last) return;
    }
}

void wake_sender() {
    if (out.signalled) return;
    out.signalled = true;
    uint8_t one = 1;
    if (write(out.wake[1], &one, 1) != 1) out.signalled = false;
}

// Waits until the sender has sent everything queued so far.
void sync_sender() {
    if (!out.sender.joinable()) return;
    std::unique_lock<std::mutex> lk(out.lock);
    out.idle.wait(lk, [] { return out.bytes.empty() && !out.sending; });
}

} // namespace

void alsa_quiet() {
    static bool done = false;
    if (done) return;
    done = true;
    snd_lib_error_set_handler(alsa_silent);
}

std::string alsa_error(const std::string& what, int err) {
    return err < 0 ? what + ": " + snd_strerror(err) : what;
}

bool alsa_start(const AlsaSender& sender, std::string* error) {
    if (pipe2(out.wake, O_NONBLOCK | O_CLOEXEC) != 0) {
        *error = std::string("cannot start the MIDI sender: ") + std::strerror(errno);
        return false;
    }
    out.client = sender;
    out.quit = out.signalled = false;
    out.bytes.clear();
    pace = Pace{};
    {
        std::lock_guard<std::mutex> g(losses.lock);
        losses.lost = 0;
    }
    out.sender = std::thread(sender_main);
    return true;
}

void alsa_put(const WireByte& wb) {
    std::lock_guard<std::mutex> g(out.lock);
    out.bytes.push_back(wb.b);
    wake_sender();
}

bool alsa_take_failure(std::string* why) {
    sync_sender();
    std::lock_guard<std::mutex> g(losses.lock);
    if (losses.lost == 0) return false;
    *why = "MIDI out: " + std::to_string(losses.lost) + (losses.lost == 1 ? " event" : " events") +
           " lost: " + losses.reason;
    losses.lost = 0;
    return true;
}

void alsa_stop() {
    if (!out.sender.joinable()) return;
    {
        std::lock_guard<std::mutex> g(out.lock);
        out.quit = true;
        out.signalled = false; // a quit always writes its own wake byte
        wake_sender();
    }
    out.sender.join();
    close(out.wake[0]);
    close(out.wake[1]);
    out.wake[0] = out.wake[1] = -1;
}

void alsa_pace(size_t bytes, bool wait) {
    auto now = std::chrono::steady_clock::now();
    double refill = std::chrono::duration<double>(now - pace.at).count() * WIRE_BYTES_PER_S;
    pace.credit = std::min(WIRE_BURST_BYTES, pace.credit + refill);
    pace.at = now;
    double need = static_cast<double>(bytes);
    if (wait && pace.credit < need) {
        std::this_thread::sleep_for(std::chrono::duration<double>((need - pace.credit) / WIRE_BYTES_PER_S));
        pace.credit = need;
        pace.at = std::chrono::steady_clock::now();
    }
    pace.credit = std::max(pace.credit - need, -WIRE_BURST_BYTES);
}

void alsa_note_loss(int err, uint32_t events) {
    if (events == 0) return;
    std::lock_guard<std::mutex> g(losses.lock);
    if (losses.lost == 0) losses.reason = snd_strerror(err);
    losses.lost += events;
}
