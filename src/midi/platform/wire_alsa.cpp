// What the ALSA sinks share: the sender thread that owns their handles while it runs, a MIDI cable's
// pace, and the count of what they could not send.

#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>
#include <vector>

#include "midi/platform/asound.h"
#include "midi/platform/timer.h"
#include "midi/platform/wire.h"
#include "midi/platform/wire_sink.h"

namespace {

// SysEx pieces go out no faster than a MIDI cable carries them (after a short burst): a kernel port's
// output buffer is not overrun, and a receiving client is not sent more than its input pool holds
// before it could read (the kernel then empties the client's whole input at its next read).
constexpr double WIRE_BYTES_PER_S = 3125.0;
constexpr double WIRE_BURST_BYTES = 1024.0;
constexpr int MAX_DESCRIPTORS = 4;
constexpr int64_t NS = 1000000000;

// Bytes for the sequencer and rawmidi sinks go out on a sender thread: the clock interrupt that puts
// them never waits for a slow device or a full receiver. alsa_put only queues.
struct Outbox {
    std::mutex lock; // guards everything below but client and sender
    std::condition_variable idle;
    std::vector<AlsaByte> bytes;
    bool sending = false;   // the sender holds bytes it has not handed over
    bool signalled = false; // a wake byte is in the pipe
    bool cancel = false;    // a Stop: drop what is scheduled
    bool quit = false;
    uint64_t rounds = 0;    // rounds of the sender (each reads what the sink's descriptors bring)
    int64_t last_at = 0;    // the latest delivery time put
    int wake[2] = {-1, -1}; // pipe that wakes the sender's poll
    AlsaSender client{};
    std::thread sender;
};
Outbox out;

// Only the sender paces.
struct Pace {
    double credit = WIRE_BURST_BYTES;
    int64_t at = 0;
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

// How long the sender may sleep before the first byte it holds is due (-1: until woken).
timespec* time_to_wait(const std::vector<AlsaByte>& batch, size_t done, timespec* ts) {
    if (done >= batch.size()) return nullptr;
    int64_t left = std::max<int64_t>(0, batch[done].at - alsa_now_ns());
    *ts = {static_cast<time_t>(left / NS), static_cast<long>(left % NS)};
    return ts;
}

// Hands over what is due: everything for a sink that schedules, else the bytes whose time has come.
size_t send_due(const std::vector<AlsaByte>& batch, size_t done) {
    size_t end = batch.size();
    if (out.client.waits) {
        int64_t now = alsa_now_ns();
        end = done;
        while (end < batch.size() && batch[end].at <= now)
            ++end;
    }
    if (end > done) out.client.send(batch.data() + done, end - done);
    return end;
}

// Waits for bytes (and for what the sink's descriptors bring) and sends each at its time, until told
// to quit with nothing left.
void sender_main() {
    prctl(PR_SET_TIMERSLACK, 1UL); // wake at a byte's time, not up to 50 us after it
    timer_realtime_thread(5);      // and not after whatever else the machine runs
    std::vector<AlsaByte> batch;
    size_t done = 0;
    for (;;) {
        pollfd fds[1 + MAX_DESCRIPTORS];
        fds[0] = {out.wake[0], POLLIN, 0};
        int n = 1 + (out.client.descriptors ? out.client.descriptors(fds + 1, MAX_DESCRIPTORS) : 0);
        timespec ts;
        ppoll(fds, static_cast<nfds_t>(n), out.client.waits ? time_to_wait(batch, done, &ts) : nullptr, nullptr);
        if (out.client.woke) out.client.woke();
        bool quit, cancel;
        {
            std::lock_guard<std::mutex> g(out.lock);
            if (out.signalled) {
                uint8_t drop;
                while (read(out.wake[0], &drop, 1) == 1) {
                }
                out.signalled = false;
            }
            cancel = out.cancel;
            out.cancel = false;
            if (cancel) batch.clear(), done = 0;
            batch.insert(batch.end(), out.bytes.begin(), out.bytes.end());
            out.bytes.clear();
            out.sending = done < batch.size();
            quit = out.quit;
        }
        if (cancel) {
            if (out.client.cancel) out.client.cancel();
            pace = Pace{};
        }
        done = send_due(batch, done);
        if (done == batch.size()) batch.clear(), done = 0;
        bool last;
        {
            std::lock_guard<std::mutex> g(out.lock);
            out.sending = !batch.empty();
            ++out.rounds;
            last = quit && batch.empty() && out.bytes.empty();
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

// Waits until the sender has handed over everything queued so far, the time of the last byte has
// passed, and it has read what came back since.
void sync_sender() {
    if (!out.sender.joinable()) return;
    std::unique_lock<std::mutex> lk(out.lock);
    out.idle.wait(lk, [] { return out.bytes.empty() && !out.sending; });
    int64_t until = std::max(out.last_at, out.client.until ? out.client.until() : 0);
    lk.unlock();
    if (until > alsa_now_ns()) {
        std::this_thread::sleep_for(std::chrono::nanoseconds(until - alsa_now_ns()));
        std::this_thread::sleep_for(std::chrono::milliseconds(2)); // the last deliveries' answers
    }
    lk.lock();
    uint64_t round = out.rounds;
    wake_sender();
    out.idle.wait(lk, [round] { return out.rounds > round && out.bytes.empty() && !out.sending; });
}

} // namespace

bool alsa_ready(std::string* error) {
    const AsoundLib* lib = asound_lib();
    if (!lib) {
        *error = "ALSA: libasound not installed";
        return false;
    }
    lib->snd_lib_error_set_handler(alsa_silent);
    return true;
}

std::string alsa_error(const std::string& what, int err) {
    return err < 0 ? what + ": " + asound().snd_strerror(err) : what;
}

int64_t alsa_now_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * NS + ts.tv_nsec;
}

int alsa_announce_port(snd_seq_t* seq, const char* name) {
    int port = asound().snd_seq_create_simple_port(seq, name, SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_NO_EXPORT,
                                                   SND_SEQ_PORT_TYPE_APPLICATION);
    if (port >= 0) asound().snd_seq_connect_from(seq, port, SND_SEQ_CLIENT_SYSTEM, SND_SEQ_PORT_SYSTEM_ANNOUNCE);
    return port;
}

bool alsa_open_client(snd_seq_t** seq, const char* name, const std::string& what, std::string* error) {
    if (!alsa_ready(error)) return false;
    int err = asound().snd_seq_open(seq, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK);
    if (err < 0) {
        *seq = nullptr;
        *error = alsa_error(what, err);
        return false;
    }
    asound().snd_seq_set_client_name(*seq, name);
    return true;
}

// The queue's time as read lags behind the clock by as much as its timer's latest interrupt came late
// (milliseconds in a busy virtual machine), and the thread may be held between the two readings: each
// only makes clock minus queue time larger, so the least of a few readings some time apart is the
// closest, and every time stamp and schedule of the queue is read against it.
int alsa_queue_origin(snd_seq_t* seq, int queue, int64_t* origin) {
    constexpr int READINGS = 10;
    constexpr std::chrono::microseconds APART(500);
    AsoundRecord<snd_seq_queue_status_t> st(asound().snd_seq_queue_status_sizeof);
    int64_t least = INT64_MAX;
    for (int i = 0; i < READINGS; ++i) {
        if (i) std::this_thread::sleep_for(APART);
        if (int err = asound().snd_seq_get_queue_status(seq, queue, st); err < 0) return err;
        const int64_t now = alsa_now_ns();
        const snd_seq_real_time_t* rt = asound().snd_seq_queue_status_get_real_time(st);
        least = std::min(least, now - (static_cast<int64_t>(rt->tv_sec) * NS + rt->tv_nsec));
    }
    *origin = least;
    return 0;
}

bool alsa_start(const AlsaSender& sender, std::string* error) {
    if (pipe2(out.wake, O_NONBLOCK | O_CLOEXEC) != 0) {
        *error = std::string("cannot start the MIDI sender: ") + std::strerror(errno);
        return false;
    }
    out.client = sender;
    out.quit = out.signalled = out.cancel = false;
    out.bytes.clear();
    out.last_at = 0;
    pace = Pace{};
    {
        std::lock_guard<std::mutex> g(losses.lock);
        losses.lost = 0;
    }
    out.sender = std::thread(sender_main);
    return true;
}

// A byte whose time has passed already (a sender behind) goes as soon as it can, in its order; in
// virtual time there is no real time to keep, and every byte goes at once.
void alsa_put(const WireByte& wb) {
    int64_t at = 0;
    if (!wb.at_once && !timer_is_virtual())
        at = std::max(timer_mono_ns(wb.due_ns) + static_cast<int64_t>(wire_latency_ns()), alsa_now_ns());
    std::lock_guard<std::mutex> g(out.lock);
    out.bytes.push_back({wb.b, at});
    out.last_at = std::max(out.last_at, at);
    wake_sender();
}

void alsa_cancel() {
    std::lock_guard<std::mutex> g(out.lock);
    out.bytes.clear();
    out.cancel = true;
    out.last_at = 0;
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

// The sender quits once it has sent everything, each byte at its time; what the sink scheduled itself
// is delivered before its handles go.
void alsa_stop() {
    if (!out.sender.joinable()) return;
    {
        std::lock_guard<std::mutex> g(out.lock);
        out.quit = true;
        out.signalled = false; // a quit always writes its own wake byte
        wake_sender();
    }
    out.sender.join();
    if (out.client.until)
        if (int64_t left = out.client.until() - alsa_now_ns(); left > 0)
            std::this_thread::sleep_for(std::chrono::nanoseconds(left));
    close(out.wake[0]);
    close(out.wake[1]);
    out.wake[0] = out.wake[1] = -1;
}

int64_t alsa_pace(size_t bytes, int64_t at, bool wait) {
    if (at == 0) at = alsa_now_ns();
    at = std::max(at, pace.at);
    double refill = static_cast<double>(at - pace.at) / NS * WIRE_BYTES_PER_S;
    pace.credit = std::min(WIRE_BURST_BYTES, pace.credit + refill);
    pace.at = at;
    double need = static_cast<double>(bytes);
    if (wait && pace.credit < need) {
        pace.at = at += static_cast<int64_t>((need - pace.credit) / WIRE_BYTES_PER_S * NS);
        pace.credit = need;
    }
    pace.credit = std::max(pace.credit - need, -WIRE_BURST_BYTES);
    return at;
}

void alsa_note_loss(int err, uint32_t events) {
    if (events == 0) return;
    std::lock_guard<std::mutex> g(losses.lock);
    if (losses.lost == 0) losses.reason = asound().snd_strerror(err);
    losses.lost += events;
}
