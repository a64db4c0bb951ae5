#include "dos/path.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <strings.h>

int16_t dos_path_split(const char* path, DosPathParts* parts) {
    parts->drive[0] = parts->dir[0] = parts->name[0] = parts->ext[0] = 0;
    size_t len = std::strlen(path);
    if (len >= DOS_PATH_MAX) return -1;
    const char* slash = std::strrchr(path, '/');
    size_t dir_len = slash ? size_t(slash - path) + 1 : 0;
    std::memcpy(parts->dir, path, dir_len);
    parts->dir[dir_len] = 0;
    const char* file = path + dir_len;
    // A leading dot belongs to the name: ".hidden" has no extension.
    const char* dot = std::strrchr(file, '.');
    if (dot == file) dot = nullptr;
    size_t name_len = dot ? size_t(dot - file) : std::strlen(file);
    std::memcpy(parts->name, file, name_len);
    parts->name[name_len] = 0;
    std::strcpy(parts->ext, dot ? dot : "");
    return 0;
}

int16_t dos_path_merge(char* out, size_t size, const char* drive, const char* dir, const char* name,
                       const char* ext) {
    const char* part[4] = {drive, dir, name, ext};
    size_t used = 0;
    for (const char* p : part) {
        size_t n = std::strlen(p);
        if (used + n >= size) {
            if (size) out[0] = 0;
            return -1;
        }
        std::memcpy(out + used, p, n);
        used += n;
    }
    out[used] = 0;
    return 0;
}

void dos_path_tidy(char* dir) {
    bool absolute = dir[0] == '/';
    size_t out = absolute ? 1 : 0; // the tidy result is never longer than what is still to be read
    size_t kept = 0;               // components in the result that a ".." may take away
    for (size_t in = out; dir[in];) {
        size_t len = std::strcspn(dir + in, "/");
        const char* part = dir + in;
        size_t next = in + len + (dir[in + len] == '/');
        if ((len == 1 && part[0] == '.') || len == 0) {
            // nothing to keep
        } else if (len == 2 && part[0] == '.' && part[1] == '.') {
            if (kept > 0) {
                // Back to the slash before the last component kept.
                out -= 1;
                while (out > 0 && dir[out - 1] != '/')
                    --out;
                --kept;
            } else if (!absolute) {
                std::memcpy(dir + out, "../", 3);
                out += 3;
            }
        } else {
            std::memmove(dir + out, part, len);
            out += len;
            if (dir[in + len] == '/') dir[out++] = '/';
            ++kept;
        }
        in = next;
    }
    dir[out] = 0;
}

namespace {

bool ends_in(const char* name, const char* ext) {
    size_t len = std::strlen(name);
    return len >= 4 && strcasecmp(name + len - 4, ext) == 0;
}

} // namespace

int16_t dos_is_mid_name(const char* name) {
    return ends_in(name, ".MID");
}

int16_t dos_is_rmi_name(const char* name) {
    return ends_in(name, ".RMI");
}

namespace {

// Bytes taken by the character at s (at most left): its lead byte and the continuation bytes that
// follow it, so that a broken sequence never swallows the next character.
size_t utf8_char_len(const char* s, size_t left) {
    unsigned char c = (unsigned char)s[0];
    size_t want = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    size_t n = 1;
    while (n < want && n < left && ((unsigned char)s[n] & 0xC0) == 0x80)
        ++n;
    return n;
}

} // namespace

void dos_name_to_sjis(const char* name, char* out, size_t size) {
    if (size == 0) return;
    iconv_t cd = iconv_open("CP932", "UTF-8");
    char* in = const_cast<char*>(name);
    size_t in_left = std::strlen(name);
    char* dst = out;
    size_t dst_left = size - 1;
    while (in_left > 0 && dst_left > 0) {
        if (cd != (iconv_t)-1 && iconv(cd, &in, &in_left, &dst, &dst_left) != (size_t)-1) break;
        if (cd != (iconv_t)-1 && errno == E2BIG) break;
        // Not convertible here: one '?' for the whole character.
        size_t skip = utf8_char_len(in, in_left);
        in += skip;
        in_left -= skip;
        *dst++ = '?';
        --dst_left;
    }
    *dst = 0;
    if (cd != (iconv_t)-1) iconv_close(cd);
}

int16_t dos_name_from_sjis(const char* text, char* out, size_t size) {
    if (size == 0) return -1;
    iconv_t cd = iconv_open("UTF-8", "CP932");
    char* in = const_cast<char*>(text);
    size_t in_left = std::strlen(text);
    char* dst = out;
    size_t dst_left = size - 1;
    bool ok = cd != (iconv_t)-1 && iconv(cd, &in, &in_left, &dst, &dst_left) != (size_t)-1;
    if (cd != (iconv_t)-1) iconv_close(cd);
    if (ok) {
        *dst = 0;
        return 0;
    }
    std::strncpy(out, text, size - 1);
    out[size - 1] = 0;
    return -1;
}
