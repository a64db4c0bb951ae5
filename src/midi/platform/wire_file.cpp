// The capture file (/O<file>): one line per byte, "<microseconds since open> <HH>", written in batches.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "midi/platform/timer.h"
#include "midi/platform/wire.h"
#include "midi/platform/wire_sink.h"

namespace {

// The file's buffer, and how long a captured byte may wait in it.
constexpr size_t CAPTURE_BUFFER = 64 * 1024;
constexpr uint64_t CAPTURE_FLUSH_US = 100000;

struct Capture {
    std::string path;
    FILE* file = nullptr;
    uint64_t origin_us = 0;
    uint64_t flushed_us = 0; // when the lines last went to the file
    bool failed = false;     // a write failed: the capture takes no more bytes
    std::string failure;     // why, until file_take_failure hands it out
};
Capture c;

// A failed write (a full disk, a reader that went away) ends the capture, and the play goes on
// without it.
void check_file() {
    if (c.failed || !std::ferror(c.file)) return;
    c.failed = true;
    c.failure = "cannot write " + c.path + ": " + std::strerror(errno);
}

} // namespace

// Without blocking, so that a FIFO without a reader fails the open instead of hanging the program;
// the writes wait as they would for a disk.
bool file_open(const WireSetup& setup, std::string* error) {
    c.path = setup.out_path;
    int fd = open(c.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) {
        *error = errno == ENXIO ? "cannot open " + c.path + ": no program reads the FIFO"
                                : "cannot create " + c.path + ": " + std::strerror(errno);
        return false;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    c.file = fdopen(fd, "w");
    if (!c.file) {
        *error = "cannot create " + c.path + ": " + std::strerror(errno);
        close(fd);
        return false;
    }
    c.failed = false;
    c.failure.clear();
    // Fully buffered: file_put hands the lines over in batches, not one write per byte.
    std::setvbuf(c.file, nullptr, _IOFBF, CAPTURE_BUFFER);
    c.origin_us = c.flushed_us = timer_now_us();
    return true;
}

// A reader of the file (or of a FIFO) sees the bytes at most 100 ms after they went out while bytes
// flow, and all of them at file_flush and at the close.
void file_put(const WireByte& wb) {
    if (c.failed) return;
    uint64_t now = timer_now_us();
    std::fprintf(c.file, "%llu %02X\n", static_cast<unsigned long long>(now - c.origin_us), wb.b);
    if (now - c.flushed_us >= CAPTURE_FLUSH_US)
        file_flush();
    else
        check_file();
}

void file_flush() {
    if (c.failed) return;
    std::fflush(c.file);
    c.flushed_us = timer_now_us();
    check_file();
}

bool file_take_failure(std::string* why) {
    if (c.failure.empty()) return false;
    why->swap(c.failure);
    c.failure.clear();
    return true;
}

void file_close() {
    file_flush();
    std::fclose(c.file);
    c.file = nullptr;
}
