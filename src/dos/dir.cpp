/*
 * Takes a whole-directory snapshot and hands it out one entry at a time. dos_findfirst splits the
 * pattern, filters the directory's names by wildcard, lets describe turn each survivor into a
 * DOS-style entry, sorts the result and returns its first entry through dos_findnext. The list and
 * its read position are shared by the whole program, so a new dos_findfirst discards the search
 * before it.
 */
#include "dos/dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "dos/path.h"

namespace {

// The one search in progress, as DOS keeps it in its transfer area.
std::vector<DosDirEntry> found;
size_t next_found = 0;

bool wild_match(const char* pat, const char* name) {
    for (; *pat; ++pat, ++name) {
        if (*pat == '*') {
            // Tries the rest of the pattern at each remaining position, the terminator included,
            // so '*' can also stand for nothing: "a*" matches "a".
            for (const char* rest = name;; ++rest) {
                if (wild_match(pat + 1, rest)) return true;
                if (!*rest) return false;
            }
        }
        if (!*name) return false;
        if (*pat != '?' && std::tolower((unsigned char)*pat) != std::tolower((unsigned char)*name))
            return false;
    }
    return *name == 0;
}

// DOS lets "NAME.*" match a name without any dot, so "*.*" matches every name.
bool dos_match(const std::string& pat, const char* name) {
    if (wild_match(pat.c_str(), name)) return true;
    size_t n = pat.size();
    // For "readme.*" and the name "README" this compares just "readme".
    return n >= 2 && pat.compare(n - 2, 2, ".*") == 0 && !std::strchr(name, '.') &&
           wild_match(pat.substr(0, n - 2).c_str(), name);
}

void set_dos_time(time_t t, DosDirEntry* e) {
    struct tm tm {};
    localtime_r(&t, &tm);
    // DOS dates count years from 1980; an earlier time is stored as zero in both fields.
    if (tm.tm_year < 80) {
        e->wr_date = e->wr_time = 0;
        return;
    }
    // Seconds are kept in units of two to fit five bits: 13:45:30 gives 13<<11 | 45<<5 | 15 =
    // 28079.
    e->wr_time = uint16_t(tm.tm_hour << 11 | tm.tm_min << 5 | tm.tm_sec / 2);
    e->wr_date = uint16_t((tm.tm_year - 80) << 9 | (tm.tm_mon + 1) << 5 | tm.tm_mday);
}

// Fills *e for the entry name of the open directory; false when it is not to be found.
bool describe(int dir_fd, const char* name, uint8_t attrib, DosDirEntry* e) {
    struct stat st {};
    // Flag 0 follows symbolic links, so a link is judged by its target and a dangling one is left
    // out.
    if (fstatat(dir_fd, name, &st, 0) != 0) return false;
    if (S_ISDIR(st.st_mode)) {
        if (!(attrib & DOS_A_SUBDIR)) return false;
        e->attrib = DOS_A_SUBDIR;
    } else if (S_ISREG(st.st_mode)) {
        e->attrib = DOS_A_ARCH;
        // Root passes the access check even without write bits, so the mode is tested as well.
        if (faccessat(dir_fd, name, W_OK, 0) != 0 || !(st.st_mode & 0222)) e->attrib |= DOS_A_RDONLY;
    } else {
        return false;
    }
    e->size = st.st_size > 0xFFFFFFFF ? 0xFFFFFFFFu : uint32_t(st.st_size);
    set_dos_time(st.st_mtime, e);
    // Relies on the caller having skipped names that don't fit the field.
    std::strcpy(e->name, name);
    return true;
}

} // namespace

int16_t dos_findfirst(const char* pattern, uint8_t attrib, DosDirEntry* entry) {
    found.clear();
    // Reset before anything can fail, so after a failed start dos_findnext returns -1 too.
    next_found = 0;
    DosPathParts parts;
    if (dos_path_split(pattern, &parts) != 0) return -1;
    std::string name_pat = std::string(parts.name) + parts.ext;
    DIR* d = opendir(parts.dir[0] ? parts.dir : ".");
    if (!d) return -1;
    while (const dirent* de = readdir(d)) {
        if (de->d_name[0] == '.' || std::strlen(de->d_name) >= sizeof entry->name) continue;
        if (!dos_match(name_pat, de->d_name)) continue;
        DosDirEntry e{};
        if (describe(dirfd(d), de->d_name, attrib, &e)) found.push_back(e);
    }
    closedir(d);
    std::sort(found.begin(), found.end(),
              [](const DosDirEntry& a, const DosDirEntry& b) { return std::strcmp(a.name, b.name) < 0; });
    return dos_findnext(entry);
}

int16_t dos_findnext(DosDirEntry* entry) {
    if (next_found >= found.size()) return -1;
    *entry = found[next_found++];
    return 0;
}

const char* dos_dir_problem(const char* dir) {
    DIR* d = opendir(dir[0] ? dir : ".");
    if (!d) return std::strerror(errno);
    closedir(d);
    return "";
}

int16_t dos_is_dir(const char* path) {
    struct stat st {};
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

int16_t dos_exists(const char* path) {
    struct stat st {};
    // lstat doesn't follow links, so a dangling link counts as existing here.
    return lstat(path, &st) == 0;
}
