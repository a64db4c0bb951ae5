// The capture file (/O<file>): one line per byte, "<microseconds since open> <HH>", written in batches.

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "midi/platform/timer.h"
#include "midi/platform/wire.h"
#include "midi/platform/wire_sink.h"

namespace {

// How long a captured byte may wait for its batch, and how long a pipe may take nothing before the
// capture gives up on its reader.
constexpr uint64_t CAPTURE_FLUSH_US = 100000;
constexpr int64_t STALL_LIMIT_NS = 1000000000;

struct Capture {
    std::string path;
    int fd = -1;
    std::string lines;        // captured, not yet taken by the file
    uint64_t origin_us = 0;
    uint64_t flushed_us = 0;  // when the lines last went to the file
    int64_t stalled_since = 0; // CLOCK_MONOTONIC ns when the file first took nothing; 0 while it takes
    bool failed = false;      // a write failed: the capture takes no more bytes
    std::string failure;      // why, until capture_take_failure hands it out
};
Capture c;

int64_t mono_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// A failed write (a full disk, a reader that went away or stopped reading) ends the capture, and the
// play goes on without it.
void fail(const std::string& why) {
    c.failed = true;
    c.failure = "cannot write " + c.path + ": " + why;
    c.lines.clear();
}

// Hands the lines to the file without waiting: a pipe without room keeps them for the next try, and
// one that takes nothing for a second has a reader that stopped reading.
void write_out() {
    while (!c.failed && !c.lines.empty()) {
        ssize_t n = write(c.fd, c.lines.data(), c.lines.size());
        if (n > 0) {
            c.lines.erase(0, static_cast<size_t>(n));
            c.stalled_since = 0;
        } else if (n < 0 && errno == EAGAIN) {
            int64_t now = mono_ns();
            if (c.stalled_since == 0) c.stalled_since = now;
            if (now - c.stalled_since >= STALL_LIMIT_NS) fail("the reader stopped reading");
            return;
        } else if (n < 0 && errno != EINTR) {
            fail(std::strerror(errno));
        }
    }
}

// At the close, what is left may wait for room until the reader has taken nothing for a second.
void write_rest() {
    write_out();
    while (!c.failed && !c.lines.empty()) {
        pollfd p{c.fd, POLLOUT, 0};
        int64_t left = STALL_LIMIT_NS - (mono_ns() - c.stalled_since);
        poll(&p, 1, static_cast<int>(left > 0 ? left / 1000000 + 1 : 0));
        write_out();
    }
}

} // namespace

// Without blocking, so that a FIFO without a reader fails the open instead of hanging the program,
// and a reader that stops reading never holds up the play.
bool capture_open(const WireSetup& setup, std::string* error) {
    c.path = setup.out_path;
    c.fd = open(c.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0666);
    if (c.fd < 0) {
        *error = errno == ENXIO ? "cannot open " + c.path + ": no program reads the FIFO"
                                : "cannot create " + c.path + ": " + std::strerror(errno);
        return false;
    }
    c.failed = false;
    c.failure.clear();
    c.lines.clear();
    c.stalled_since = 0;
    c.origin_us = c.flushed_us = timer_now_us();
    return true;
}

// A reader of the file (or of a FIFO) sees the bytes at most 100 ms after they went out while bytes
// flow, and all of them at capture_flush and at the close.
// Each line has the time of the interrupt that sent the byte (sent_ns), whenever the timer got to it.
void capture_put(const WireByte& wb) {
    if (c.failed) return;
    uint64_t now = timer_now_us();
    uint64_t sent = std::max(wb.sent_ns / 1000, c.origin_us);
    char line[32];
    int n = std::snprintf(line, sizeof line, "%llu %02X\n", static_cast<unsigned long long>(sent - c.origin_us), wb.b);
    c.lines.append(line, static_cast<size_t>(n));
    if (now - c.flushed_us >= CAPTURE_FLUSH_US) capture_flush();
}

void capture_flush() {
    if (c.failed) return;
    write_out();
    c.flushed_us = timer_now_us();
}

bool capture_take_failure(std::string* why) {
    if (c.failure.empty()) return false;
    why->swap(c.failure);
    c.failure.clear();
    return true;
}

void capture_close() {
    write_rest();
    close(c.fd);
    c.fd = -1;
}
