// The reader thread of the open input source: it waits on the source's descriptors and a wake-up, and
// lets the source take what came after each wait, until it is stopped.

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "midi/platform/input.h"

namespace {

constexpr int MAX_DESCRIPTORS = 4;

struct Reader {
    InputSource source{};
    int wake[2] = {-1, -1};
    std::atomic<bool> quit{false};
    std::thread thread;
};
Reader r;

void reader_main() {
    while (!r.quit.load()) {
        pollfd fds[1 + MAX_DESCRIPTORS];
        fds[0] = {r.wake[0], POLLIN, 0};
        int n = 1 + r.source.descriptors(fds + 1, MAX_DESCRIPTORS);
        poll(fds, static_cast<nfds_t>(n), -1);
        if (!r.quit.load()) r.source.take();
    }
}

void close_wake() {
    for (int& fd : r.wake) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
}

} // namespace

bool input_reader_start(const InputSource& source, std::string* error) {
    if (pipe2(r.wake, O_NONBLOCK | O_CLOEXEC) != 0) {
        *error = "MIDI in: cannot make a pipe";
        return false;
    }
    r.source = source;
    r.quit.store(false);
    r.thread = std::thread(reader_main);
    return true;
}

void input_reader_stop() {
    if (r.thread.joinable()) {
        r.quit.store(true);
        uint8_t one = 1;
        ssize_t woken = write(r.wake[1], &one, 1); // a full pipe wakes the reader as well
        (void)woken;
        r.thread.join();
    }
    close_wake();
}
