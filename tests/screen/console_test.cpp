// The console window: the run-time library's output at the text cursor, with line ends and scrolling.
#include <gtest/gtest.h>

#include <string>

#include "screen/platform/console.h"
#include "screen/platform/headless.h"
#include "screen/screen.h"

namespace {
class Console : public testing::Test {
  protected:
    void SetUp() override { scr_headless(); }
    void TearDown() override { scr_headless(); }
};

TEST_F(Console, GoesToStandardOutputOutsideTheSetUp) {
    scr_init(0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(con_printf("loaded %d tracks\n", 3), 16);
    con_puts("file I/O error\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "loaded 3 tracks\nfile I/O error\n");
    EXPECT_EQ(hl_row(1), std::string(80, ' '));

    scr_init(1);
    testing::internal::CaptureStdout();
    con_puts("on screen");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(hl_text(1, 1, 9), "on screen");
}

TEST_F(Console, WritesAtTheCursorInItsOwnAttribute) {
    scr_attr(ATTR_CYAN);
    scr_locate(5, 3);
    con_printf("%s=%u\n", "trk_no", 7u);
    EXPECT_EQ(hl_text(5, 3, 8), "trk_no=7");
    EXPECT_EQ(hl_attr(5, 3), CON_ATTR);
    EXPECT_EQ(hl_cursor_x(), 1); // a line end is CR LF
    EXPECT_EQ(hl_cursor_y(), 4);
    con_puts("abc\rX\tY");
    EXPECT_EQ(hl_text(1, 4, 10), "X       Y "); // a tab writes blanks up to the next stop
}

TEST_F(Console, ScrollsTheWindowAtRow24) {
    scr_fill(1, 1, '1', 80);
    scr_fill(1, 25, 'L', 80);
    scr_locate(1, 24);
    con_puts("last\nnext");
    EXPECT_EQ(hl_text(1, 23, 5), "last ");
    EXPECT_EQ(hl_text(1, 24, 5), "next ");
    EXPECT_EQ(hl_row(1), std::string(80, ' ')); // row 2's blanks moved up over it
    EXPECT_EQ(hl_row(25), std::string(80, 'L'));
    EXPECT_EQ(hl_attr(60, 24), CON_ATTR);
}

TEST_F(Console, WrapsAtColumn80) {
    scr_locate(79, 5);
    con_puts("abc");
    EXPECT_EQ(hl_text(79, 5, 2), "ab");
    EXPECT_EQ(hl_char(1, 6), 'c');

    // A full line and its line end make one line, not two.
    scr_locate(1, 8);
    con_puts((std::string(80, '=') + "\nnext").c_str());
    EXPECT_EQ(hl_text(1, 9, 4), "next");

    // A double-byte character does not split across the edge.
    scr_locate(80, 11);
    con_puts("\x93\xfa");
    EXPECT_EQ(hl_char(80, 11), 0x0020);
    EXPECT_EQ(hl_text(1, 12, 2), "\x93\xfa");
}

TEST_F(Console, ALineClearsTheRestOfItsRowOnly) {
    scr_fill(1, 2, 'g', 80);
    scr_fill(1, 3, 'h', 80);
    scr_locate(1, 2);
    con_puts("Out of memory!");
    con_puts("[ReadML]\n");
    EXPECT_EQ(hl_row(2), "Out of memory![ReadML]" + std::string(58, ' '));
    EXPECT_EQ(hl_row(3), std::string(80, 'h')); // the next line has not started

    // A line that wraps clears the row it wraps into; a carriage return starts the row again.
    scr_locate(75, 3);
    con_puts("0123456789");
    EXPECT_EQ(hl_text(70, 3, 11), "hhhhh012345");
    EXPECT_EQ(hl_row(4), "6789" + std::string(76, ' '));
    scr_fill(1, 5, 'k', 80);
    scr_locate(1, 5);
    con_puts("\r");
    EXPECT_EQ(hl_row(5), std::string(80, 'k')); // nothing written, nothing cleared
    con_puts("ab\rX");
    EXPECT_EQ(hl_row(5), "X" + std::string(79, ' '));
}

TEST_F(Console, ShiftJisTextAsJisHalves) {
    scr_locate(1, 2);
    con_puts("\x8b\xc8: \x83\x73\x83\x41\x83\x6d");
    EXPECT_EQ(hl_text(1, 2, 10), "\x8b\xc8: \x83\x73\x83\x41\x83\x6d");
    EXPECT_EQ(hl_char(2, 2) & 0x8000, 0x8000);
    EXPECT_EQ(hl_cursor_x(), 11);
}
} // namespace
