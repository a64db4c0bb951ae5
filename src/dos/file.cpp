#include "dos/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <signal.h>
#include <cerrno>

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dos/path.h"

struct DosFile {
    FILE* fp = nullptr;
    bool writing = false;
    bool replace = true; // the close replaces the target; else it only takes a name still free
    int error = 0;       // why a byte could not be written (errno): the save must not replace the target
    std::string target;  // the file a save replaces
    std::string temp;    // where a save is written first
};

namespace {

uint32_t fail_write_countdown = 0;
int last_error = 0; // errno of the last failure to open, create, write or put in place a file

// Notes why an operation failed (err, an errno value) and returns null, for the failure's return.
DosFile* failed_with(int err) {
    last_error = err;
    return nullptr;
}
bool without_hard_links = false; // test knob: link() fails as on vfat or exfat

// The temporary file of the save being written, for a signal that ends the program in the middle of
// it: a fixed buffer and a flag, all that a signal handler may read. One save is written at a time.
char unfinished_path[PATH_MAX];
std::atomic<bool> unfinished{false};
// Set by an end signal during that save: it fails at its next byte (or its close) and leaves no file.
std::atomic<bool> abandoned{false};

void note_unfinished(const std::string& temp) {
    if (temp.size() >= sizeof unfinished_path) return; // mkstemp refuses such a path anyway
    std::memcpy(unfinished_path, temp.c_str(), temp.size() + 1);
    unfinished = true;
}

void note_finished(const std::string& temp) {
    if (unfinished && temp == unfinished_path) {
        unfinished = false;
        abandoned = false;
    }
}

// Directory part of path ("" for a bare name) and the name after it.
void split_dir(const std::string& path, std::string* dir, std::string* name) {
    size_t slash = path.rfind('/');
    *dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    *name = slash == std::string::npos ? path : path.substr(slash + 1);
}

// How closely a directory entry matches a wanted ".MID" name: 2 the same stem with ".MID" in
// another case, 1 the same name in another case, 0 no match.
int case_match(const char* entry, const std::string& want) {
    if (strcasecmp(entry, want.c_str()) != 0) return 0;
    return std::strncmp(entry, want.c_str(), want.size() - 4) == 0 ? 2 : 1;
}

// The name a ".MID" path stands for: itself when it exists; else the entry of its directory with the
// same stem and ".MID" in any case; else one whose stem differs only in case. Among several of a kind
// the first in byte order wins, so the choice never depends on the order the directory gives.
std::string resolve_mid(const char* path) {
    struct stat st {};
    if (lstat(path, &st) == 0 || !dos_is_mid_name(path)) return path;
    std::string dir, name;
    split_dir(path, &dir, &name);
    DIR* d = opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return path;
    std::string best;
    int best_match = 0;
    while (const dirent* de = readdir(d)) {
        int match = case_match(de->d_name, name);
        if (match > best_match || (match > 0 && match == best_match && best > de->d_name)) {
            best = de->d_name;
            best_match = match;
        }
    }
    closedir(d);
    return best.empty() ? std::string(path) : dir + best;
}

mode_t default_mode() {
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// Temporary files of saves: TEMP_PREFIX, the owner's process id, "-" and six characters of mkstemp.
constexpr char TEMP_PREFIX[] = ".zkt-save-";
constexpr size_t TEMP_UNIQUE = 6;

// The owner's process id of a temporary save file's name, or 0 when the name is no such file's.
pid_t temp_owner(const char* name) {
    const size_t prefix = sizeof TEMP_PREFIX - 1;
    if (std::strncmp(name, TEMP_PREFIX, prefix) != 0) return 0;
    const char* p = name + prefix;
    pid_t pid = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        if (pid > (INT_MAX - 9) / 10) return 0;
        pid = pid * 10 + (*p - '0');
    }
    if (*p != '-' || std::strlen(p + 1) != TEMP_UNIQUE) return 0;
    return pid;
}

// Removes the temporary files in dir that saves of zkt processes now gone left behind (killed while
// writing). A live process's files stay, and so do other users' files and anything else.
void remove_stale_temps(const std::string& dir) {
    DIR* d = opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return;
    while (const dirent* de = readdir(d)) {
        const pid_t pid = temp_owner(de->d_name);
        if (pid <= 0 || pid == getpid() || kill(pid, 0) == 0 || errno != ESRCH) continue;
        const std::string path = dir + de->d_name;
        struct stat st {};
        if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid()) unlink(path.c_str());
    }
    closedir(d);
}

// Opens a temporary file beside target that its close puts in place: over the target (replace), or
// only where no file has the name yet.
DosFile* create_beside(const std::string& target, mode_t mode, bool replace) {
    std::string dir, name;
    split_dir(target, &dir, &name);
    remove_stale_temps(dir);
    // A short name of its own: the target's own name may already be as long as a name can be. The
    // owner's process id in it tells later saves whether the file is a leftover.
    std::string temp = dir + TEMP_PREFIX + std::to_string(getpid()) + "-XXXXXX";
    int fd = mkstemp(temp.data());
    if (fd < 0) return failed_with(errno);
    note_unfinished(temp);
    FILE* fp = fdopen(fd, "wb");
    if (!fp || fchmod(fd, mode) != 0) {
        const int err = errno;
        if (fp)
            std::fclose(fp);
        else
            close(fd);
        unlink(temp.c_str());
        note_finished(temp);
        return failed_with(err);
    }
    DosFile* f = new DosFile;
    f->fp = fp;
    f->writing = true;
    f->replace = replace;
    f->target = target;
    f->temp = temp;
    return f;
}

// Puts a written temporary file in place; false when that failed.
bool put_in_place(const DosFile* f) {
    if (f->replace) return std::rename(f->temp.c_str(), f->target.c_str()) == 0;
    // A link is made only where the name is free: a file that appeared meanwhile is never replaced.
    if (!without_hard_links && link(f->temp.c_str(), f->target.c_str()) == 0) {
        unlink(f->temp.c_str());
        return true;
    }
    // A file system without hard links (vfat, exfat: a USB stick): a rename that never replaces.
    return renameat2(AT_FDCWD, f->temp.c_str(), AT_FDCWD, f->target.c_str(), RENAME_NOREPLACE) == 0;
}

} // namespace

DosFile* dos_fopen_read(const char* path) {
    std::string name = resolve_mid(path);
    struct stat st {};
    // Only regular files: a FIFO would hang the program, a directory reads as an error.
    if (stat(name.c_str(), &st) != 0) return failed_with(errno);
    if (!S_ISREG(st.st_mode)) return failed_with(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    FILE* fp = std::fopen(name.c_str(), "rb");
    if (!fp) return failed_with(errno);
    DosFile* f = new DosFile;
    f->fp = fp;
    return f;
}

DosFile* dos_fcreate(const char* path) {
    std::string target = resolve_mid(path);
    mode_t mode = default_mode();
    struct stat st {};
    if (stat(target.c_str(), &st) == 0) {
        // Replace what a symbolic link points at, not the link; keep the old file's permissions.
        // A file without any write permission is read-only, as DOS has it, even for root.
        if (!S_ISREG(st.st_mode)) return failed_with(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
        if (access(target.c_str(), W_OK) != 0) return failed_with(errno);
        if (!(st.st_mode & 0222)) return failed_with(EACCES);
        if (char* real = realpath(target.c_str(), nullptr)) {
            target = real;
            std::free(real);
        }
        mode = st.st_mode & 07777;
    }
    return create_beside(target, mode, true);
}

int16_t dos_name_taken(const char* path) {
    struct stat st {};
    return lstat(path, &st) == 0 || resolve_mid(path) != path ? 1 : 0;
}

DosFile* dos_fcreate_new(const char* path) {
    if (dos_name_taken(path)) return failed_with(EEXIST);
    return create_beside(path, default_mode(), false);
}

uint32_t dos_fread(DosFile* f, uint8_t* buf, uint32_t n) {
    return static_cast<uint32_t>(std::fread(buf, 1, n, f->fp));
}

int dos_fputc(int c, DosFile* f) {
    if (fail_write_countdown && --fail_write_countdown == 0) f->error = ENOSPC;
    if (abandoned.load(std::memory_order_relaxed)) f->error = EINTR;
    if (f->error) return DOS_EOF;
    if (putc_unlocked(c, f->fp) == EOF) {
        f->error = errno ? errno : EIO;
        return DOS_EOF;
    }
    return c & 0xFF;
}

int32_t dos_ftell(DosFile* f) {
    long pos = std::ftell(f->fp);
    return pos < 0 || pos > INT32_MAX ? -1 : int32_t(pos);
}

int16_t dos_fseek(DosFile* f, int32_t pos, int16_t whence) {
    static const int origin[3] = {SEEK_SET, SEEK_CUR, SEEK_END};
    if (whence < 0 || whence > 2) return -1;
    return std::fseek(f->fp, pos, origin[whence]) == 0 ? 0 : -1;
}

int16_t dos_fclose(DosFile* f) {
    if (!f) return -1;
    int16_t result = 0;
    if (f->writing) {
        int err = f->error;
        if (!err && abandoned) err = EINTR;
        if (!err && std::fflush(f->fp) != 0) err = errno;
        if (!err && std::ferror(f->fp)) err = EIO;
        if (!err && fsync(fileno(f->fp)) != 0) err = errno;
        if (std::fclose(f->fp) != 0 && !err) err = errno;
        if (!err && !put_in_place(f)) err = errno;
        if (err) {
            unlink(f->temp.c_str());
            last_error = err;
            result = -1;
        }
        note_finished(f->temp);
    } else {
        std::fclose(f->fp);
    }
    delete f;
    return result;
}

void dos_drop_unfinished() {
    if (unfinished) unlink(unfinished_path);
}

const char* dos_error_text() {
    return last_error ? std::strerror(last_error) : "";
}

void dos_abandon_unfinished() {
    if (unfinished) abandoned = true;
}

int16_t dos_same_file(const char* a, const char* b) {
    std::string ra = resolve_mid(a), rb = resolve_mid(b);
    struct stat sa {};
    struct stat sb {};
    if (stat(ra.c_str(), &sa) == 0 && stat(rb.c_str(), &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    return ra == rb;
}

void dos_file_without_hard_links(bool on) {
    without_hard_links = on;
}

void dos_file_fail_write_after(uint32_t n) {
    fail_write_countdown = n;
}
