#include "dos/path.h"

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

int16_t dos_is_mid_name(const char* name) {
    size_t len = std::strlen(name);
    return len >= 4 && strcasecmp(name + len - 4, ".MID") == 0;
}
