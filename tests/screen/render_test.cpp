// What the terminal shows for the cells: characters, double-byte text and attributes, read back from
// a curses screen on pipes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <thread>

#include "curses_pipe.h"
#include "screen/platform/render.h"
#include "screen/platform/vram.h"
#include "screen/screen.h"

namespace {
using namespace std::chrono_literals;
constexpr short CURSES_RED = 1, CURSES_GREEN = 2, CURSES_CYAN = 6, CURSES_WHITE = 7;

class Render : public testing::Test {
  protected:
    void SetUp() override {
        scr_headless();
        if (!cp_open("xterm-256color")) GTEST_SKIP() << "no terminfo entry for xterm-256color";
    }
    void TearDown() override { cp_close(); }
};

TEST_F(Render, Characters) {
    scr_attr(ATTR_NORMAL);
    scr_puts(1, 2, "Az~\\");
    scr_puts(1, 3,
             "\x93\xfa\x96\x7b"
             "x");                  // kanji, two cells each
    scr_puts(1, 4, "\xb1\xa5\xdf"); // half-width katakana and the middle dot
    const uint8_t graphics[] = {0x80, 0x87, 0x88, 0x8e, 0x8f, 0x95, 0x96, 0x98, 0x9b, 0x9c, 0x9f};
    for (int i = 0; i < 11; ++i)
        scr_fill(static_cast<uint16_t>(1 + i), 5, graphics[i], 1);
    scr_puts(1, 6,
             "\x87\x40\x87\x55"
             "e"); // NEC circled 1 (wide) and Roman numeral II (narrow)
    scr_puts(1, 7,
             "\x85\x40"
             "e"); // a code CP932 has no character for
    render_model();

    EXPECT_EQ(cp_cell(1, 2).ch, U'A');
    EXPECT_EQ(cp_cell(4, 2).ch, U'\\'); // 5Ch stays ASCII
    EXPECT_EQ(cp_cell(1, 3).ch, U'日');
    EXPECT_EQ(cp_cell(3, 3).ch, U'本');
    EXPECT_EQ(cp_cell(5, 3).ch, U'x');
    EXPECT_EQ(cp_cell(1, 4).ch, U'ｱ');
    EXPECT_EQ(cp_cell(2, 4).ch, U'･');
    EXPECT_EQ(cp_cell(3, 4).ch, U'ﾟ');
    const char32_t shown[] = {U'▁', U'█', U'▏', U'▉', U'┼', U'─', U'│', U'┌', U'┘', U'╭', U'╯'};
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(cp_cell(1 + i, 5).ch, static_cast<uint32_t>(shown[i])) << i;
    EXPECT_EQ(cp_cell(1, 6).ch, U'①');
    EXPECT_EQ(cp_cell(3, 6).ch, U'Ⅱ');
    EXPECT_EQ(cp_cell(4, 6).ch, U' '); // a narrow character keeps its second cell blank
    EXPECT_EQ(cp_cell(5, 6).ch, U'e');
    EXPECT_EQ(cp_cell(1, 7).ch, U'〓');
    EXPECT_EQ(cp_cell(3, 7).ch, U'e');
}

TEST_F(Render, OrphanedHalvesAndHiddenCellsShowBlank) {
    scr_attr(ATTR_NORMAL);
    scr_puts(1, 2, "\x93\xfa\x93\xfa");
    scr_fill(1, 2, 'a', 1);                // left half overwritten: the right half is alone
    scr_fill(4, 2, 'b', 1);                // right half overwritten: the left half is alone
    scr_puts(80, 3, "\x93\xfa");           // split across the end of the row
    vram_put(vram_index(1, 4), 's', 0xE0); // display bit clear: not shown
    render_model();
    EXPECT_EQ(cp_cell(1, 2).ch, U'a');
    EXPECT_EQ(cp_cell(2, 2).ch, U' ');
    EXPECT_EQ(cp_cell(3, 2).ch, U' ');
    EXPECT_EQ(cp_cell(4, 2).ch, U'b');
    EXPECT_EQ(cp_cell(80, 3).ch, U' ');
    EXPECT_EQ(cp_cell(1, 4).ch, U' ');
}

// Later draws cover only the rows that changed; a double-byte character is still drawn whole or,
// once half of it is gone, its other half blank.
TEST_F(Render, RedrawsKeepDoubleByteCharactersWhole) {
    scr_attr(ATTR_NORMAL);
    scr_puts(1, 2, "\x93\xfa\x96\x7b"); // 日本
    scr_puts(1, 3, "keep");
    render_model();
    scr_fill(2, 2, 'a', 1); // the right half of 日
    render_model();
    EXPECT_EQ(cp_cell(1, 2).ch, U' ');
    EXPECT_EQ(cp_cell(2, 2).ch, U'a');
    EXPECT_EQ(cp_cell(3, 2).ch, U'本');
    scr_puts(1, 2, "\x93\xfa");
    render_model();
    EXPECT_EQ(cp_cell(1, 2).ch, U'日');
    EXPECT_EQ(cp_cell(3, 2).ch, U'本');
    EXPECT_EQ(cp_cell(1, 3).ch, U'k');
}

// A draw looks only at the rows that changed since the last one: rows moved onto others count as changed,
// and so does every row after the curses screen was forgotten.
TEST_F(Render, RowsChangedOrMovedAreDrawnAgain) {
    scr_attr(ATTR_NORMAL);
    scr_puts(1, 2, "first");
    scr_puts(1, 3, "second");
    render_model();
    vram_move_rows(3, 2, 1);
    scr_puts(1, 2, "x");
    render_model();
    EXPECT_EQ(cp_cell(1, 2).ch, U'x');
    EXPECT_EQ(cp_cell(2, 2).ch, U'i');
    EXPECT_EQ(cp_cell(5, 3).ch, U't');
    EXPECT_EQ(cp_cell(6, 3).ch, U' ');
    cp_erase();
    render_forget();
    render_model();
    EXPECT_EQ(cp_cell(1, 3).ch, U'f');
}

TEST_F(Render, Attributes) {
    struct Case {
        uint8_t passed;
        short fg;
        bool reverse, underline;
    };
    const Case cases[] = {
        {ATTR_NORMAL, CURSES_WHITE, false, false},   {ATTR_REVERSE, CURSES_WHITE, true, false},
        {ATTR_UNDERLINE, CURSES_WHITE, false, true}, {ATTR_GREEN, CURSES_GREEN, false, false},
        {ATTR_GREEN_REV, CURSES_GREEN, true, false}, {ATTR_CYAN, CURSES_CYAN, false, false},
        {ATTR_CYAN_REV, CURSES_CYAN, true, false},   {ATTR_RED, CURSES_RED, false, false},
    };
    int y = 2;
    for (const Case& c : cases) {
        scr_attr(c.passed);
        scr_puts(1, static_cast<uint16_t>(y++), "Q\x93\xfa");
    }
    render_model();
    y = 2;
    for (const Case& c : cases) {
        for (int x : {1, 2}) {
            CpCell cell = cp_cell(x, y);
            EXPECT_EQ(cell.fg, c.fg) << std::hex << int(c.passed);
            EXPECT_EQ(cell.reverse, c.reverse) << std::hex << int(c.passed);
            EXPECT_EQ(cell.underline, c.underline) << std::hex << int(c.passed);
        }
        ++y;
    }
    scr_attr(0x02);
    vram_put(vram_index(1, 20), 'k', 0x03); // blink, shown
    render_model();
    EXPECT_TRUE(cp_cell(1, 20).blink);
}
// GRPH left on shows at the right end of row 1 over any screen, and its cells come back when it goes off.
TEST_F(Render, GrphLampCoversRow1WhileOn) {
    scr_title(" EDIT ");
    scr_attr(ATTR_REVERSE);
    scr_puts(75, 1, "ab\x93\xfa"); // a double-byte character under the lamp too
    render_model();
    render_grph_lamp(1);
    EXPECT_EQ(cp_cell(75, 1).ch, U'G');
    EXPECT_EQ(cp_cell(78, 1).ch, U'H');
    EXPECT_TRUE(cp_cell(75, 1).reverse);
    render_model(); // a paint while it stays on: the lamp is drawn over what the row holds
    render_grph_lamp(1);
    EXPECT_EQ(cp_cell(76, 1).ch, U'R');
    render_grph_lamp(0);
    EXPECT_EQ(cp_cell(75, 1).ch, U'a');
    EXPECT_EQ(cp_cell(77, 1).ch, U'日');
}

// Everything a direct draw of every cell writes to a pipe, read by a reader that starts after wait.
std::string direct_draw_through_pipe(bool non_blocking, std::chrono::milliseconds wait, int* result) {
    int fds[2];
    if (pipe(fds) != 0) return "no pipe";
    if (non_blocking) {
        fcntl(fds[1], F_SETPIPE_SZ, 4096);
        fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK);
    }
    std::string got;
    std::thread reader([&] {
        std::this_thread::sleep_for(wait);
        char buf[4096];
        for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
            got.append(buf, static_cast<size_t>(n));
    });
    render_forget();
    render_direct_begin(fds[1]);
    render_model();
    *result = render_direct_end(24, 79);
    close(fds[1]);
    reader.join();
    close(fds[0]);
    return got;
}

// A direct draw reaches the terminal whole even when the terminal was left non-blocking (by another
// program on it) and fills up, and says so when a write fails.
TEST_F(Render, DirectDrawsWaitForAFullOutputAndReportAFailedWrite) {
    for (uint16_t y = 1; y <= 25; ++y)
        for (uint16_t x = 1; x <= 80; ++x)
            vram_put(vram_index(x, y), static_cast<uint16_t>('a' + x % 26),
                     (x % 2 ? ATTR_NORMAL : ATTR_CYAN_REV) | 1); // an attribute change at every cell
    int result = 1;
    const std::string whole = direct_draw_through_pipe(false, 0ms, &result);
    EXPECT_EQ(result, 0);
    ASSERT_GT(whole.size(), 8192u); // more than the pipe holds, and than one write
    const std::string waited = direct_draw_through_pipe(true, 50ms, &result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(waited.size(), whole.size());
    EXPECT_TRUE(waited == whole);

    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    close(fds[0]); // a terminal gone
    auto old = std::signal(SIGPIPE, SIG_IGN);
    render_direct_begin(fds[1]);
    render_forget();
    render_model();
    EXPECT_EQ(render_direct_end(0, 0), -1);
    std::signal(SIGPIPE, old);
    close(fds[1]);
}

} // namespace
