// The screen on a real terminal: SIGTERM and a hang-up run the exit hook, restore the terminal and end
// the process with the signal; the wait for a key returns on time. Each runs the screen on a
// pseudo-terminal in a child process.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "dos/file.h"
#include "dos/tmpdir.h"
#include "screen/platform/term.h"
#include "screen/screen.h"

namespace {
int hook_fd = -1;
bool hook_signals = false; // the hook sends itself SIGHUP and, 100 ms later, SIGTERM

void hook() {
    ssize_t r = write(hook_fd, "H", 1);
    (void)r;
    if (hook_signals) {
        raise(SIGHUP); // as a shell passes on the kernel's hang-up
        usleep(100000);
        raise(SIGTERM);
        r = write(hook_fd, "D", 1);
    }
    scr_exit_note("zkt: NOTE");
}

// Reads what the child wrote to the terminal until `until` shows up or the child is quiet for a while.
std::string read_terminal(int master, const std::string& until) {
    std::string out;
    char buf[4096];
    while (out.find(until) == std::string::npos) {
        struct pollfd p = {master, POLLIN, 0};
        if (poll(&p, 1, 3000) <= 0) break;
        ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

int wait_status(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

// Ends the way process pid ends, as a shell reports the end of its job.
[[noreturn]] void end_as(pid_t pid) {
    int status = wait_status(pid);
    if (WIFSIGNALED(status)) {
        signal(WTERMSIG(status), SIG_DFL);
        raise(WTERMSIG(status));
    }
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 99);
}

// Forks a child that sets the screen up on a new 80 x 25 pseudo-terminal; returns as fork does, the
// parent getting the terminal's master side in *master. Without lead, the screen runs in a grandchild,
// as a program started from a shell does: the child leads the session, so the hang-up's SIGHUP goes to
// it (it ignores that), and ends as the grandchild does.
pid_t fork_on_terminal(int* master, bool lead = true) {
    struct winsize ws = {25, 80, 0, 0};
    pid_t pid = forkpty(master, nullptr, nullptr, &ws);
    if (pid == 0) {
        if (!lead) {
            signal(SIGHUP, SIG_IGN);
            pid_t screen = fork();
            if (screen > 0) end_as(screen);
        }
        setenv("TERM", "xterm-256color", 1);
        term_set_headless(0);
        scr_init(1);
    }
    return pid;
}

struct Child {
    pid_t pid;
    int master;
    int hook_read;
};

// A child whose screen has the exit hook, runs before(), marks itself ready and waits for a key.
template <class F>
Child start_child_with(F before, bool lead = true) {
    int hp[2];
    EXPECT_EQ(pipe(hp), 0);
    Child c{};
    c.hook_read = hp[0];
    c.pid = fork_on_terminal(&c.master, lead);
    if (c.pid == 0) {
        close(hp[0]);
        hook_fd = hp[1];
        scr_exit_hook(hook);
        before();
        scr_attr(ATTR_NORMAL);
        scr_puts(1, 2, "READY");
        key_get();
        _exit(3); // only reached if a key arrived
    }
    close(hp[1]);
    return c;
}

Child start_child(bool lead = true) {
    return start_child_with([] {}, lead);
}

// The hook's note comes after the terminal is restored, where the user can read it.
TEST(OnATerminal, SigtermRunsTheHookAndRestoresTheTerminalThenPrintsTheNote) {
    Child c = start_child();
    ASSERT_GT(c.pid, 0);
    ASSERT_NE(read_terminal(c.master, "READY").find("READY"), std::string::npos);
    kill(c.pid, SIGTERM);
    std::string rest = read_terminal(c.master, "zkt: NOTE");
    EXPECT_GT(rest.find("zkt: NOTE"), rest.find("\x1b[?1049l")); // xterm leaves the alternate screen
    int status = wait_status(c.pid);
    EXPECT_EQ(WIFSIGNALED(status) ? WTERMSIG(status) : 0, SIGTERM);
    char h = 0;
    EXPECT_EQ(read(c.hook_read, &h, 1), 1);
    EXPECT_EQ(h, 'H');
    EXPECT_NE(rest.find("\x1b[?1049l"), std::string::npos);
    close(c.master);
    close(c.hook_read);
}

// The kernel wakes the program's key read before it sends SIGHUP, and sends that only to the session's
// leader: the program ends as a hang-up whichever it sees first, and when it sees only its input close.
TEST(OnATerminal, HangUpRunsTheHook) {
    for (bool lead : {true, false}) {
        SCOPED_TRACE(lead ? "the program leads its session" : "started from a shell");
        Child c = start_child(lead);
        ASSERT_GT(c.pid, 0);
        ASSERT_NE(read_terminal(c.master, "READY").find("READY"), std::string::npos);
        close(c.master); // the terminal window closes
        int status = wait_status(c.pid);
        EXPECT_EQ(WIFSIGNALED(status) ? WTERMSIG(status) : 0, SIGHUP) << status;
        char h = 0;
        EXPECT_EQ(read(c.hook_read, &h, 1), 1);
        close(c.hook_read);
    }
}

TEST(OnATerminal, KeyPeekSeesNoKeyUntilOneIsTypedAndKeyGetWaitsForIt) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    int master = -1;
    pid_t pid = fork_on_terminal(&master);
    if (pid == 0) {
        uint16_t none = key_peek(); // nothing typed: returns at once
        ssize_t r = write(ready[1], "W", 1);
        (void)r;
        uint16_t k = key_get(); // waits until the parent types a key
        scr_init(0);
        _exit(none == 0 && k == 'x' ? 0 : 1);
    }
    ASSERT_GT(pid, 0);
    close(ready[1]);
    char w = 0;
    ASSERT_EQ(read(ready[0], &w, 1), 1);
    ASSERT_EQ(write(master, "x", 1), 1);
    read_terminal(master, "\x1b[?1049l");
    int status = wait_status(pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    close(master);
    close(ready[0]);
}

// Two signals during a save: the save stops at its next byte, the old file stays, its temporary file
// goes, and the end (the hook that writes the rescue file) runs at the next key read.
TEST(OnATerminal, TwoSignalsDuringASaveAbandonItAndTheEndRunsAsAfterOne) {
    TmpDir d;
    d.write("song.mid", "old");
    Child c = start_child_with([&] {
        DosFile* f = dos_fcreate(d.at("song.mid").c_str());
        if (!f) _exit(4);
        for (int i = 0; i < 1000; ++i)
            dos_fputc('n', f);
        raise(SIGTERM);
        raise(SIGTERM); // held: the program ends only once it has written the rescue
        if (dos_fputc('n', f) != DOS_EOF || dos_fclose(f) != -1) _exit(5);
    });
    ASSERT_GT(c.pid, 0);
    int status = wait_status(c.pid);
    EXPECT_EQ(WIFSIGNALED(status) ? WTERMSIG(status) : 0, SIGTERM) << status;
    char h = 0;
    EXPECT_EQ(read(c.hook_read, &h, 1), 1);
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(d.path))
        names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"song.mid"});
    EXPECT_EQ(d.read("song.mid"), "old");
    close(c.master);
    close(c.hook_read);
}

// Signals that come while the hook runs are held until it is done (the program then ends with the
// first); one past the bound ends it at once.
TEST(OnATerminal, SignalsDuringTheEndAreHeldUntilItsBound) {
    for (bool past_bound : {false, true}) {
        SCOPED_TRACE(past_bound ? "past the bound" : "within the bound");
        hook_signals = true;
        Child c = start_child_with([past_bound] {
            if (past_bound) term_end_bound_ms(50);
            raise(SIGHUP);
        });
        ASSERT_GT(c.pid, 0);
        int status = wait_status(c.pid);
        EXPECT_EQ(WIFSIGNALED(status) ? WTERMSIG(status) : 0, past_bound ? SIGTERM : SIGHUP) << status;
        std::string marks;
        char buf[8];
        for (ssize_t n; (n = read(c.hook_read, buf, sizeof buf)) > 0;)
            marks.append(buf, size_t(n));
        EXPECT_EQ(marks, past_bound ? "H" : "HD");
        close(c.master);
        close(c.hook_read);
    }
}
} // namespace
