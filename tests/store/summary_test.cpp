/*
 * Writes small tracks as events and checks the name, program and channel that the summary
 * functions report for them. Tracks go through produce_track, which sizes, allocates and fills the
 * block, and the queries then read that block back. Where one test runs several cases on track 1,
 * trkbuf_init empties the store between them.
 */
#include "store/summary.h"

#include <gtest/gtest.h>

#include <string>

#include "store_fixture.h"

namespace {

using Summary = StoreTest;

// The event keeps a pointer into s, so the string must outlive the writing of the track. A
// temporary passed within the produce_track call lives just long enough.
Event text(uint32_t delta, uint8_t type, const std::string& s) {
    return long_ev(delta, type, reinterpret_cast<const uint8_t*>(s.data()), static_cast<uint16_t>(s.size()));
}
Event eot() {
    return long_ev(0, 0x2F, nullptr, 0);
}

TEST_F(Summary, NamesAtTheTracksStart) {
    const std::string piano = "Piano", mpu = "MPU", rs = "RS", strings = "Strings", title = "My Song",
                      conductor = "Conductor", late = "Late", nul = std::string("ab\0cd", 5);
    // The cases hold pointers into these strings, hence named variables.
    const std::string hundred(100, 'n');
    struct Case {
        const char* name;
        std::vector<Event> events;
        int n;
        std::string want;
    } cases[] = {
        {"interface name after the name", {text(0, 3, piano), text(0, 4, mpu), eot()}, 1, "Piano"},
        {"interface name passed over", {text(0, 4, rs), text(0, 4, strings), eot()}, 1, "Strings"},
        {"second name", {text(0, 3, title), text(0, 3, conductor), eot()}, 2, "Conductor"},
        {"text events count",
         {text(0, 1, title), short_ev(0, 0xC0, 1), text(0, 4, conductor), eot()},
         2,
         "Conductor"},
        {"after the first nonzero delta", {short_ev(5, 0x90, 1, 1), text(0, 3, late), eot()}, 1, "no name"},
        {"none at all", {eot()}, 1, "no name"},
        {"cut to 80 bytes", {text(0, 3, hundred), eot()}, 1, std::string(80, 'n')},
        {"a NUL inside the text, and its length", {text(0, 3, nul), eot()}, 1, nul},
    };
    for (const Case& c : cases) {
        trkbuf_init();
        ASSERT_TRUE(produce_track(1, c.events));
        // The name can hold a NUL, so its end is known from summary_text_length, which is asked
        // after summary_name.
        const char* name = summary_name(1, c.n);
        EXPECT_EQ(std::string(name, summary_text_length()), c.want) << c.name;
    }
}

TEST_F(Summary, ProgramAmongTheFirst51Events) {
    // With 50 events before it the program change is the 51st and still counts; with 51 it is the
    // 52nd and the answer is 0xFF. The second one, 34, must not replace 33.
    for (int before : {0, 50, 51}) {
        std::vector<Event> evs(before, short_ev(1, 0xB0, 7, 100));
        evs.push_back(short_ev(0, 0xC2, 33));
        evs.push_back(short_ev(0, 0xC2, 34));
        evs.push_back(eot());
        trkbuf_init();
        ASSERT_TRUE(produce_track(1, evs));
        EXPECT_EQ(summary_program(1), before < 51 ? 33 : 0xFF) << before << " events before it";
    }
    trkbuf_init();
    ASSERT_TRUE(produce_track(1, {text(0, 3, "x"), eot()}));
    EXPECT_EQ(summary_program(1), 0xFF);
}

TEST_F(Summary, ChannelOfTheFirstChannelMessage) {
    ASSERT_TRUE(
        produce_track(1, {text(0, 3, "a"), short_ev(5, 0x9A, 60, 1), short_ev(0, 0x93, 1, 1), eot()}));
    ASSERT_TRUE(produce_track(2, {text(0, 3, "b"), eot()}));
    // Channels count from 1: status 0x9A has low nibble 10, giving 11. A track without channel
    // messages gives 1.
    EXPECT_EQ(summary_channel(1), 11);
    EXPECT_EQ(trk_chan_get(1), 11);
    EXPECT_EQ(summary_channel(2), 1);
    EXPECT_EQ(trk_chan_get(2), 1);
}

TEST_F(Summary, UnusedAndDeletedTracks) {
    ASSERT_TRUE(produce_track(1, {short_ev(0, 0xC5, 3), eot()}));
    ASSERT_TRUE(produce_track(3, {short_ev(0, 0xC5, 3), eot()}));
    // These values must survive the queries below, which answer 0 for tracks without a block and
    // leave the stored channel alone.
    trk_chan_set(2, 7);
    trk_chan_set(4, 9);
    // Track 4 lies above song.ntrks, which is 3 here; track 2 lies within the song but has no
    // block.
    EXPECT_STREQ(summary_name(4, 1), "unused");
    EXPECT_EQ(summary_text_length(), 6);
    EXPECT_EQ(summary_program(4), 0);
    EXPECT_EQ(summary_channel(4), 0);
    EXPECT_EQ(trk_chan_get(4), 9);
    EXPECT_STREQ(summary_name(2, 1), "delete");
    EXPECT_EQ(summary_program(2), 0);
    EXPECT_EQ(summary_channel(2), 0);
    EXPECT_EQ(trk_chan_get(2), 7);
}

} // namespace
