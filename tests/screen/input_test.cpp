/*
 * Drives the text and number input fields with queued keys and checks the value, the cursor and
 * the cells left on the screen. A field reads keys until one ends it, so a case has to supply that
 * key, and the count of keys left shows that nothing behind it was read. inp_text hands back a
 * string, inp_num changes the caller's value and returns the ending key, and the quick fields
 * return the number and push an ending key such as RETURN back for the next read.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "screen/input.h"
#include "screen/platform/headless.h"
#include "screen/screen.h"

namespace {

class InputTest : public ::testing::Test {
  protected:
    void SetUp() override { scr_headless(); }
};

struct TextCase {
    const char* what;
    uint16_t len;
    std::string init;
    std::vector<uint16_t> keys; // RETURN is added at the end
    std::string want;
    int cursor; // cursor column offset when RETURN was read
};

TEST_F(InputTest, TextEditing) {
    const std::string aa = "\x82\xa0"; // Shift-JIS hiragana A
    // Lengths count bytes, and a double-byte character is kept or dropped whole. With "ab" in a
    // field of 3, a lead byte would need two bytes where one is left, so it goes and the 'c' after
    // it fits.
    const TextCase cases[] = {
        {"long init cut to the field", 5, "ABCDEFG", {}, "ABCDE", 0},
        {"full field drops its last byte", 5, "ABCDE", {'X'}, "XABCD", 1},
        {"BS at the start does nothing", 5, "AB", {KEY_BS}, "AB", 0},
        {"BS after a double-byte character removes both bytes",
         10,
         "A" + aa + "B",
         {KEY_RIGHT, KEY_RIGHT, KEY_BS},
         "AB",
         1},
        {"RIGHT at the end appends a blank",
         10,
         "abc",
         {KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, KEY_RIGHT},
         "abc ",
         4},
        {"RIGHT at the field's end does nothing", 2, "ab", {KEY_RIGHT, KEY_RIGHT, KEY_RIGHT}, "ab", 2},
        {"LEFT steps over a double-byte character",
         10,
         aa + "B",
         {KEY_RIGHT, KEY_LEFT, 'x'},
         "x" + aa + "B",
         1},
        {"DEL removes the character at the cursor", 10, aa + "B", {KEY_DEL}, "B", 0},
        {"typed Shift-JIS pair is inserted whole", 10, "ab", {KEY_RIGHT, 0x82, 0xa0}, "a" + aa + "b", 3},
        {"a lead byte that no longer fits is dropped", 3, "ab", {KEY_RIGHT, KEY_RIGHT, 0x82, 'c'}, "abc", 3},
        {"a pair pushed into the last byte falls off whole", 3, "a" + aa, {'x'}, "xa", 1},
        {"keys without a character never type",
         10,
         "",
         {KEY_F1, KEY_INS, KEY_SHIFT_F1, KEY_UP, KEY_ROLLUP, 0x07},
         "",
         0},
        {"half-width katakana is typed", 10, "", {0xb1}, "\xb1", 1},
    };
    for (const TextCase& c : cases) {
        scr_headless();
        for (uint16_t k : c.keys)
            hl_key(k);
        hl_key(KEY_RETURN);
        const char* got = inp_text(10, 5, c.len, c.init.c_str());
        // A null result must stop the test here, since the next check builds a std::string from
        // the pointer.
        ASSERT_NE(nullptr, got) << c.what;
        EXPECT_EQ(c.want, std::string(got)) << c.what;
        EXPECT_EQ(10 + c.cursor, hl_cursor_x()) << c.what;
        EXPECT_EQ(0, hl_keys_left()) << c.what;
    }
}

TEST_F(InputTest, TextShowsOnlyItsFieldAndDoubleByteAsJis) {
    hl_key(KEY_RETURN);
    // The literal is split because a hex escape takes in every hex digit behind it, and B to F
    // would count as such. The field keeps 5 bytes, the double-byte character and "BCD", so column
    // 15 stays blank.
    inp_text(10, 5, 5,
             "\x82\xa0"
             "BCDEFG");
    EXPECT_EQ("\x82\xa0"
              "BCD ",
              hl_text(10, 5, 6));
    // JIS 2422h: left cell (04h, 22h), right cell (04h, A2h).
    EXPECT_EQ(0x2204, hl_char(10, 5));
    EXPECT_EQ(0xA204, hl_char(11, 5));
    EXPECT_EQ(0x20, hl_char(15, 5));
}

TEST_F(InputTest, TextEscReturnsInitAndOverlongFieldIsRefused) {
    hl_keys({'a', KEY_ESC});
    EXPECT_EQ(nullptr, inp_text(1, 2, 10, nullptr));
    const char* init = "keep";
    hl_keys({'a', KEY_ESC});
    // This compares pointers, not text: on ESC the caller gets its own init back, null included.
    EXPECT_EQ(init, inp_text(1, 2, 10, init));
    hl_key(KEY_RETURN);
    EXPECT_EQ(init, inp_text(1, 10, 81, init));
    // The width of 81 is turned down before a key is read, so RETURN is still queued and row 10
    // untouched.
    EXPECT_EQ(1, hl_keys_left());
    EXPECT_EQ(std::string(80, ' '), hl_row(10));
}

TEST_F(InputTest, TextHonoursPushedBackKey) {
    key_unget('Z');
    hl_key(KEY_RETURN);
    EXPECT_STREQ("Z", inp_text(1, 2, 10, nullptr));
}

struct NumCase {
    const char* what;
    uint16_t min, max, w, value;
    std::vector<uint16_t> keys;
    uint16_t end_key, want;
};

TEST_F(InputTest, NumberEditing) {
    // A digit is added on the right and the value cut to w digits: 120 and '5' give 1205, then
    // 205. Against a maximum of 200, RETURN restores 120 and the field stays open. 70000 in 16
    // bits would be 4464, inside the range, so it must be checked before it is narrowed.
    const NumCase cases[] = {
        {"typed digit shifts the top digit out", 0, 999, 3, 120, {'5', KEY_RETURN}, KEY_RETURN, 205},
        {"out of range reverts and editing goes on",
         1,
         200,
         3,
         120,
         {'5', KEY_RETURN, KEY_DOWN},
         KEY_DOWN,
         120},
        {"ROLL UP stops at max", 1, 16, 2, 16, {KEY_ROLLUP, KEY_UP}, KEY_UP, 16},
        {"ROLL DOWN stops at min", 1, 16, 2, 2, {KEY_ROLLDOWN, KEY_ROLLDOWN, KEY_RETURN}, KEY_RETURN, 1},
        {"DEL drops the last digit", 0, 999, 3, 123, {KEY_DEL, KEY_RETURN}, KEY_RETURN, 12},
        {"ESC restores the value", 0, 999, 3, 123, {'9', '9', KEY_ESC}, KEY_ESC, 123},
        {"other keys are ignored", 0, 999, 3, 7, {'x', KEY_LEFT, KEY_RETURN}, KEY_RETURN, 7},
        {"five digits never wrap into the range",
         0,
         65535,
         5,
         0,
         {'7', '0', '0', '0', '0', KEY_RETURN, KEY_RETURN},
         KEY_RETURN,
         0},
    };
    for (const NumCase& c : cases) {
        scr_headless();
        for (uint16_t k : c.keys)
            hl_key(k);
        uint16_t v = c.value;
        EXPECT_EQ(c.end_key, inp_num(20, 3, c.min, c.max, c.w, &v)) << c.what;
        EXPECT_EQ(c.want, v) << c.what;
        EXPECT_EQ(0, hl_keys_left()) << c.what;
    }
}

TEST_F(InputTest, NumberShowsRightAlignedWithCursorOnLastDigit) {
    hl_keys({'4', KEY_RETURN});
    uint16_t v = 0;
    inp_num(20, 3, 0, 999, 3, &v);
    EXPECT_EQ("  4", hl_text(20, 3, 3));
    EXPECT_EQ(22, hl_cursor_x());
}

TEST_F(InputTest, QuickFieldsPushBackTheEndingKey) {
    key_unget('7');
    // The digit that opened the field is pushed back first, so the field reads it as its own first
    // key.
    hl_key(KEY_RETURN);
    EXPECT_EQ(7, inp_quick(5, 5, 1, 16, 3, 2));
    EXPECT_EQ(KEY_RETURN, key_at(1, 1));

    scr_headless();
    key_unget(KEY_ROLLUP);
    EXPECT_EQ(16, inp_quick(5, 5, 1, 16, 16, 2));
    // A pushed-back key would still hold the place, so this 0 shows that a ROLL key ends the field
    // by itself, here already at the maximum.
    EXPECT_EQ(0, key_unget(KEY_ESC)); // nothing was pushed back

    scr_headless();
    key_unget(KEY_ROLLDOWN);
    EXPECT_EQ(2, inp_quick(5, 5, 1, 16, 3, 2));

    scr_headless();
    key_unget('2');
    hl_keys({'0', KEY_UP});
    EXPECT_EQ(3, inp_quick(5, 5, 1, 16, 3, 2)); // 20 is out of range
    EXPECT_EQ(KEY_UP, key_at(1, 1));

    scr_headless();
    key_unget('1');
    hl_keys({'2', '3', '4', '5', '6', '7', KEY_DEL, KEY_RETURN});
    // 123456, then 7 pushes the 1 out, then DEL drops the 7.
    EXPECT_EQ(23456u, inp_lquick(5, 5, 0, 999999, 10, 6));
    EXPECT_EQ(" 23456", hl_text(5, 5, 6));
}

} // namespace
