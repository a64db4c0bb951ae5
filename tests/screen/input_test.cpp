/*
 * Drives the text and number entry fields with scripted keys on a headless screen, then checks the
 * value returned and what is left in the cells, the cursor and the key queue. Keys are queued
 * before a field is opened, because the call itself reads them until one ends the entry; a key
 * given to key_unget is read ahead of the queue. Where a test finds the queue empty afterwards,
 * the entry did not end before the last scripted key.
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
    // Runs once per TEST_F, not once per table row, so the loops over cases call scr_headless
    // again themselves.
    void SetUp() override { scr_headless(); }
};

// A field as wide as its text, which therefore never scrolls.
const char* text_field(uint16_t x, uint16_t y, uint16_t len, const char* init) {
    return inp_text_wide(x, y, len, len, init, false);
}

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
    // The cursor starts on the first character and typing inserts there: X before ABCDE makes six
    // bytes, so E falls off a field of five. Cursor offsets count cells, so RIGHT over the kana
    // adds 2: in A, kana, B two RIGHTs reach offset 3 and BS returns to 1. With x typed before a
    // and a pair in three bytes, a plain cut would leave the lead byte 82h alone, so both bytes go
    // and xa remains.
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
        {"a character that does not fit whole is not typed: a key takes the message away", 3, "ab",
         {KEY_RIGHT, KEY_RIGHT, 0x82, 0xde, KEY_SPACE, 'c'}, "abc", 3},
        {"nor is a byte past the field's end", 2, "ab", {KEY_RIGHT, KEY_RIGHT, 'c', KEY_SPACE}, "ab", 2},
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
        const char* got = text_field(10, 5, c.len, c.init.c_str());
        // Must stop the test here, since building a std::string from a null pointer is undefined.
        ASSERT_NE(nullptr, got) << c.what;
        EXPECT_EQ(c.want, std::string(got)) << c.what;
        EXPECT_EQ(10 + c.cursor, hl_cursor_x()) << c.what;
        EXPECT_EQ(0, hl_keys_left()) << c.what;
    }
}

TEST_F(InputTest, TextThatIsFullSaysSoOnRow2) {
    // The watch records row 2 once per key read, so an index into hl_watched is the index of the
    // key about to be taken.
    hl_watch_row(2);
    hl_type("abcd\x82\xdex"); // the x only takes the message away
    hl_key(KEY_RETURN);
    EXPECT_STREQ("abcd", text_field(10, 5, 5, nullptr));
    // Eight reads: a, b, c, d, 82h, DEh, x and RETURN. The pair would make six bytes in a field of
    // five, so the message is up when x, index 6, is read.
    ASSERT_EQ(8u, hl_watched().size());
    EXPECT_EQ("The text holds 5 bytes", hl_watched()[6].substr(0, 22));
}

TEST_F(InputTest, TextShowsOnlyItsFieldAndDoubleByteAsJis) {
    hl_key(KEY_RETURN);
    // The literal is split because B to F are hex digits and would be taken into the \xa0 escape.
    // Two bytes of kana and BCD fill the five bytes; EFG is cut.
    text_field(10, 5, 5,
             "\x82\xa0"
             "BCDEFG");
    EXPECT_EQ("\x82\xa0"
              "BCD ",
              hl_text(10, 5, 6));
    // JIS 2422h: left cell (04h, 22h), right cell (04h, A2h).
    EXPECT_EQ(0x2204, hl_char(10, 5));
    EXPECT_EQ(0xA204, hl_char(11, 5));
    // Column 15 is the first cell after the field (10 to 14), so the cut text must not spill into
    // it.
    EXPECT_EQ(0x20, hl_char(15, 5));
}

TEST_F(InputTest, TextEscReturnsInitAndOverlongFieldIsRefused) {
    hl_keys({'a', KEY_ESC});
    EXPECT_EQ(nullptr, text_field(1, 2, 10, nullptr));
    const char* init = "keep";
    hl_keys({'a', KEY_ESC});
    // Both sides are const char*, so this compares addresses: ESC has to hand back the caller's
    // own pointer, not a copy of the text.
    EXPECT_EQ(init, text_field(1, 2, 10, init));
    hl_key(KEY_RETURN);
    EXPECT_EQ(init, inp_text_wide(1, 10, 80, INP_TEXT_WIDE_LEN_MAX + 1, init, false));
    // The RETURN is still queued, so the refusal came before any key was read; the blank row below
    // shows it also came before any drawing.
    EXPECT_EQ(1, hl_keys_left());
    EXPECT_EQ(std::string(80, ' '), hl_row(10));
}

TEST_F(InputTest, TextHonoursPushedBackKey) {
    key_unget('Z');
    hl_key(KEY_RETURN);
    EXPECT_STREQ("Z", text_field(1, 2, 10, nullptr));
}

// Unlike TextCase, keys includes the key that ends the entry. end_key is what inp_num returns, and
// want is the value it leaves through the pointer.
struct NumCase {
    const char* what;
    uint16_t min, max, w, value;
    std::vector<uint16_t> keys;
    uint16_t end_key, want;
    const char* message; // row 2 after the first key of keys that followed a range message, or null
};

TEST_F(InputTest, NumberEditing) {
    // The first digit replaces the shown value and later ones append, so 120 then 5, 4 gives 54.
    // After BS or DEL a digit appends instead: 123 becomes 12, then 1, then 14. The limit on
    // digits comes from max: 272 has three, so the 9 after 128 is dropped. 70000 would wrap to
    // 4464 in 16 bits and pass as in range, so the check needs a wider type.
    const NumCase cases[] = {
        {"the first digit replaces the value shown", 1, 16, 2, 1, {'8', KEY_RETURN}, KEY_RETURN, 8, nullptr},
        {"later digits append", 0, 999, 3, 120, {'5', '4', KEY_RETURN}, KEY_RETURN, 54, nullptr},
        {"no more digits than the largest value has", 1, 272, 3, 12, {'1', '2', '8', '9', KEY_RETURN}, KEY_RETURN,
         128, nullptr},
        {"out of range: the range is said, the field stays open and starts anew",
         1, 200, 3, 120, {'5', '5', '5', KEY_RETURN, 'x', '9', KEY_RETURN}, KEY_RETURN, 9, "Count 1-200"},
        {"a digit that clears the message is typed", 1, 16, 2, 3, {'2', '0', KEY_DOWN, '7', KEY_DOWN}, KEY_DOWN, 7,
         "Count 1-16"},
        {"BS after the message takes a digit off what was typed", 1, 16, 2, 3,
         {'2', '0', KEY_RETURN, KEY_BS, KEY_RETURN}, KEY_RETURN, 2, "Count 1-16"},
        {"ESC after the message keeps the value", 1, 16, 2, 3, {'0', KEY_UP, KEY_ESC}, KEY_ESC, 3, "Count 1-16"},
        {"ROLL UP stops at max", 1, 16, 2, 16, {KEY_ROLLUP, KEY_UP}, KEY_UP, 16, nullptr},
        {"ROLL DOWN stops at min", 1, 16, 2, 2, {KEY_ROLLDOWN, KEY_ROLLDOWN, KEY_RETURN}, KEY_RETURN, 1, nullptr},
        {"BS drops the last digit of the value shown", 0, 999, 3, 123, {KEY_BS, KEY_RETURN}, KEY_RETURN, 12, nullptr},
        {"DEL too", 0, 999, 3, 123, {KEY_DEL, KEY_DEL, '4', KEY_RETURN}, KEY_RETURN, 14, nullptr},
        {"ESC restores the value", 0, 999, 3, 123, {'9', '9', KEY_ESC}, KEY_ESC, 123, nullptr},
        {"other keys are ignored", 0, 999, 3, 7, {'x', KEY_LEFT, KEY_RETURN}, KEY_RETURN, 7, nullptr},
        {"five digits never wrap into the range", 0, 65535, 5, 0, {'7', '0', '0', '0', '0', KEY_RETURN, KEY_ESC},
         KEY_ESC, 0, "Count 0-65535"},
    };
    for (const NumCase& c : cases) {
        scr_headless();
        for (uint16_t k : c.keys)
            hl_key(k);
        uint16_t v = c.value;
        EXPECT_EQ(c.end_key, inp_num(20, 3, c.min, c.max, c.w, &v, "Count")) << c.what;
        EXPECT_EQ(c.want, v) << c.what;
        EXPECT_EQ(0, hl_keys_left()) << c.what;
    }
}

TEST_F(InputTest, RangeMessageHoldsRow2UntilAKeyAndPutsItBack) {
    scr_attr(ATTR_GREEN_REV);
    scr_puts(1, 2, "status line");
    hl_watch_row(2);
    hl_keys({'0', KEY_RETURN, 'x', '5', KEY_RETURN});
    uint16_t v = 3;
    inp_num(20, 3, 1, 16, 2, &v, "MIDI channel");
    EXPECT_EQ(5, v);
    // One entry per key read. The 0 is below the minimum, so RETURN (index 1) is read over the old
    // status line and x (index 2) over the message.
    ASSERT_EQ(5u, hl_watched().size());
    EXPECT_EQ("status line", hl_watched()[1].substr(0, 11));
    EXPECT_EQ("MIDI channel 1-16  ", hl_watched()[2].substr(0, 19)); // read as the message shows
    EXPECT_EQ("status line", hl_text(1, 2, 11));
    // The added 1 is the display bit that shown cells carry besides the colour.
    EXPECT_EQ(ATTR_GREEN_REV + 1, hl_attr(20, 3)); // the field keeps its own attribute
}

TEST_F(InputTest, NumberShowsRightAlignedWithCursorOnLastDigit) {
    hl_keys({'4', KEY_RETURN});
    uint16_t v = 0;
    inp_num(20, 3, 0, 999, 3, &v, "Count");
    EXPECT_EQ("  4", hl_text(20, 3, 3));
    // Three cells from column 20 end at 22, where the last digit stands.
    EXPECT_EQ(22, hl_cursor_x());
}

TEST_F(InputTest, QuickFieldsPushBackTheEndingKey) {
    key_unget('7');
    hl_key(KEY_RETURN);
    EXPECT_EQ(7, inp_quick(5, 5, 1, 16, 3, 2, "MIDI channel"));
    // The script is used up and would read as ESC, so getting RETURN proves it came from the
    // push-back slot.
    EXPECT_EQ(KEY_RETURN, key_at(1, 1));

    scr_headless();
    key_unget(KEY_ROLLUP);
    EXPECT_EQ(16, inp_quick(5, 5, 1, 16, 16, 2, "MIDI channel"));
    // key_unget gives 0 only when its single slot is free. This call fills the slot, so the next
    // part needs the new set-up before it can push back its own key.
    EXPECT_EQ(0, key_unget(KEY_ESC)); // nothing was pushed back

    scr_headless();
    key_unget(KEY_ROLLDOWN);
    EXPECT_EQ(2, inp_quick(5, 5, 1, 16, 3, 2, "MIDI channel"));
}

struct QuickCase {
    const char* what;
    uint32_t min, max, current;
    uint16_t w;
    std::vector<uint16_t> keys; // the first is pushed back, as the editor does
    uint32_t want;
    uint16_t pushed;     // key left for the caller, 0 for none
    // May be longer than w, because the entry widens as digits are typed: seven digits overrun a
    // width of 6, and after two BS the cells read 12345 right-aligned in six, with the seventh
    // blank again.
    std::string shown;   // the field's cells from x when the entry ended
};

TEST_F(InputTest, QuickFieldsTypeWhatIsTyped) {
    const QuickCase cases[] = {
        {"a gate typed longer than it shows", 1, 0x0FFFFFFF, 960, 4, {'1', '3', '4', '4', '0', KEY_RETURN},
         13440, KEY_RETURN, "13440"},
        {"nine digits at most", 0, 0x0FFFFFFF, 0, 6, {'1', '2', '3', '4', '5', '6', '7', '8', '9', '1', KEY_RIGHT},
         123456789, KEY_RIGHT, "123456789"},
        {"BS takes the last digit off", 0, 0x0FFFFFFF, 5, 6, {'1', '2', '3', '4', '5', '6', '7', KEY_BS, KEY_BS,
         KEY_RETURN}, 12345, KEY_RETURN, " 12345   "},
        {"out of range, then ESC gives the entry up", 1, 16, 3, 2, {'2', '0', KEY_UP, KEY_ESC}, 3, 0, "20"},
        {"out of range, then a digit starts anew", 1, 16, 3, 2, {'2', '0', KEY_UP, '9', KEY_UP}, 9, KEY_UP, " 9"},
        {"out of range, then a key that only clears the message", 1, 16, 3, 2,
         {'2', '0', KEY_RETURN, KEY_LEFT, KEY_BS, KEY_RETURN}, 2, KEY_RETURN, " 2"},
    };
    for (const QuickCase& c : cases) {
        scr_headless();
        key_unget(c.keys[0]);
        for (size_t i = 1; i < c.keys.size(); ++i)
            hl_key(c.keys[i]);
        EXPECT_EQ(c.want, inp_lquick(5, 5, c.min, c.max, c.current, c.w, "Value")) << c.what;
        EXPECT_EQ(c.shown, hl_text(5, 5, static_cast<int>(c.shown.size()))) << c.what;
        // Checked before key_at below, so that a key found there can only be the pushed-back one.
        EXPECT_EQ(0, hl_keys_left()) << c.what;
        if (c.pushed != 0) {
            EXPECT_EQ(c.pushed, key_at(1, 1)) << c.what;
        } else {
            EXPECT_EQ(0, key_unget(KEY_ESC)) << c.what;
        }
    }
}

// A field narrower than its text scrolls with the cursor: 300 bytes typed come back whole, the field
// shows the cells around the cursor, and a double-byte character is never shown cut in half.
TEST_F(InputTest, WideTextScrollsAndNeverCutsACharacter) {
    const std::string aa = "\x82\xa0"; // Shift-JIS hiragana A
    std::string typed;
    // Every third character is a pair: 34 pairs and 66 single bytes make 134 bytes, and 166 z
    // bring it to 300.
    for (int i = 0; i < 100; ++i)
        typed += i % 3 == 0 ? aa : std::string(1, char('a' + i % 26));
    while (typed.size() < 300)
        typed += 'z';
    hl_type(typed.c_str());
    hl_key(KEY_RETURN);
    const char* got = inp_text_wide(10, 5, 9, INP_TEXT_WIDE_MAX, nullptr, false);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(std::string(got), typed);
    EXPECT_EQ(hl_text(10, 5, 9), std::string(9, 'z'));
    EXPECT_EQ(hl_cursor_x(), 19); // just after the field, at the end of the text

    // The cursor moved right step by step: every view starts and ends on whole characters.
    const int chars = 100 + int(typed.size()) - int(typed.find_last_not_of('z')) - 1; // RIGHT past them adds blanks
    // There are 100 + 166 = 266 characters, so the largest k, 265, stays inside the text and no
    // RIGHT appends a blank that would change the result.
    for (int k = 1; k <= chars; k += 3) {
        for (int i = 0; i < k; ++i)
            hl_key(KEY_RIGHT);
        hl_key(KEY_RETURN);
        got = inp_text_wide(10, 5, 9, INP_TEXT_WIDE_MAX, typed.c_str(), false);
        EXPECT_EQ(std::string(got), typed);
        // A question mark in the text read back is taken as the sign of half a character; typed
        // itself holds none.
        EXPECT_EQ(hl_text(10, 5, 9).find('?'), std::string::npos) << k;
    }
    EXPECT_EQ(inp_text_wide(10, 5, 1, 20, "x", false), std::string("x")); // a field of one cell is refused
}

} // namespace
