// Bytes a terminal sends, through curses and the key decoder, to key values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "curses_pipe.h"
#include "screen/platform/kbd.h"
#include "screen/platform/keydec.h"
#include "screen/screen.h"

namespace {
struct Typed {
    const char* name;
    std::string bytes;
    std::vector<uint16_t> values;
    int shift; // SHIFT state of the first key value
};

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

const char* const terminals[] = {"xterm-256color", "screen-256color", "tmux-256color", "screen"};

// Types bytes and takes every key value the decoder queues for them.
std::vector<KbdKey> decode(const std::string& bytes) {
    kbd_reset();
    cp_type(bytes);
    while (keydec_read(0) != KEYDEC_NONE) {
    }
    std::vector<KbdKey> keys;
    KbdKey k;
    while (kbd_peek(&k))
        keys.push_back(kbd_take());
    return keys;
}

class KeyDecoder : public testing::TestWithParam<const char*> {
  protected:
    void SetUp() override {
        if (!cp_open(GetParam())) GTEST_SKIP() << "no terminfo entry for " << GetParam();
    }
    void TearDown() override {
        cp_close();
        kbd_reset();
    }
};

TEST_P(KeyDecoder, BytesToKeyValues) {
    for (const Typed& t : typed_cases) {
        std::vector<KbdKey> keys = decode(t.bytes);
        std::vector<uint16_t> values;
        for (const KbdKey& k : keys)
            values.push_back(k.value);
        EXPECT_EQ(values, t.values) << t.name;
        if (!keys.empty()) {
            EXPECT_EQ(keys[0].shift, t.shift) << t.name;
        }
    }
}

TEST_P(KeyDecoder, F12TogglesGrphWithoutAKey) {
    EXPECT_TRUE(decode("\x1b[24~").empty());
    EXPECT_EQ(kbd_grph(), 1);
    cp_type("\x1b[24~");
    while (keydec_read(0) != KEYDEC_NONE) {
    }
    EXPECT_EQ(kbd_grph(), 0);
    EXPECT_EQ(kbd_waiting(), 0);
}

INSTANTIATE_TEST_SUITE_P(Terminals, KeyDecoder, testing::ValuesIn(terminals),
                         [](const testing::TestParamInfo<const char*>& info) {
                             std::string n = info.param;
                             for (char& c : n) {
                                 if (c == '-') c = '_';
                             }
                             return n;
                         });
} // namespace
