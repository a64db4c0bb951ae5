// Bytes a terminal sends, through curses and the key decoder, to key values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "curses_pipe.h"
#include "screen/platform/kbd.h"
#include "screen/platform/keydec.h"
#include "screen/screen.h"

namespace {
// One row of a table: the bytes go in at once, and the values must come out in this order and
// number. An empty list means that the bytes are read and dropped without a key.
struct Typed {
    const char* name;
    std::string bytes;
    std::vector<uint16_t> values;
    int shift; // SHIFT state of the first key value
};

// These rows run on each terminal type listed below. A double-byte character arrives as two key
// values, lead byte first: U+3042 gives 82h, then A0h. Enter and Ctrl+J stay apart only while
// curses does not turn CR into LF.
const Typed typed_cases[] = {
    {"letter", "a", {0x0061}, 0},
    {"Enter", "\r", {KEY_RETURN}, 0},
    {"Ctrl+J differs from Enter", "\n", {0x000A}, 0},
    {"Backspace 7Fh", "\x7f", {KEY_BS}, 0},
    {"Backspace 08h", "\x08", {KEY_BS}, 0},
    {"Tab", "\t", {0x0009}, 0},
    {"Ctrl+A", "\x01", {0x0001}, 0},
    {"Ctrl+Z", "\x1a", {0x001A}, 0},
    {"backslash is the yen key", "\\", {0x005C}, 0},
    {"space", " ", {KEY_SPACE}, 0},
    {"Esc alone", "\x1b", {KEY_ESC}, 0},
    {"Up, normal mode", "\x1b[A", {KEY_UP}, 0},
    {"Up, application mode", "\x1bOA", {KEY_UP}, 0},
    {"Left", "\x1b[D", {KEY_LEFT}, 0},
    {"Right", "\x1b[C", {KEY_RIGHT}, 0},
    {"Down", "\x1bOB", {KEY_DOWN}, 0},
    {"Shift+Up", "\x1b[1;2A", {KEY_UP}, 1},
    {"Shift+Down", "\x1b[1;2B", {KEY_DOWN}, 1},
    {"Page Up", "\x1b[5~", {KEY_ROLLUP}, 0},
    {"Page Down", "\x1b[6~", {KEY_ROLLDOWN}, 0},
    {"Insert", "\x1b[2~", {KEY_INS}, 0},
    {"Delete", "\x1b[3~", {KEY_DEL}, 0},
    {"F1", "\x1bOP", {KEY_F1}, 0},
    {"F10", "\x1b[21~", {KEY_F10}, 0},
    {"Shift+F1", "\x1b[1;2P", {KEY_SHIFT_F1}, 1},
    {"Shift+F10", "\x1b[21;2~", {KEY_SHIFT_F10}, 1},
    {"hiragana as CP932 bytes", "\xe3\x81\x82", {0x0082, 0x00A0}, 0},
    {"kanji as CP932 bytes", "\xe4\xba\x9c", {0x0088, 0x009F}, 0},
    {"NEC circled one", "\xe2\x91\xa0", {0x0087, 0x0040}, 0},
    {"half-width katakana is one byte", "\xef\xbd\xb1", {0x00B1}, 0},
    {"yen sign types 5Ch", "\xc2\xa5", {0x005C}, 0},
    {"a character CP932 lacks is dropped", "\xf0\x9f\x8e\xb9", {}, 0},
    {"keys in a row", "x\x1b[A\r", {0x0078, KEY_UP, KEY_RETURN}, 0},
};

// Keys every terminal of the list sends alike, and what is dropped whatever the terminal: Alt+key (ESC
// and the key at once), and escape sequences the program does not know, with the keys behind them kept.
const Typed escape_cases[] = {
    {"Alt+q", "\x1bq", {}, 0},
    {"Alt+Q", "\x1bQ", {}, 0},
    {"Alt+d", "\x1b" "d", {}, 0},
    {"Alt+x", "\x1bx", {}, 0},
    {"Alt+digit", "\x1b" "1", {}, 0},
    {"Alt+Enter", "\x1b\r", {}, 0},
    {"Alt+Esc", "\x1b\x1b", {}, 0},
    {"Alt+[", "\x1b[", {}, 0},
    {"Alt+O", "\x1bO", {}, 0},
    {"Alt+hiragana", "\x1b\xe3\x81\x82", {}, 0},
    {"Alt+Up, ESC before the cursor key", "\x1b\x1b[A", {}, 0},
    {"Alt+Up, application mode", "\x1b\x1bOA", {}, 0},
    {"Ctrl+Up", "\x1b[1;5A", {}, 0},
    {"Alt+Up", "\x1b[1;3A", {}, 0},
    {"Ctrl+Home", "\x1b[1;5H", {}, 0},
    {"Shift+Home", "\x1b[1;2H", {}, 0},
    {"Alt+F4", "\x1b[1;3S", {}, 0},
    {"Ctrl+Delete", "\x1b[3;5~", {}, 0},
    {"F11", "\x1b[23~", {}, 0},
    {"keypad 5 without Num Lock", "\x1bOE", {}, 0},
    {"an unknown sequence with a private parameter", "\x1b[?25h", {}, 0},
    {"the key after Alt+key is kept", "\x1bqx", {0x0078}, 0},
    {"the key after a dropped sequence is kept", "\x1b[1;5Aq", {0x0071}, 0},
    {"a cursor key after a dropped sequence", "\x1b[1;5D\x1b[D", {KEY_LEFT}, 0},
    {"Alt+q between keys", "a\x1bqb", {0x0061, 0x0062}, 0},
};

// What each terminal sends for Home, End, its own function keys and its keypad in application mode.
const std::vector<Typed> xterm_keys = {
    {"Home, application mode", "\x1bOH", {KEY_HOME}, 0},
    {"Home, normal mode", "\x1b[H", {KEY_HOME}, 0},
    {"End, application mode", "\x1bOF", {KEY_END}, 0},
    {"End, normal mode", "\x1b[F", {KEY_END}, 0},
    {"keypad 0", "\x1bOp", {'0'}, 0},
    {"keypad 7", "\x1bOw", {'7'}, 0},
    {"keypad 9", "\x1bOy", {'9'}, 0},
    {"keypad +", "\x1bOk", {'+'}, 0},
    {"keypad -", "\x1bOm", {'-'}, 0},
    {"keypad *", "\x1bOj", {'*'}, 0},
    {"keypad /", "\x1bOo", {'/'}, 0},
    {"keypad .", "\x1bOn", {'.'}, 0},
    {"keypad Enter", "\x1bOM", {KEY_RETURN}, 0},
    {"F5", "\x1b[15~", {KEY_F5}, 0},
    {"Ctrl+F1", "\x1b[1;5P", {}, 0},
};
// Home and End come in two forms here, ESC [ 1 ~ and the xterm form ESC [ H, and both have to give
// the same key whichever one the terminfo entry names.
const std::vector<Typed> multiplexer_keys = { // screen and tmux
    {"Home", "\x1b[1~", {KEY_HOME}, 0},
    {"End", "\x1b[4~", {KEY_END}, 0},
    {"Home, xterm keys", "\x1b[H", {KEY_HOME}, 0},
    {"End, xterm keys", "\x1b[F", {KEY_END}, 0},
    {"keypad 1", "\x1bOq", {'1'}, 0},
    {"keypad 5", "\x1bOu", {'5'}, 0},
    {"keypad Enter", "\x1bOM", {KEY_RETURN}, 0},
    {"Shift+F5", "\x1b[15;2~", {KEY_SHIFT_F5}, 1},
};
// The console's F1 to F5 put a second "[" after ESC [, so that "[" must not be taken for the end
// of a sequence; otherwise the letter behind it would be typed as a key.
const std::vector<Typed> linux_keys = {
    {"Home", "\x1b[1~", {KEY_HOME}, 0},
    {"End", "\x1b[4~", {KEY_END}, 0},
    {"F1", "\x1b[[A", {KEY_F1}, 0},
    {"F5", "\x1b[[E", {KEY_F5}, 0},
    {"F6", "\x1b[17~", {KEY_F6}, 0},
    {"keypad 5 without Num Lock", "\x1b[G", {}, 0},
    {"Alt+Up", "\x1b\x1b[A", {}, 0},
};
// Find and Select send the same bytes as Home and End in the two tables above. Help and Do have no
// counterpart among the key values and must vanish whole, with no stray digits or "~" left behind.
const std::vector<Typed> vt220_keys = {
    {"Find, in Home's place", "\x1b[1~", {KEY_HOME}, 0},
    {"Select, in End's place", "\x1b[4~", {KEY_END}, 0},
    {"PF1", "\x1bOP", {KEY_F1}, 0},
    {"F10", "\x1b[21~", {KEY_F10}, 0},
    {"Help", "\x1b[28~", {}, 0},
    {"Do", "\x1b[29~", {}, 0},
    {"keypad 0", "\x1bOp", {'0'}, 0},
    {"keypad ,", "\x1bOl", {','}, 0},
    {"keypad -", "\x1bOm", {'-'}, 0},
    {"keypad Enter", "\x1bOM", {KEY_RETURN}, 0},
};

struct Terminal {
    const char* name;
    // A pointer, so that terminal types sending the same bytes share one table, as xterm and
    // xterm-256color do.
    const std::vector<Typed>* keys;
};

// googletest finds this through the argument's namespace, so it has to stay in the same one as
// Terminal. Without it a test's parameter would be printed as raw bytes.
void PrintTo(const Terminal& t, std::ostream* os) {
    *os << t.name;
}

const Terminal terminals[] = {
    {"xterm", &xterm_keys},
    {"xterm-256color", &xterm_keys},
    {"screen", &multiplexer_keys},
    {"screen-256color", &multiplexer_keys},
    {"tmux-256color", &multiplexer_keys},
    {"linux", &linux_keys},
    {"vt220", &vt220_keys},
};

// Types bytes and takes every key value the decoder queues for them.
std::vector<KbdKey> decode(const std::string& bytes) {
    // Empties the keyboard first, so that the result holds nothing from the bytes of an earlier
    // case.
    kbd_reset();
    cp_type(bytes);
    // The number of reads does not follow from the number of bytes: a sequence may give one key,
    // several or none. Reading goes on until the decoder reports that nothing is left.
    while (keydec_read(0) != KEYDEC_NONE) {
    }
    std::vector<KbdKey> keys;
    KbdKey k;
    // The peek only tells whether a key is waiting; kbd_take is what removes it and ends the loop.
    while (kbd_peek(&k))
        keys.push_back(kbd_take());
    return keys;
}

class KeyDecoder : public testing::TestWithParam<Terminal> {
  protected:
    void SetUp() override {
        // The skip keeps the test body from running without a screen. A machine that lacks one
        // terminfo entry still tests the other terminal types.
        if (!cp_open(GetParam().name)) GTEST_SKIP() << "no terminfo entry for " << GetParam().name;
    }
    // googletest calls this after a skipped SetUp too, when cp_open may already have closed
    // everything. A second cp_close then finds null pointers and a descriptor of -1 and has
    // nothing to close.
    void TearDown() override {
        cp_close();
        kbd_reset();
    }
};

void expect_decoded(const Typed& t) {
    std::vector<KbdKey> keys = decode(t.bytes);
    std::vector<uint16_t> values;
    for (const KbdKey& k : keys)
        values.push_back(k.value);
    // Comparing whole lists catches an extra, missing or misplaced key as well as a wrong value.
    EXPECT_EQ(values, t.values) << t.name;
    // A failed EXPECT does not end the function, and many cases rightly give no key, so keys[0] is
    // read only when there is one.
    if (!keys.empty()) {
        EXPECT_EQ(keys[0].shift, t.shift) << t.name;
    }
}

TEST_P(KeyDecoder, BytesToKeyValues) {
    for (const Typed& t : typed_cases)
        expect_decoded(t);
}

TEST_P(KeyDecoder, DropsAltKeysAndUnknownSequences) {
    for (const Typed& t : escape_cases)
        expect_decoded(t);
}

TEST_P(KeyDecoder, TheTerminalsOwnKeys) {
    // The table comes from the parameter because the same key differs by terminal: F1 is ESC O P
    // on a vt220 but ESC [ [ A on the Linux console.
    for (const Typed& t : *GetParam().keys)
        expect_decoded(t);
}

// A person's Esc and the key after it: the key comes later than the escape delay.
TEST_P(KeyDecoder, EscThenAKeyLaterIsBoth) {
    kbd_reset();
    cp_type("\x1b");
    // Reading until nothing is left lets the decoder settle that the ESC stands alone before "q"
    // is written. Sent together, the same two bytes are Alt+q and give no key at all.
    while (keydec_read(0) != KEYDEC_NONE) {
    }
    cp_type("q");
    while (keydec_read(0) != KEYDEC_NONE) {
    }
    // Stops the test if the count is wrong, since the two takes below rely on two waiting keys.
    ASSERT_EQ(kbd_waiting(), 2);
    EXPECT_EQ(kbd_take().value, KEY_ESC);
    EXPECT_EQ(kbd_take().value, 0x0071);
}

TEST_P(KeyDecoder, F12TogglesGrphWithoutAKey) {
    EXPECT_TRUE(decode("\x1b[24~").empty());
    EXPECT_EQ(kbd_grph(), 1);
    // Written directly and not through decode, which resets the keyboard first; this F12 has to
    // meet the state the first one left, so that it switches GRPH from 1 back to 0.
    cp_type("\x1b[24~");
    while (keydec_read(0) != KEYDEC_NONE) {
    }
    EXPECT_EQ(kbd_grph(), 0);
    EXPECT_EQ(kbd_waiting(), 0);
}

INSTANTIATE_TEST_SUITE_P(Terminals, KeyDecoder, testing::ValuesIn(terminals),
                         [](const testing::TestParamInfo<Terminal>& info) {
                             // googletest allows only letters, digits and underscores in these
                             // names, so "xterm-256color" becomes "xterm_256color". Names must
                             // also stay distinct after the change, which a new entry in terminals
                             // has to respect.
                             std::string n = info.param.name;
                             for (char& c : n) {
                                 if (c == '-') c = '_';
                             }
                             return n;
                         });
} // namespace
