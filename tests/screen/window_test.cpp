#include <gtest/gtest.h>

#include <string>

#include "dos/heap.h"
#include "screen/platform/headless.h"
#include "screen/screen.h"
#include "screen/help.h"
#include "screen/window.h"

namespace {

const MenuRec main_menu = {"Main Menu", 9, 5, {"P Play", "E Edit", "L Load", "S Save", "Q Quit"}};

class WindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        scr_headless();
        heap_reset(HEAP_DEFAULT_CAPACITY);
        // A background that differs in every cell, so a restore that misses a cell shows.
        for (uint16_t y = 1; y <= 25; ++y) {
            scr_attr(uint8_t(y * 8 & 0xFE));
            for (uint16_t x = 1; x <= 80; ++x)
                scr_fill(x, y, uint8_t('0' + (x + y) % 40), 1);
        }
        scr_attr(ATTR_NORMAL);
        before = screen();
    }
    static std::string screen() {
        std::string s;
        for (int y = 1; y <= 25; ++y) {
            for (int x = 1; x <= 80; ++x) {
                s += char(hl_char(x, y));
                s += char(hl_attr(x, y));
            }
        }
        return s;
    }
    std::string before;
};

TEST_F(WindowTest, BoxFrameInsideAndTitle) {
    WinRec rec;
    win_open(&rec, "Ttl", 3, 4, 5, 2);
    EXPECT_EQ(1, rec.saved);
    EXPECT_EQ(3, rec.left);
    EXPECT_EQ(4, rec.top);
    EXPECT_EQ(9, rec.right);
    EXPECT_EQ(7, rec.bottom);
    EXPECT_EQ("Ttl", hl_text(4, 4, 3));
    for (int x = 3; x <= 9; ++x) {
        for (int y = 4; y <= 7; ++y) {
            bool edge = x == 3 || x == 9 || y == 4 || y == 7;
            EXPECT_EQ(edge ? 0x85 : 0x81, hl_attr(x, y)) << x << "," << y;
        }
    }
    EXPECT_EQ("     ", hl_text(4, 5, 5));
    // Relative writers address the inside from (1, 1).
    win_puts(rec, 1, 1, "ab");
    win_hex(rec, 1, 2, 0x1F, 4);
    win_udec(rec, 4, 1, 42, 2);
    win_paint(rec, 1, 1, ATTR_REVERSE, 2);
    EXPECT_EQ("ab 42", hl_text(4, 5, 5));
    EXPECT_EQ("001F", hl_text(4, 6, 4));
    EXPECT_EQ(0xE5, hl_attr(4, 5));
    win_close(rec);
    EXPECT_EQ(before, screen());
}

TEST_F(WindowTest, BoxOnTheRightEdgeRestores) {
    WinRec rec;
    win_open(&rec, "Edge", 65, 10, 14, 3);
    EXPECT_EQ(80, rec.right);
    EXPECT_EQ(0x85, hl_attr(80, 10));
    win_close(rec);
    EXPECT_EQ(before, screen());
}

TEST_F(WindowTest, NestedWindowsRestoreInOrder) {
    WinRec outer, inner;
    win_open(&outer, "A", 2, 2, 20, 10);
    std::string with_outer = screen();
    win_open(&inner, "B", 5, 5, 10, 3);
    win_close(inner);
    EXPECT_EQ(with_outer, screen());
    win_close(outer);
    EXPECT_EQ(before, screen());
}

TEST_F(WindowTest, NoMemoryDrawsNothingAndCloseDoesNothing) {
    heap_fail_next();
    WinRec rec;
    win_open(&rec, "T", 3, 4, 5, 2);
    EXPECT_EQ(0, rec.saved);
    EXPECT_EQ(nullptr, rec.buf);
    EXPECT_EQ(9, rec.right);
    EXPECT_EQ(before, screen());
    win_close(rec);
    EXPECT_EQ(before, screen());
}

TEST_F(WindowTest, SaveBufferIsReturnedToTheHeap) {
    uint32_t free_before = heap_coreleft();
    WinRec rec;
    win_open(&rec, "T", 3, 4, 5, 2);
    EXPECT_EQ(free_before - 8u * 4 * 4, heap_coreleft());
    win_close(rec);
    EXPECT_EQ(free_before, heap_coreleft());
}

TEST_F(WindowTest, MainMenuLayoutAndHotKeys) {
    struct Case {
        std::initializer_list<uint16_t> keys;
        int16_t want;
    } cases[] = {
        {{'e'}, 1},
        {{'E'}, 1},
        {{'q'}, 4},
        {{KEY_ESC}, -1},
        {{KEY_RETURN}, 0},
        {{KEY_UP, KEY_RETURN}, 4},
        {{KEY_UP, KEY_DOWN, KEY_RETURN}, 0},
        {{KEY_DOWN, KEY_SPACE, KEY_RETURN}, 2},
        {{'x', KEY_F4, KEY_INS, KEY_DOWN, KEY_RETURN}, 1}, // F4's low byte is 'e': no hot key
    };
    for (const Case& c : cases) {
        hl_keys(c.keys);
        EXPECT_EQ(c.want, menu_select(1, 2, main_menu));
        EXPECT_EQ(0, hl_keys_left());
        EXPECT_EQ(before, screen());
    }
}

TEST_F(WindowTest, MenuWithoutMemoryStillWorksAndShowsWhereItsItemsStand) {
    // Without a save buffer nothing is framed or restored, so the items stay where the menu wrote them.
    heap_fail_next();
    key_unget('P'); // the menu empties the push-back slot first
    hl_keys({KEY_DOWN, KEY_RETURN});
    EXPECT_EQ(1, menu_select(1, 2, main_menu));
    const char* items[] = {"P Play", "E Edit", "L Load", "S Save", "Q Quit"};
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(items[k], hl_text(2, 3 + k, 6));
    // The bar ran over the 9 inside cells of the rows it visited and no further.
    EXPECT_EQ(0xE1, hl_attr(10, 3));
    EXPECT_EQ(0xE1, hl_attr(10, 4));
    EXPECT_EQ(before[(2 * 80 + 10) * 2 + 1], char(hl_attr(11, 3)));
    EXPECT_EQ(0, hl_keys_left());
}

TEST_F(WindowTest, MainMenuSavesColumns1To12Rows2To8) {
    // Cell 12 holds a left half whose right half was written over: a restore that ends at column 12
    // must blank it. The rows where that happens are the rows the menu saved under its box (columns
    // 1-11) and the column right of it.
    for (uint16_t y = 1; y <= 9; ++y) {
        scr_puts(12, y, "\x82\xa0");
        scr_puts(13, y, "\x82\xa2");
    }
    hl_key(KEY_ESC);
    EXPECT_EQ(-1, menu_select(1, 2, main_menu));
    for (int y = 1; y <= 9; ++y) {
        bool saved = y >= 2 && y <= 8;
        EXPECT_EQ(saved ? 0x20 : 0x2204, hl_char(12, y)) << "row " << y;
    }
}

TEST_F(WindowTest, MenuWithoutItemsIsCancelled) {
    MenuRec empty = {"None", 5, 0, {}};
    EXPECT_EQ(-1, menu_select(1, 2, empty));
    EXPECT_EQ(before, screen());
}

TEST_F(WindowTest, MessageBoxAndItsRestore) {
    WinRec rec;
    msg_open(&rec, "Now data converting!");
    EXPECT_EQ(1, rec.left);
    EXPECT_EQ(22, rec.right);
    EXPECT_EQ(6, rec.bottom);
    EXPECT_EQ("Message", hl_text(2, 4, 7));
    EXPECT_EQ("Now data converting!", hl_text(2, 5, 20));
    EXPECT_EQ(0xE1, hl_attr(2, 5));
    EXPECT_EQ(0x85, hl_attr(22, 5));
    // Column 23 is saved too: draw over it while the box stands.
    scr_fill(23, 5, '#', 1);
    win_close(rec);
    EXPECT_EQ(before, screen());
}

TEST_F(WindowTest, InputBoxReturnsInitOnEsc) {
    const char* init = "abc";
    hl_keys({'x', KEY_ESC});
    EXPECT_EQ(init, inp_box(10, 10, "Name", 8, 8, init));
    EXPECT_EQ(before, screen());
    hl_keys({'x', KEY_RETURN});
    EXPECT_STREQ("xabc", inp_box(10, 10, "Name", 8, 8, init));
}

TEST_F(WindowTest, YesNoQuestionTakesOnlyYAndPutsTheRowBack) {
    const std::pair<uint16_t, int16_t> answers[] = {
        {'Y', 1}, {'y', 1}, {'n', 0}, {KEY_ESC, 0}, {KEY_RETURN, 0}};
    for (const auto& [key, yes] : answers) {
        hl_key(key);
        EXPECT_EQ(yes, msg_yes_no(2, "Song not saved. Quit anyway? (Y/N)")) << key;
        EXPECT_EQ(before, screen()) << key;
    }
    EXPECT_EQ(0, hl_keys_left());
    EXPECT_EQ(0, hl_starved());
}

} // namespace

// The help screen: its pages over the screen, which comes back cell for cell, the cursor too.
TEST_F(WindowTest, HelpOverTheScreenGivesItBackCellForCell) {
    struct Case {
        uint16_t screen;
        const char* title;
        bool pages; // more than one page
    } cases[] = {
        {HELP_EVENTS, "HELP: EVENT EDITOR", true},   {HELP_MAIN, "HELP: MAIN MENU", false},
        {HELP_TRACKS, "HELP: TRACK LIST", false},    {HELP_SYSEX, "HELP: SYSEX EDITOR", false},
        {HELP_FILES, "HELP: FILE SELECTOR", false},  {HELP_PLAY, "HELP: PLAY SCREEN", false},
    };
    for (const Case& c : cases) {
        for (int cursor = 0; cursor <= 1; ++cursor) {
            scr_cursor(cursor);
            hl_watch_row(2); // the box's title
            hl_keys({KEY_SPACE, 'x', 'y'}); // SPACE turns a page where there is one, else closes
            help_show(c.screen);
            ASSERT_FALSE(hl_watched().empty());
            EXPECT_NE(hl_watched()[0].find(c.title), std::string::npos) << c.title;
            EXPECT_EQ(screen(), before) << c.title;
            EXPECT_EQ(hl_cursor_shown(), cursor) << c.title;
            EXPECT_EQ(hl_keys_left(), c.pages ? 1 : 2) << c.title;
            key_flush();
        }
    }
}

TEST_F(WindowTest, HelpTurnsToItsSecondPage) {
    hl_watch_row(3);
    hl_keys({KEY_SPACE, 'x'});
    help_show(HELP_EVENTS);
    ASSERT_EQ(hl_watched().size(), 2u);
    EXPECT_NE(hl_watched()[0].find("one event up or down"), std::string::npos) << hl_watched()[0];
    EXPECT_NE(hl_watched()[1].find("play this track from this measure"), std::string::npos) << hl_watched()[1];
    EXPECT_EQ(screen(), before);
}

TEST_F(WindowTest, AMenuShowsItsHelpAndGoesOn) {
    static int asked = 0;
    asked = 0;
    hl_keys({KEY_HELP, KEY_DOWN, KEY_RETURN});
    EXPECT_EQ(menu_select_help(1, 2, main_menu, [] { ++asked; }), 1);
    EXPECT_EQ(asked, 1);
    hl_keys({KEY_HELP, KEY_RETURN});
    EXPECT_EQ(menu_select(1, 2, main_menu), 0); // without a help the key does nothing
}
