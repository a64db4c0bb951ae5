// A take merged into the edit list: in time order after what is there, the end of track moved past it,
// one undo step, nothing changed when it does not fit.

#include "ed_fixture.h"
#include "eventedit/record.h"
#include "eventedit/undo.h"
#include "store/history.h"

namespace {

using Record = EdTest;

// Absolute time, status and first data byte of every event of the list.
struct At {
    uint32_t time;
    uint8_t status;
    uint8_t d1;
    bool operator==(const At&) const = default;
};
std::vector<At> timeline(const std::vector<Event>& evs) {
    std::vector<At> out;
    uint32_t t = 0;
    for (const Event& e : evs) {
        t += e.delta;
        out.push_back({t, e.status, e.status == 0x2F || e.status == 0xF0 ? uint8_t{0} : e.data1});
    }
    return out;
}

TEST_F(Record, TakeGoesInByTimeAfterTheEventsThereAndMovesTheEndOfTrack) {
    build({note(0, 40), note(48, 41), note(48, 42), eot(48)}); // notes at 0, 48, 96; end at 144
    open();
    const uint8_t bytes[] = {0x7E, 0x7F, 0x09, 0x01, 0xF7};
    const TakeEvent take[] = {
        {0, 0x90, 60, 90, 10, 0, 0},    // at a note already there: after it
        {0, 0xB0, 64, 127, 0, 0, 0},    // of one tick in the order played
        {50, 0x90, 61, 91, 20, 0, 0},   // between two
        {96, 0xF0, 0, 0, 0, 0, 5},      // a SysEx after the note at 96
        {200, 0x90, 62, 92, 60, 0, 0},  // past the end of track
    };
    const uint32_t first = ed_ev_merge_take(take, 5, bytes, 260);
    ASSERT_NE(0, first);
    const std::vector<Event> evs = list();
    EXPECT_EQ((std::vector<At>{{0, 0x90, 40},
                               {0, 0x90, 60},
                               {0, 0xB0, 64},
                               {48, 0x90, 41},
                               {50, 0x90, 61},
                               {96, 0x90, 42},
                               {96, 0xF0, 0},
                               {200, 0x90, 62},
                               {260, 0x2F, 0}}),
              timeline(evs));
    EXPECT_EQ(90, evs[1].data2);
    EXPECT_EQ(10u, evs[1].gate);
    EXPECT_EQ(127, evs[2].data2);
    EXPECT_EQ(60u, evs[7].gate);
    EXPECT_EQ(Bytes(bytes, bytes + 5), data_of(evs[6]));
    EXPECT_EQ(first, ed_state().cur);
    EXPECT_EQ(1, ed_changed());

    // The whole take is one step.
    EXPECT_EQ(1, hist_el_undo_count());
    ed_ev_undo();
    EXPECT_EQ((std::vector<At>{{0, 0x90, 40}, {48, 0x90, 41}, {96, 0x90, 42}, {144, 0x2F, 0}}), timeline(list()));
    ed_ev_redo();
    EXPECT_EQ(timeline(evs), timeline(list()));
}

TEST_F(Record, TakeAfterTheLastEventKeepsAnEndOfTrackThatLiesLater) {
    build({note(0, 40), eot(960)});
    open();
    const TakeEvent take[] = {{100, 0x90, 60, 90, 10, 0, 0}, {100, 0xE0, 0, 64, 0, 0, 0}};
    ASSERT_NE(0, ed_ev_merge_take(take, 2, nullptr, 110));
    EXPECT_EQ((std::vector<At>{{0, 0x90, 40}, {100, 0x90, 60}, {100, 0xE0, 0}, {960, 0x2F, 0}}), timeline(list()));
}

TEST_F(Record, TakeThatDoesNotFitChangesNothing) {
    build({note(0, 40), eot(48)});
    open();
    const std::vector<At> before = timeline(list());
    EXPECT_EQ(0, ed_ev_merge_take(nullptr, 0, nullptr, 0));
    std::vector<TakeEvent> take(size_t{el_free_count} + 1, TakeEvent{10, 0x90, 60, 90, 5, 0, 0});
    EXPECT_EQ(0, ed_ev_merge_take(take.data(), take.size(), nullptr, 20));
    EXPECT_EQ(before, timeline(list()));
    // A SysEx whose bytes the heap cannot hold, after two events already put in: all taken back.
    const uint8_t bytes[] = {0x01, 0xF7};
    const TakeEvent some[] = {{0, 0x90, 60, 90, 5, 0, 0}, {60, 0x90, 61, 90, 5, 0, 0}, {70, 0xF0, 0, 0, 0, 0, 2}};
    heap_fail_next();
    EXPECT_EQ(0, ed_ev_merge_take(some, 3, bytes, 80));
    EXPECT_EQ(before, timeline(list()));
    EXPECT_EQ(0, hist_el_undo_count());
    EXPECT_EQ(0, ed_changed());
}

} // namespace

namespace {

TEST_F(Record, RWithoutAnInputSaysSoAndChangesNothing) {
    build({note(0, 40), eot(48)});
    open();
    const std::vector<At> before = timeline(list());
    hl_watch_row(2);
    press({'r'});
    EXPECT_TRUE(watched_said("No MIDI input is open: nothing can be recorded (see /N)"));
    EXPECT_EQ(before, timeline(list()));
    EXPECT_EQ(0, ed_changed());
}

} // namespace
