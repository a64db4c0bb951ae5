#include "screen/platform/term.h"

#include <atomic>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <curses.h>
#include <fcntl.h>
#include <ctime>
#include <initializer_list>
#include <iterator>
#include <langinfo.h>
#include <poll.h>
#include <pthread.h>
#include <termios.h>
#include <unistd.h>

#include "dos/file.h"
#include "screen/platform/console.h"
#include "screen/platform/kbd.h"
#include "screen/platform/keydec.h"
#include "screen/platform/render.h"
#include "screen/platform/vram.h"

namespace {
struct Terminal {
    bool headless = false;
    bool active = false;
    SCREEN* screen = nullptr;
    uint32_t painted_serial = 0; // vram_serial() at the last paint
    bool repaint = true;         // paint even when the model has not changed (start, resize)
    int painted_cursor = -1;     // cursor state (position and visibility) at the last paint
    int painted_grph = 0;        // the GRPH lamp at the last paint
    void (*exit_hook)() = nullptr;
    char exit_note[1024] = {};           // for standard error, once the terminal is restored at the end
    int input_gone = 0;                  // reads in a row that found the input readable but empty
    bool ending = false;                 // the orderly end has begun
    const char* block_cursor = nullptr;  // the terminal's cursor-style sequence (Ss), where it has one
    const char* normal_cursor = nullptr; // and its reset (Se)
    bool block_set = false;              // the cursor has been made a steady block
    bool direct = false;                 // paints other than a full one write the changed cells themselves
};
Terminal ui;

// What the signal handlers may touch: plain values and file descriptors only.
volatile sig_atomic_t pending_signal = 0;
int wake_pipe[2] = {-1, -1};
struct termios saved_tty;
bool tty_saved = false;
char restore_seq[256]; // the terminal's exit sequences, written by the fatal-signal path
size_t restore_len = 0;

constexpr int NEED_COLS = 80;
constexpr int NEED_ROWS = 25;

// A string capability of the terminal, or nullptr when it has none.
const char* capability(const char* name) {
    char* s = tigetstr(name);
    return (!s || s == reinterpret_cast<char*>(-1)) ? nullptr : s;
}

void append_cap(const char* name) {
    const char* s = capability(name);
    if (!s) return;
    size_t n = std::strlen(s);
    if (restore_len + n >= sizeof restore_seq) return;
    std::memcpy(restore_seq + restore_len, s, n);
    restore_len += n;
}

// Async-signal-safe: puts the tty modes and the screen back without curses.
void emergency_restore() {
    if (restore_len) {
        ssize_t r = write(STDOUT_FILENO, restore_seq, restore_len);
        (void)r;
    }
    if (tty_saved) tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_tty);
}

void on_fatal_signal(int sig) {
    dos_drop_unfinished();
    emergency_restore();
    signal(sig, SIG_DFL);
    raise(sig);
}

// Nanoseconds on the monotonic clock; async-signal-safe.
int64_t monotonic_ns() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// How long the end (the rescue of a changed song) may take before a further end signal cuts it short.
// The rescue of the largest song the store holds takes well under a second on a local disk.
int64_t end_bound_ns = 5 * int64_t(1000000000);

// When the end began (0: not yet), set once by whichever comes first: an end signal or the main line.
std::atomic<int64_t> end_began_ns{0};

// Marks the start of the end; true for the first caller only.
bool begin_end(int64_t* began) {
    int64_t now = monotonic_ns();
    int64_t expected = 0;
    if (end_began_ns.compare_exchange_strong(expected, now)) return true;
    *began = expected;
    return false;
}

[[noreturn]] void end_at_once(int sig) {
    dos_drop_unfinished(); // a rescue cut short leaves no part of a file
    emergency_restore();
    signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr); // the handler blocks it
    raise(sig);
    _exit(128 + sig);
}

void on_end_signal(int sig) {
    int64_t began = 0;
    if (!begin_end(&began)) {
        // A second signal (the shell passes on the SIGHUP the kernel also sends): the end goes on to
        // write the rescue file, unless it has run past its bound.
        if (monotonic_ns() - began < end_bound_ns) return;
        end_at_once(sig);
    }
    // A save being written stops at its next byte: the rescue file is written in its place.
    dos_abandon_unfinished();
    pending_signal = sig;
    if (wake_pipe[1] >= 0) {
        char c = 1;
        ssize_t r = write(wake_pipe[1], &c, 1);
        (void)r;
    }
}

// A resize: curses' own handler notes it and curses acts on it at its next update or key read. A direct
// paint is no update, and a play waits for its clock, not for a key: so the resize is noted here too,
// before curses' handler runs, and the next paint goes through curses' update.
volatile sig_atomic_t resize_pending = 0;
struct sigaction curses_winch;

void on_winch(int sig, siginfo_t* info, void* context) {
    resize_pending = 1;
    if (curses_winch.sa_flags & SA_SIGINFO) {
        if (curses_winch.sa_sigaction) curses_winch.sa_sigaction(sig, info, context);
    } else if (curses_winch.sa_handler != SIG_DFL && curses_winch.sa_handler != SIG_IGN) {
        curses_winch.sa_handler(sig);
    }
}

// After curses has set its handler (once, when its screen is made).
void watch_resizes() {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sigaction(SIGWINCH, nullptr, &curses_winch);
    sa.sa_sigaction = on_winch;
    sa.sa_flags = SA_SIGINFO | (curses_winch.sa_flags & SA_RESTART);
    sa.sa_mask = curses_winch.sa_mask;
    sigaction(SIGWINCH, &sa, nullptr);
}

// Signals that end the program in order (the hook, then the terminal) and those that end it at once.
// SIGPIPE is ignored: a capture file that is a pipe whose reader went away fails its writes instead of
// killing the program with the terminal left raw. SIGTSTP is ignored too: the raw terminal sends none
// for Ctrl+Z, a stop from outside would leave the shell on a raw terminal, and curses, finding it
// ignored when the screen is set up, no longer sets its own handler twice around every paint.
constexpr int end_signals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2};
constexpr int fatal_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int ignored_signals[] = {SIGPIPE, SIGTSTP};
struct sigaction saved_actions[std::size(end_signals) + std::size(fatal_signals) + std::size(ignored_signals)];

void install(int sig, void (*handler)(int), int flags, struct sigaction* saved) {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = handler;
    sa.sa_flags = flags;
    sigfillset(&sa.sa_mask);
    sigaction(sig, &sa, saved);
}

void install_signals() {
    if (wake_pipe[0] < 0 && pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) wake_pipe[0] = wake_pipe[1] = -1;
    size_t n = 0;
    for (int sig : end_signals)
        install(sig, on_end_signal, 0, &saved_actions[n++]);
    for (int sig : fatal_signals)
        install(sig, on_fatal_signal, SA_RESETHAND, &saved_actions[n++]);
    for (int sig : ignored_signals)
        install(sig, SIG_IGN, 0, &saved_actions[n++]);
}

// Back to the handlers the process had: without the screen, a signal needs no restoring.
void remove_signals() {
    size_t n = 0;
    for (int sig : end_signals)
        sigaction(sig, &saved_actions[n++], nullptr);
    for (int sig : fatal_signals)
        sigaction(sig, &saved_actions[n++], nullptr);
    for (int sig : ignored_signals)
        sigaction(sig, &saved_actions[n++], nullptr);
}

// The orderly end after SIGTERM, SIGHUP, SIGINT, ... (sig): the hook, the terminal, then the signal.
[[noreturn]] void end_program(int sig) {
    ui.ending = true; // the hook may read keys itself: no second round of the end from there
    int64_t began = 0;
    begin_end(&began); // a hang-up seen on the input: signals from here on are held as after a first one
    if (ui.exit_hook) ui.exit_hook();
    term_stop();
    if (ui.exit_note[0]) std::fprintf(stderr, "%s\n", ui.exit_note);
    signal(sig, SIG_DFL);
    raise(sig);
    std::exit(1); // the signal is blocked: end all the same
}

void check_pending_signal() {
    if (pending_signal && !ui.ending) end_program(pending_signal);
}

// Writes text from the top left, breaking lines between words so that no number is cut in two.
void put_wrapped(const char* text) {
    int x = 0, y = 0;
    for (const char* p = text; *p && y < LINES;) {
        int n = static_cast<int>(std::strcspn(p, " "));
        if (x > 0 && x + n > COLS) {
            x = 0;
            ++y;
            continue;
        }
        mvwaddnstr(stdscr, y, x, p, n);
        x += n + 1;
        p += n;
        if (*p == ' ') ++p;
    }
}

void paint_too_small() {
    werase(stdscr);
    char line[160];
    std::snprintf(line, sizeof line,
                  "zkt needs a terminal of at least %d x %d; this one is %d x %d. Enlarge it to go on.",
                  NEED_COLS, NEED_ROWS, COLS, LINES);
    put_wrapped(line);
    curs_set(0);
    clearok(curscr, TRUE); // direct paints have left curses' picture of the terminal behind
    wrefresh(stdscr);
}

bool too_small() {
    return COLS < NEED_COLS || LINES < NEED_ROWS;
}

void paint() {
    if (!ui.active) return;
    if (too_small()) {
        paint_too_small();
        ui.repaint = true;
        return;
    }
    int cursor = con_cursor_shown() ? vram_index(con_x(), con_y()) : -1;
    const int grph = kbd_grph();
    if (!ui.repaint && ui.painted_serial == vram_serial() && ui.painted_cursor == cursor &&
        ui.painted_grph == grph)
        return;
    // A full paint goes through curses' update; where the terminal allows, the others write the cells
    // that changed themselves, so that curses' picture of the terminal is then out of date and a full
    // paint starts from a cleared terminal.
    const bool resized = resize_pending != 0;
    resize_pending = 0;
    const bool direct = ui.direct && !ui.repaint && !resized;
    if (direct) render_direct_begin(STDOUT_FILENO);
    if (ui.direct && !direct) clearok(curscr, TRUE);
    if (ui.repaint) {
        werase(stdscr);
        render_forget();
    }
    render_model();
    render_grph_lamp(grph);
    if (cursor >= 0) {
        // The normal cursor, not the "very visible" one: screen and tmux define that as a mode change
        // that leaves a hidden cursor hidden.
        curs_set(1);
        if (ui.block_cursor && !ui.block_set) {
            const char* block = tiparm(ui.block_cursor, 2); // a steady block, as the original's cursor
            if (direct)
                render_direct_put(block);
            else
                putp(block);
            ui.block_set = true;
        }
    } else {
        curs_set(0);
    }
    bool shown = true;
    if (direct) {
        shown = render_direct_end(cursor >= 0 ? con_y() - 1 : -1, con_x() - 1) == 0;
    } else {
        if (cursor >= 0) wmove(stdscr, con_y() - 1, con_x() - 1);
        wrefresh(stdscr);
    }
    ui.painted_serial = vram_serial();
    ui.painted_cursor = cursor;
    ui.painted_grph = grph;
    ui.repaint = !shown; // a paint cut short leaves the terminal unknown: the next one draws it all
}

// Takes every input already there (and what completes within the escape delay) into the queue.
// from_poll: the input was reported readable, so finding nothing there means it has closed.
void drain_input(bool from_poll) {
    bool any = false;
    for (;;) {
        int r = keydec_read(0);
        if (r == KEYDEC_NONE) break;
        any = true;
        if (r == KEYDEC_RESIZE) {
            ui.repaint = true;
            paint();
        }
    }
    // Keys typed at a screen too small to show the program would act unseen.
    if (too_small()) kbd_drop();
    if (!from_poll) return;
    // Readable but nothing to read, again and again: the terminal has hung up, and the program ends as
    // SIGHUP ends it. The read wakes before the kernel sends SIGHUP, and a program that does not lead its
    // session gets none from the kernel at all.
    ui.input_gone = any ? 0 : ui.input_gone + 1;
    if (ui.input_gone >= 3 && !ui.ending) end_program(SIGHUP);
}

// Waits up to timeout_ms for the terminal's input, a signal or `also` (-1: none) to become readable,
// then takes what came into the queue. True when `also` is readable.
bool wait_and_drain(int timeout_ms, int also = -1) {
    struct pollfd fds[3] = {{STDIN_FILENO, POLLIN, 0}, {also, POLLIN, 0}, {wake_pipe[0], POLLIN, 0}};
    int r = poll(fds, wake_pipe[0] >= 0 ? 3 : 2, timeout_ms);
    check_pending_signal();
    if (r > 0 && fds[0].revents)
        drain_input(true);
    else if (r < 0 && errno == EINTR)
        drain_input(false); // a resize signal: curses reports it on the next read
    return r > 0 && fds[1].revents;
}

void set_utf8_locale() {
    std::setlocale(LC_ALL, "");
    const char* cs = nl_langinfo(CODESET);
    if (!cs || std::strcmp(cs, "UTF-8") != 0) std::setlocale(LC_ALL, "C.UTF-8");
}

void stop_at_exit() {
    term_stop();
}
} // namespace

int term_input_fd() {
    return ui.active ? STDIN_FILENO : -1;
}

void term_refresh() {
    if (!ui.active) return;
    paint();
}

TermExitHook term_exit_hook(TermExitHook hook) {
    TermExitHook old = ui.exit_hook;
    ui.exit_hook = hook;
    return old;
}

void term_exit_note(const char* text) {
    std::snprintf(ui.exit_note, sizeof ui.exit_note, "%s", text);
}

void term_set_headless(int on) {
    ui.headless = on != 0;
}

void term_start() {
    if (ui.headless || ui.active) return;
    set_utf8_locale();
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        std::fprintf(stderr, "zkt: standard input and output must be a terminal\n");
        std::exit(1);
    }
    if (tcgetattr(STDIN_FILENO, &saved_tty) == 0) tty_saved = true;
    install_signals(); // before curses looks at them
    if (!ui.screen) {
        ui.screen = newterm(nullptr, stdout, stdin);
        // A terminal that cannot place the cursor (TERM=dumb) would show nothing of the screens.
        if (ui.screen && !capability("cup")) {
            endwin();
            delscreen(ui.screen);
            ui.screen = nullptr;
        }
        if (!ui.screen) {
            const char* t = std::getenv("TERM");
            std::fprintf(stderr, "zkt: cannot use the terminal type \"%s\"\n", t ? t : "");
            std::exit(1);
        }
        set_term(ui.screen);
        // A paint goes out in one write: no look at the input (two polls) in its middle, and no flush at
        // every cursor move, which curses does until its screen has been suspended and resumed once.
        typeahead(-1);
        endwin();
        doupdate();
        keydec_setup();
        watch_resizes();
        render_init_colours();
        restore_len = 0;
        for (const char* cap : {"sgr0", "rmkx", "cnorm", "Se", "rmcup"})
            append_cap(cap);
        ui.direct = render_direct_possible() != 0;
        ui.block_cursor = capability("Ss");
        ui.normal_cursor = capability("Se");
        std::atexit(stop_at_exit);
    } else {
        set_term(ui.screen);
        reset_prog_mode();
    }
    ui.active = true;
    ui.repaint = true;
    ui.input_gone = 0;
}

void term_stop() {
    if (!ui.active) return;
    ui.active = false;
    if (ui.block_set && ui.normal_cursor) putp(ui.normal_cursor);
    ui.block_set = false;
    curs_set(1);
    endwin();
    remove_signals();
}

void term_end_bound_ms(int ms) {
    end_bound_ns = int64_t(ms) * 1000000;
}

int term_active() {
    return ui.active;
}

void term_pump(int timeout_ms) {
    if (!ui.active) return;
    if (timeout_ms < 0) {
        term_pump_or(-1);
        return;
    }
    check_pending_signal();
    wait_and_drain(timeout_ms);
}

void term_act_on_signal() {
    if (ui.active) check_pending_signal();
}

int term_pump_or(int fd) {
    if (!ui.active) {
        struct pollfd p = {fd, POLLIN, 0};
        return fd >= 0 && poll(&p, 1, 0) == 1;
    }
    check_pending_signal();
    paint();
    while (!kbd_waiting()) {
        if (wait_and_drain(-1, fd) && !kbd_waiting()) return 1;
        if (!kbd_waiting()) paint(); // a resize or a GRPH toggle: show it and go on waiting
    }
    return 0;
}
