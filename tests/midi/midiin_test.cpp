// The MIDI input through its memory source: whole messages in order with their times, the bytes of a
// keyboard that are of no use dropped, a broken stream resynchronised, and the ready descriptor.

#include <gtest/gtest.h>
#include <poll.h>

#include <cstdio>
#include <string>
#include <vector>

#include "midi/midiin.h"
#include "midi/platform/input.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The memory source must be chosen before the open, which would otherwise look for a real input. A
// failed assertion in SetUp keeps the test body from running.
struct MidiInTest : ::testing::Test {
    void SetUp() override {
        midiin_memory(true);
        ASSERT_EQ(midiin_open(1), 0);
    }
    void TearDown() override { midiin_memory(false); }
};

// Gives a message a form that compares and prints easily. A sysex becomes SX and its bytes without
// F0h and F7h; anything else becomes three hex bytes, where an unused second data byte shows as
// 00, as in "C1 05 00".
std::string text(const MidiInMsg& m) {
    char buf[64];
    if (m.status == 0xF0) {
        std::string s = "SX";
        for (size_t i = 0; i < m.length; ++i) {
            std::snprintf(buf, sizeof buf, " %02X", m.sysex[i]);
            s += buf;
        }
        return s;
    }
    std::snprintf(buf, sizeof buf, "%02X %02X %02X", m.status, m.data1, m.data2);
    return buf;
}

// Takes messages until the queue is empty, so a following case does not see leftovers of this one.
std::vector<std::string> drain() {
    std::vector<std::string> out;
    MidiInMsg m;
    while (midiin_poll(&m))
        out.push_back(text(m));
    return out;
}

// The timeout of 0 makes this a look at the present state, without waiting.
bool readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) == 1;
}

// The inputs are mostly decimal and the results hex: 60, 100 is 3C 64. In the system common case
// F2h takes 1 and 2 as its data and ends the running status, so the 64, 0 after it belongs to no
// message and vanishes.
TEST_F(MidiInTest, StreamsBecomeWholeMessages) {
    struct Case {
        const char* what;
        Bytes in;
        std::vector<std::string> out;
    } cases[] = {
        {"running status", {0x90, 60, 100, 64, 90, 60, 0}, {"90 3C 64", "90 40 5A", "90 3C 00"}},
        {"one data byte", {0xC1, 5, 0xD1, 7}, {"C1 05 00", "D1 07 00"}},
        {"clock and sensing dropped, running status kept",
         {0x90, 60, 0xF8, 100, 0xFE, 0xFE, 62, 0xFA, 90},
         {"90 3C 64", "90 3E 5A"}},
        {"system common dropped, ends running status", {0xB0, 64, 127, 0xF2, 1, 2, 64, 0}, {"B0 40 7F"}},
        {"sysex whole, realtime inside it dropped", {0xF0, 0x43, 0xF8, 0x10, 0xF7}, {"SX 43 10"}},
        {"garbage before a status byte", {0x12, 0x34, 0x80, 60, 0}, {"80 3C 00"}},
        {"sysex cut short by a status byte", {0xF0, 0x41, 0x10, 0x90, 60, 1}, {"90 3C 01"}},
        {"message cut short by another", {0x90, 60, 0xB0, 7, 100}, {"B0 07 64"}},
    };
    for (const Case& c : cases) {
        midiin_open(1); // a fresh parser
        midiin_feed(0, c.in.data(), c.in.size(), 0);
        EXPECT_EQ(drain(), c.out) << c.what;
    }
}

// Source 1 stops in the middle of a note and source 2 sends a whole one before it continues.
// Messages queue in the order they are completed and carry the time of the completing bytes: the
// note begun at 1000 is stamped 3000 and comes after the one of 2000.
TEST_F(MidiInTest, SourcesKeepTheirOwnRunningStatusAndTimes) {
    const Bytes a1 = {0x90, 60}, b = {0x91, 70, 1}, a2 = {100, 62, 101};
    midiin_feed(1, a1.data(), a1.size(), 1000);
    midiin_feed(2, b.data(), b.size(), 2000);
    midiin_feed(1, a2.data(), a2.size(), 3000);
    std::vector<std::pair<std::string, uint64_t>> got;
    MidiInMsg m;
    while (midiin_poll(&m))
        got.push_back({text(m), m.at_ns});
    const std::vector<std::pair<std::string, uint64_t>> want = {
        {"91 46 01", 2000}, {"90 3C 64", 3000}, {"90 3E 65", 3000}};
    EXPECT_EQ(got, want);
}

TEST_F(MidiInTest, DescriptorIsReadableWhileMessagesWait) {
    int fd = midiin_fd();
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(readable(fd));
    // The last two bytes use running status, so these five bytes are two messages. The descriptor
    // must stay readable after the first is taken and go quiet only after the second.
    const Bytes two = {0x90, 60, 100, 60, 0};
    midiin_feed(0, two.data(), two.size(), 0);
    EXPECT_TRUE(readable(fd));
    MidiInMsg m;
    ASSERT_TRUE(midiin_poll(&m));
    EXPECT_TRUE(readable(fd));
    ASSERT_TRUE(midiin_poll(&m));
    EXPECT_FALSE(readable(fd));
    EXPECT_FALSE(midiin_poll(&m));
    EXPECT_STREQ(midiin_source(), "memory");
}

// A port that comes or goes wakes the screen's loop, which shows the new source.
TEST_F(MidiInTest, ASourceThatChangesWakesTheLoopOnce) {
    const int fd = midiin_fd();
    input_set_source("KeyStation (24:0)");
    EXPECT_TRUE(readable(fd));
    EXPECT_STREQ(midiin_source(), "KeyStation (24:0)");
    MidiInMsg m;
    // The poll returns no message, but it does clear the wake; without that the screen's loop
    // would spin on a descriptor that stays readable.
    EXPECT_FALSE(midiin_poll(&m));
    EXPECT_FALSE(readable(fd));
    input_set_source("KeyStation (24:0)");
    EXPECT_FALSE(readable(fd)) << "no change, no wake";
}

TEST_F(MidiInTest, OverlongSysexGoesWholeAndOverflowIsCounted) {
    Bytes big = {0xF0};
    big.insert(big.end(), 70000, 0x11);
    big.push_back(0xF7);
    const Bytes small = {0xF0, 1, 2, 3, 0xF7};
    midiin_feed(0, big.data(), big.size(), 0); // longer than any stored event: dropped whole
    midiin_feed(0, small.data(), small.size(), 0);
    MidiInMsg m;
    // The first message out is the short sysex, so nothing of the long one was queued, not even a
    // part, and the parser was ready again after its F7h.
    ASSERT_TRUE(midiin_poll(&m));
    EXPECT_EQ(text(m), "SX 01 02 03");
    EXPECT_FALSE(midiin_poll(&m));

    const Bytes note = {0x90, 60, 1};
    for (int i = 0; i < 4100; ++i)
        midiin_feed(0, note.data(), note.size(), 0);
    // The queue was empty before the loop and holds 4096 messages: 4100 - 4096 = 4 are lost. The
    // overlong sysex above is not part of this count.
    EXPECT_EQ(midiin_dropped(), 4U);
    EXPECT_EQ(drain().size(), 4096U);
}

// This runs without the fixture, so the memory source is off and the options decide. Having no
// input is not an error: the open returns 0, and the descriptor of -1 tells the caller that there
// is nothing to wait for.
TEST(MidiInOptions, NoInputWithDashOrWithoutAnInterfaceThatHasOne) {
    midiin_set_options("-");
    EXPECT_EQ(midiin_open(1), 0);
    EXPECT_EQ(midiin_fd(), -1);
    // The dash has to be withdrawn first, or it would hide whether types 0 and 6 have no input by
    // themselves.
    midiin_set_options(nullptr);
    for (int16_t type : {0, 6}) {
        EXPECT_EQ(midiin_open(type), 0);
        EXPECT_EQ(midiin_fd(), -1);
        EXPECT_STREQ(midiin_source(), "");
    }
    midiin_close();
}

} // namespace
