/*
 * A mutex guards one text and its serial, and a new post overwrites an unread one.
 */
#include "midi/platform/wire_notice.h"

#include <cstdio>
#include <mutex>

namespace {

struct Notice {
    std::mutex lock;
    std::string text;
    uint32_t serial = 0;
};
Notice notice;

} // namespace

void notice_post(const std::string& text) {
    std::lock_guard<std::mutex> g(notice.lock);
    notice.text = text;
    // Counts a repeated text too.
    ++notice.serial;
}

uint32_t notice_read(char* text, size_t size) {
    std::lock_guard<std::mutex> g(notice.lock);
    // Cuts a text longer than size - 1 bytes.
    std::snprintf(text, size, "%s", notice.text.c_str());
    return notice.serial;
}
