// The screen primitives on the headless backend: what lands in the cells and the attributes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "screen/platform/headless.h"
#include "screen/screen.h"

namespace {
class Screen : public testing::Test {
  protected:
    void SetUp() override {
        scr_headless();
        scr_attr(ATTR_NORMAL);
    }
};

TEST_F(Screen, NumberWriters) {
    struct Case {
        const char* name;
        void (*draw)();
        std::string shown;
    };
    const Case cases[] = {
        {"udec 0 in 3", [] { scr_udec(10, 5, 0, 3); }, "  0"},
        {"udec 1234 in 3 keeps the lowest digits", [] { scr_udec(10, 5, 1234, 3); }, "234"},
        {"udec 100 in 3", [] { scr_udec(10, 5, 100, 3); }, "100"},
        {"udec 105 in 3", [] { scr_udec(10, 5, 105, 3); }, "105"},
        {"udec 10 in 4", [] { scr_udec(10, 5, 10, 4); }, "  10"},
        {"udec 65535 in 5", [] { scr_udec(10, 5, 65535, 5); }, "65535"},
        {"hex 1Fh in 4", [] { scr_hex(10, 5, 0x1F, 4); }, "001F"},
        {"hex drops high digits", [] { scr_hex(10, 5, 0xABCD, 2); }, "CD"},
        {"ludec 32-bit", [] { scr_ludec(10, 5, 4294967295u, 10); }, "4294967295"},
        {"ludec 100000 in 7", [] { scr_ludec(10, 5, 100000, 7); }, " 100000"},
        {"sdec -5 in 3: sign stays in the first cell", [] { scr_sdec(10, 5, -5, 3); }, "-  5"},
        {"sdec +5 in 3", [] { scr_sdec(10, 5, 5, 3); }, "   5"},
        {"sdec 32767", [] { scr_sdec(10, 5, 32767, 5); }, " 32767"},
        {"sdec -32768 shows its magnitude", [] { scr_sdec(10, 5, -32768, 5); }, "-32768"},
    };
    for (const Case& c : cases) {
        scr_headless();
        scr_attr(ATTR_CYAN);
        scr_fill(9, 5, '#', 13);
        c.draw();
        std::string row = hl_text(9, 5, 13);
        EXPECT_EQ(row.substr(1, c.shown.size()), c.shown) << c.name;
        EXPECT_EQ(row[0], '#') << c.name << ": wrote left of its cells";
        EXPECT_EQ(row[1 + c.shown.size()], '#') << c.name << ": wrote right of its cells";
        for (size_t i = 0; i < c.shown.size(); ++i)
            EXPECT_EQ(hl_attr(10 + i, 5), 0xA1) << c.name;
    }
}

TEST_F(Screen, PutsSingleByteAndAttribute) {
    scr_attr(ATTR_REVERSE);
    scr_puts(5, 3, "Ab\xb1");
    EXPECT_EQ(hl_char(5, 3), 0x0041);
    EXPECT_EQ(hl_char(6, 3), 0x0062);
    EXPECT_EQ(hl_char(7, 3), 0x00B1); // half-width katakana is single-byte
    EXPECT_EQ(hl_attr(5, 3), 0xE5);
    EXPECT_EQ(hl_attr(8, 3), 0xE1); // untouched
}

TEST_F(Screen, PutsDoubleByteAsJisHalves) {
    struct Case {
        const char* sjis;
        uint8_t j1, j2;
    };
    const Case cases[] = {
        {"\x88\x9f", 0x30, 0x21},     // first level-1 kanji
        {"\x82\xa0", 0x24, 0x22},     // hiragana a: second byte above 7Fh
        {"\x83\x40", 0x25, 0x21},     // katakana small a
        {"\x81\x40", 0x21, 0x21},     // ideographic space
        {"\x89\x9e", 0x31, 0x7F - 1}, // second byte 9Eh: the row byte moves up
        {"\xe0\x40", 0x5F, 0x21},     // first lead byte of the upper range
        {"\x87\x40", 0x2D, 0x21},     // NEC row 13
    };
    for (const Case& c : cases) {
        scr_headless();
        scr_attr(ATTR_GREEN);
        scr_puts(10, 4, c.sjis);
        uint16_t left = static_cast<uint16_t>((c.j2 << 8) | (c.j1 - 0x20));
        EXPECT_EQ(hl_char(10, 4), left) << std::hex << int(c.j1) << int(c.j2);
        EXPECT_EQ(hl_char(11, 4), left | 0x8000) << std::hex << int(c.j1) << int(c.j2);
        EXPECT_EQ(hl_attr(10, 4), 0x81);
        EXPECT_EQ(hl_attr(11, 4), 0x81);
        EXPECT_EQ(hl_char(12, 4), 0x0020);
        EXPECT_EQ(hl_text(10, 4, 2), c.sjis); // and back to Shift-JIS
    }
}

TEST_F(Screen, PutsMixedAndTruncatedLead) {
    scr_puts(1, 2,
             "A\x93\xfa"
             "B\x96"); // a lead byte without its second byte ends the string
    EXPECT_EQ(hl_text(1, 2, 4), "A\x93\xfa"
                                "B");
    EXPECT_EQ(hl_char(5, 2), 0x0020);
}

TEST_F(Screen, PutsRunsPastColumn80IntoTheNextRow) {
    scr_puts(79, 3, "xyz");
    EXPECT_EQ(hl_text(79, 3, 2), "xy");
    EXPECT_EQ(hl_char(1, 4), 'z');
    scr_puts(80, 25, "ab"); // past the last cell: dropped, nothing written outside the screen
    EXPECT_EQ(hl_char(80, 25), 'a');
}

TEST_F(Screen, FillAndPaint) {
    scr_attr(ATTR_RED);
    scr_fill(3, 7, '*', 4);
    EXPECT_EQ(hl_text(2, 7, 6), " **** ");
    EXPECT_EQ(hl_attr(3, 7), 0x41);
    scr_paint(4, 7, ATTR_CYAN_REV, 2);
    EXPECT_EQ(hl_text(3, 7, 4), "****");
    EXPECT_EQ(hl_attr(3, 7), 0x41);
    EXPECT_EQ(hl_attr(4, 7), 0xA5);
    EXPECT_EQ(hl_attr(5, 7), 0xA5);
    EXPECT_EQ(hl_attr(6, 7), 0x41);
}

TEST_F(Screen, StartValuesAndInit) {
    scr_reset();
    EXPECT_EQ(scr_rows(), 24);
    EXPECT_EQ(scr_bottom(), 0);
    scr_puts(1, 10, "q");
    EXPECT_EQ(hl_attr(1, 10), 0xE0); // the start attribute has no display bit
    scr_init(1);
    EXPECT_EQ(scr_rows(), 25);
    EXPECT_EQ(scr_bottom(), 24);
    EXPECT_EQ(hl_char(1, 10), 0x0020);
}

TEST_F(Screen, ClsKeepsRow25) {
    scr_attr(ATTR_CYAN);
    scr_fill(1, 24, 'a', 80);
    scr_fill(1, 25, 'b', 80);
    scr_locate(30, 12);
    scr_cls();
    EXPECT_EQ(hl_row(24), std::string(80, ' '));
    EXPECT_EQ(hl_attr(80, 24), 0xE1);
    EXPECT_EQ(hl_row(25), std::string(80, 'b'));
    EXPECT_EQ(hl_cursor_x(), 1);
    EXPECT_EQ(hl_cursor_y(), 1);
}

TEST_F(Screen, TitleBar) {
    scr_attr(ATTR_CYAN);
    scr_fill(1, 25, 'L', 80);
    scr_fill(1, 13, 'x', 80);
    scr_cursor(1);
    scr_title(" EDIT ");
    std::string row1 = hl_row(1);
    EXPECT_EQ(row1.substr(0, 7), "  EDIT ");
    EXPECT_EQ(row1.substr(11, 9), "zkt V2.60");
    for (int x = 1; x <= 80; ++x)
        EXPECT_EQ(hl_attr(x, 1), 0xE5) << x;
    for (int y = 2; y <= 24; ++y)
        EXPECT_EQ(hl_row(y), std::string(80, ' ')) << y;
    EXPECT_EQ(hl_row(25), std::string(80, 'L'));
    EXPECT_EQ(hl_attr(1, 25), 0xA1);
    EXPECT_EQ(hl_cursor_shown(), 0);
    scr_puts(1, 2, "n");
    EXPECT_EQ(hl_attr(1, 2), 0xE1); // leaves the normal attribute behind
}

TEST_F(Screen, LocateInsertAndDeleteLines) {
    for (int y = 1; y <= 25; ++y)
        scr_fill(1, y, static_cast<uint8_t>('A' + y - 1), 80);
    scr_locate(5, 25); // outside the console window: ignored
    EXPECT_EQ(hl_cursor_y(), 1);
    scr_locate(5, 10);
    EXPECT_EQ(hl_cursor_x(), 5);
    scr_insline();
    EXPECT_EQ(hl_row(10), std::string(80, ' '));
    EXPECT_EQ(hl_char(1, 11), 'J');
    EXPECT_EQ(hl_char(1, 24), 'W'); // X (old row 24) is lost
    EXPECT_EQ(hl_char(1, 25), 'Y'); // row 25 is not part of the window
    scr_delline();
    EXPECT_EQ(hl_char(1, 10), 'J');
    EXPECT_EQ(hl_char(1, 23), 'W');
    EXPECT_EQ(hl_row(24), std::string(80, ' '));
    EXPECT_EQ(hl_char(1, 25), 'Y');
}

TEST_F(Screen, SaveAndRestoreRoundTrip) {
    scr_attr(ATTR_GREEN_REV);
    scr_puts(10, 5, "box\x88\x9f");
    std::vector<uint8_t> buf(6 * 2 * 4);
    ASSERT_NE(scr_save(10, 5, 15, 6, buf.data()), 0);
    // Character word then attribute word, little-endian, row by row.
    EXPECT_EQ(buf[0], 'b');
    EXPECT_EQ(buf[1], 0);
    EXPECT_EQ(buf[2], 0x85);
    EXPECT_EQ(buf[3], 0);
    scr_attr(ATTR_NORMAL);
    scr_fill(1, 5, '.', 80);
    scr_fill(1, 6, '.', 80);
    ASSERT_NE(scr_restore(10, 5, 15, 6, buf.data()), 0);
    EXPECT_EQ(hl_text(9, 5, 8), ".box\x88\x9f .");
    EXPECT_EQ(hl_attr(12, 5), 0x85);
    EXPECT_EQ(hl_text(9, 6, 8), ".      .");
}

TEST_F(Screen, SaveAndRestoreRejectRectanglesOffTheScreen) {
    std::vector<uint8_t> buf(80 * 25 * 4, 0xAA);
    const uint16_t bad[][4] = {{5, 1, 4, 1},   {1, 5, 1, 4}, {0, 1, 5, 1},
                               {70, 1, 81, 1}, {1, 0, 5, 1}, {1, 20, 5, 26}};
    for (const auto& r : bad) {
        EXPECT_EQ(scr_save(r[0], r[1], r[2], r[3], buf.data()), 0);
        EXPECT_EQ(scr_restore(r[0], r[1], r[2], r[3], buf.data()), 0);
    }
    EXPECT_EQ(buf[0], 0xAA);
    EXPECT_EQ(hl_char(1, 1), 0x0020);
    EXPECT_NE(scr_save(1, 1, 80, 25, buf.data()), 0);
    scr_reset(); // 24 rows before the set-up: row 25 is off the screen
    EXPECT_EQ(scr_save(1, 1, 80, 25, buf.data()), 0);
}

TEST_F(Screen, RestoreBlanksOrphanedHalvesAtTheEdges) {
    // Kanji straddling both edges of the rectangle 10..20 when it is saved.
    scr_puts(9, 8, "\x88\x9f");  // cells 9-10: right half inside
    scr_puts(20, 8, "\x88\xa0"); // cells 20-21: left half inside
    std::vector<uint8_t> buf(11 * 4);
    ASSERT_NE(scr_save(10, 8, 20, 8, buf.data()), 0);
    // A window's contents meanwhile replace the screen; the characters outside change too.
    scr_fill(1, 8, '-', 80);
    ASSERT_NE(scr_restore(10, 8, 20, 8, buf.data()), 0);
    EXPECT_EQ(hl_char(10, 8), 0x0020); // right half without its left
    EXPECT_EQ(hl_char(20, 8), 0x0020); // left half without its right
    EXPECT_EQ(hl_char(9, 8), '-');
    EXPECT_EQ(hl_char(21, 8), '-');

    // Outside halves orphaned by what comes back inside.
    scr_headless();
    std::vector<uint8_t> plain(11 * 4);
    scr_fill(10, 9, '=', 11);
    ASSERT_NE(scr_save(10, 9, 20, 9, plain.data()), 0);
    scr_puts(9, 9, "\x88\x9f");
    scr_puts(20, 9, "\x88\xa0");
    ASSERT_NE(scr_restore(10, 9, 20, 9, plain.data()), 0);
    EXPECT_EQ(hl_text(9, 9, 13), " =========== ");

    // A character whose halves both come back, or both stay outside, is kept.
    scr_headless();
    scr_puts(9, 10, "\x88\x9f");
    scr_puts(21, 10, "\x88\xa0");
    scr_puts(12, 10, "\x93\xfa");
    std::vector<uint8_t> whole(11 * 4);
    ASSERT_NE(scr_save(10, 10, 20, 10, whole.data()), 0);
    ASSERT_NE(scr_restore(10, 10, 20, 10, whole.data()), 0);
    EXPECT_EQ(hl_text(9, 10, 15), "\x88\x9f"
                                  " \x93\xfa"
                                  "       \x88\xa0"
                                  " ");
}

TEST_F(Screen, LeadBytes) {
    for (int c = 0; c < 256; ++c) {
        bool lead = (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
        EXPECT_EQ(sjis_lead(static_cast<uint8_t>(c)) != 0, lead) << c;
    }
}

TEST_F(Screen, KeyReadingAndPushBack) {
    hl_keys({KEY_UP, KEY_SPACE});
    EXPECT_EQ(key_peek(), KEY_UP);
    EXPECT_EQ(key_peek(), KEY_UP); // stays waiting
    scr_locate(3, 3);
    EXPECT_EQ(key_unget('x'), 0);
    EXPECT_EQ(key_unget('y'), -1); // slot full: the earlier key stays
    EXPECT_EQ(key_at(20, 9), 'x');
    EXPECT_EQ(hl_cursor_x(), 3); // the pushed-back key does not move the cursor
    EXPECT_EQ(key_at(20, 9), KEY_UP);
    EXPECT_EQ(hl_cursor_x(), 20);
    EXPECT_EQ(hl_cursor_y(), 9);
    EXPECT_EQ(key_get(), KEY_SPACE);
    EXPECT_EQ(key_peek(), 0);
}

// A loop that takes keys and another input: a waiting key comes first, then the other input's turn.
TEST_F(Screen, KeyOrReadyDescriptor) {
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    hl_key('a');
    const uint8_t one = 1;
    ASSERT_EQ(write(p[1], &one, 1), 1);
    EXPECT_EQ(key_at_or_ready(5, 6, p[0]), 'a');
    EXPECT_EQ(key_at_or_ready(5, 6, p[0]), 0);
    EXPECT_EQ(hl_cursor_x(), 5);
    uint8_t b;
    ASSERT_EQ(read(p[0], &b, 1), 1);
    hl_key('b');
    EXPECT_EQ(key_at_or_ready(5, 6, p[0]), 'b');
    EXPECT_EQ(key_at_or_ready(5, 6, -1), KEY_ESC); // no descriptor: key_at, and an empty script reads ESC
    close(p[0]);
    close(p[1]);
}

TEST_F(Screen, ShiftBelongsToTheKeyTaken) {
    hl_key_shift(KEY_UP);
    hl_key(KEY_UP);
    EXPECT_EQ(key_get(), KEY_UP);
    EXPECT_NE(key_shift(), 0);
    EXPECT_EQ(key_get(), KEY_UP);
    EXPECT_EQ(key_shift(), 0);
    EXPECT_EQ(key_grph(), 0);
    hl_grph(1);
    EXPECT_NE(key_grph(), 0);
}

TEST_F(Screen, FlushAndWait) {
    hl_keys({'a', 'b', 'c'});
    key_unget('z');
    key_flush();
    EXPECT_EQ(hl_keys_left(), 0);
    EXPECT_EQ(key_at(1, 1), KEY_ESC); // the slot was emptied too; an empty script reads as ESC
    EXPECT_EQ(hl_starved(), 1);

    hl_keys({'a', 'b'});
    scr_cursor(0);
    key_unget('z');
    // key_wait drops what was typed ahead and waits for a fresh key.
    EXPECT_EQ(key_wait(), KEY_ESC);
    EXPECT_EQ(hl_cursor_shown(), 1);
}
} // namespace
