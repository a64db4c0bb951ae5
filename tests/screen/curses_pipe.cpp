// Kept apart from the screen headers: curses defines KEY_UP and its kin as macros.
#include "curses_pipe.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <curses.h>
#include <unistd.h>

#include "screen/platform/keydec.h"
#include "screen/platform/render.h"

namespace {
SCREEN* pipe_screen;
FILE* in;
FILE* out;
// Minus one means no pipe is open, since 0 is a valid descriptor.
int in_write = -1;
} // namespace

bool cp_open(const char* term) {
    std::setlocale(LC_ALL, "C.UTF-8");
    int fds[2];
    if (pipe(fds) != 0) return false;
    in = fdopen(fds[0], "r");
    in_write = fds[1];
    out = std::fopen("/dev/null", "w");
    // newterm takes the screen size from these variables, so they must be set before it runs.
    setenv("LINES", "25", 1);
    setenv("COLUMNS", "80", 1);
    pipe_screen = newterm(term, out, in);
    if (!pipe_screen) {
        // With pipe_screen still null, this skips the curses teardown but releases both streams
        // and the pipe's write end.
        cp_close();
        return false;
    }
    set_term(pipe_screen);
    keydec_setup();
    render_init_colours();
    return true;
}

void cp_erase() {
    werase(stdscr);
}

void cp_close() {
    if (pipe_screen) {
        // Curses may still write to out here, so the streams are closed only afterwards.
        endwin();
        delscreen(pipe_screen);
        pipe_screen = nullptr;
    }
    if (in) std::fclose(in);
    if (out) std::fclose(out);
    // Closing in has already closed the pipe's read end; the write end has no stream and needs its
    // own close.
    if (in_write >= 0) close(in_write);
    in = out = nullptr;
    in_write = -1;
    unsetenv("LINES");
    unsetenv("COLUMNS");
}

void cp_type(const std::string& bytes) {
    ssize_t n = write(in_write, bytes.data(), bytes.size());
    (void)n;
}

CpCell cp_cell(int x, int y) {
    cchar_t cc;
    // Curses takes the row first and counts from 0: cell (80, 25) is read at row 24, column 79.
    mvwin_wch(stdscr, y - 1, x - 1, &cc);
    wchar_t wch[CCHARW_MAX + 1] = {};
    attr_t attrs = 0;
    short pair = 0;
    getcchar(&cc, wch, &attrs, &pair, nullptr);
    CpCell c{};
    c.ch = static_cast<uint32_t>(wch[0]);
    c.reverse = attrs & A_REVERSE;
    c.underline = attrs & A_UNDERLINE;
    c.blink = attrs & A_BLINK;
    short fg = -1, bg = -1;
    c.fg = (has_colors() && pair_content(pair, &fg, &bg) == OK) ? fg : -1;
    return c;
}
