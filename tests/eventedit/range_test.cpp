/*
 * Checks the operations that change a range of events in the edit list, first by direct calls and
 * then through the editor's keys. The direct tests read a track given as hex into the list, run
 * one operation from a first to a last event, write the list back and compare bytes, so reading
 * and writing are exercised too. The key tests build a list, open the editor, press keys and look
 * at the events, cursor, mark and undo steps. Tests with a table of songs set the fixture up again
 * for each case.
 */
#include <cstdio>
#include <string>

#include "ed_fixture.h"
#include "eventedit/commands.h"
#include "eventedit/range.h"
#include "store/convert.h"
#include "store/history.h"

namespace {

// Track bytes written as hex pairs, blanks between them ignored.
Bytes from_hex(const std::string& s) {
    Bytes out;
    // The bound needs two characters to be left, so a single digit at the end is dropped without
    // an error.
    for (size_t i = 0; i + 1 < s.size();) {
        if (s[i] == ' ') {
            ++i;
            continue;
        }
        out.push_back(static_cast<uint8_t>(std::stoul(s.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return out;
}

std::string to_hex(const Bytes& b) {
    std::string s;
    // Room for a blank, two digits and the terminating zero.
    char buf[4];
    for (uint8_t x : b) {
        // The blank goes before each byte but the first, so the text has none at either end and
        // can be compared with the tables as it is.
        std::snprintf(buf, sizeof buf, s.empty() ? "%02X" : " %02X", x);
        s += buf;
    }
    return s;
}

class Range : public EdTest {
  protected:
    // Track 1 from hex, read into the edit list; the range is every event before the end of track.
    void load(const std::string& hex) {
        set_track(1, from_hex(hex));
        meas_build();
        ASSERT_EQ(ReadML(1), 0);
        first = el_next(el_head);
        last = first;
        // Stops at the event whose successor is the last in the list, the end of track. The track
        // needs at least one event before that end, or the range would start on the end of track
        // itself.
        while (el_next(el_next(last)) != 0)
            last = el_next(last);
    }
    // The track's bytes after the list is written back.
    std::string written() {
        // The writer uses running status and ends notes with a note-on of velocity 0, so a release
        // velocity in the input is lost: 80 3C 40 comes back as 3C 00 in the expected bytes.
        EXPECT_EQ(WriteML(1), 0);
        return to_hex(track_bytes(1));
    }
    // Both ends belong to the range; 0 stands for no event.
    uint32_t first = 0;
    uint32_t last = 0;
};

// The fixture's division is 48: a 16th note is 12 ticks, a 4/4 measure 192.

TEST_F(Range, Transpose) {
    struct Case {
        const char* name;
        const char* in;
        int16_t semis;
        // Whether notes on channel 10 (status 99) move as well.
        bool drums;
        const char* out;
        // Notes kept at their old key because the new one would lie outside 0 to 127. With -127,
        // key 7F goes to 00 and counts as moved, while 7E would go to -1 and is left.
        uint32_t left;
    } cases[] = {
        {"a fifth up", "00 90 3C 64 30 80 3C 40 00 FF 2F 00", 7, false, "00 90 43 64 30 43 00 00 FF 2F 00",
         0},
        {"the top key is left, the lowest moves",
         "00 90 7F 64 00 90 00 64 30 80 7F 00 00 80 00 00 00 FF 2F 00", 1, false,
         "00 90 7F 64 00 01 64 30 7F 00 00 01 00 00 FF 2F 00", 1},
        {"127 down to 0", "00 90 7F 64 00 90 7E 64 30 80 7F 00 00 80 7E 00 00 FF 2F 00", -127, false,
         "00 90 00 64 00 7E 64 30 00 00 00 7E 00 00 FF 2F 00", 1},
        {"drums stay unless asked", "00 99 24 64 00 90 24 64 30 89 24 00 00 80 24 00 00 FF 2F 00", 12, false,
         "00 99 24 64 00 90 30 64 30 99 24 00 00 90 30 00 00 FF 2F 00", 0},
        {"drums when asked", "00 99 24 64 00 90 24 64 30 89 24 00 00 80 24 00 00 FF 2F 00", 12, true,
         "00 99 30 64 00 90 30 64 30 99 30 00 00 90 30 00 00 FF 2F 00", 0},
        {"aftertouch moves, controllers do not",
         "00 90 3C 64 00 A0 3C 20 00 B0 3C 10 30 80 3C 00 00 FF 2F 00", -12, false,
         "00 90 30 64 00 A0 30 20 00 B0 3C 10 30 90 30 00 00 FF 2F 00", 0},
    };
    for (const Case& c : cases) {
        // The test framework has already run SetUp once and runs TearDown again after the body, so
        // the fixture must bear each of them twice in a row.
        SetUp();
        load(c.in);
        const RngResult r = rng_transpose(first, last, c.semis, c.drums);
        EXPECT_EQ(written(), c.out) << c.name;
        EXPECT_EQ(r.left, c.left) << c.name;
        TearDown();
    }
}

TEST_F(Range, Velocity) {
    struct Case {
        const char* name;
        uint8_t mode;
        // A percentage for scaling, otherwise a velocity or a signed difference. From 100 and 10,
        // 200 % gives 200, held at 127 (7F), and 20 (14). The lower limit is 1, because a note-on
        // of velocity 0 would be a note end.
        int16_t value;
        const char* out; // the two velocities after
    } cases[] = {
        {"set", RNG_VEL_SET, 127, "7F 7F"},
        {"scale up to the top", RNG_VEL_SCALE, 200, "7F 14"},
        {"scale down to 1", RNG_VEL_SCALE, 1, "01 01"},
        {"add down to 1", RNG_VEL_ADD, -127, "01 01"},
        {"add up to 127", RNG_VEL_ADD, 127, "7F 7F"},
        {"add 10", RNG_VEL_ADD, 10, "6E 14"},
    };
    for (const Case& c : cases) {
        SetUp();
        // Two notes of velocity 100 and 10, then a controller inside the range whose value, also
        // 100, must come out unchanged.
        load("00 90 3C 64 00 90 40 0A 30 80 3C 40 00 80 40 40 00 B0 07 64 00 FF 2F 00");
        rng_velocity(first, last, c.mode, c.value);
        const std::string v(c.out);
        EXPECT_EQ(written(), "00 90 3C " + v.substr(0, 2) + " 00 40 " + v.substr(3, 2) +
                                 " 30 3C 00 00 40 00 00 B0 07 64 00 FF 2F 00")
            << c.name;
        TearDown();
    }
}

TEST_F(Range, Quantize) {
    struct Case {
        const char* name;
        const char* in;
        // Grid step in ticks, counted from the start of the track.
        uint32_t grid;
        uint16_t strength;
        // False keeps each note's length, so its end moves along with it. True puts the end on the
        // grid as well: a note from 2 to 22 becomes 0 to 24.
        bool ends;
        int skip; // events before the range
        // When a moved note would end after the end of track, that end is written 48 ticks behind
        // the last note end. In the case of the note at 18 with the track ending at 20, the grid
        // asks for 24, the start is held at 20, the note ends at 21 and the track at 69.
        const char* out;
    } cases[] = {
        {"100 %: 5 to 0, 6 (halfway) to 12", "05 90 3C 64 01 90 3E 64 30 80 3C 00 00 80 3E 00 00 FF 2F 00",
         12, 100, false, 0, "00 90 3C 64 0C 3E 64 25 3C 00 0B 3E 00 30 FF 2F 00"},
        {"50 %: 5 halfway to 0, the half tick toward the grid", "05 90 3C 64 30 80 3C 00 00 FF 2F 00", 12, 50,
         false, 0, "02 90 3C 64 30 3C 00 03 FF 2F 00"},
        {"1/8 triplets (16 ticks) at 100 %", "14 90 3C 64 30 80 3C 00 00 FF 2F 00", 16, 100, false, 0,
         "10 90 3C 64 30 3C 00 04 FF 2F 00"},
        {"1/8 triplets at 50 %", "14 90 3C 64 30 80 3C 00 00 FF 2F 00", 16, 50, false, 0,
         "12 90 3C 64 30 3C 00 02 FF 2F 00"},
        {"ties keep their order", "00 90 3C 64 03 90 3E 64 30 80 3C 00 00 80 3E 00 00 FF 2F 00", 12, 100,
         false, 0, "00 90 3C 64 00 3E 64 30 3E 00 03 3C 00 00 FF 2F 00"},
        {"a note moves past a controller", "0A 90 3C 64 01 B0 07 64 30 80 3C 00 00 FF 2F 00", 12, 100, false,
         0, "0B B0 07 64 01 90 3C 64 31 3C 00 30 FF 2F 00"},
        {"ends too", "02 90 3C 64 14 80 3C 00 30 FF 2F 00", 12, 100, true, 0,
         "00 90 3C 64 18 3C 00 2E FF 2F 00"},
        {"a note moves before an event outside the range", "02 B0 07 64 01 90 3C 64 30 80 3C 00 00 FF 2F 00",
         12, 100, false, 1, "00 90 3C 64 02 B0 07 64 2E 90 3C 00 03 FF 2F 00"},
        {"no note moves past the end of track", "12 90 3C 64 01 80 3C 00 01 FF 2F 00", 12, 100, false, 0,
         "14 90 3C 64 01 3C 00 30 FF 2F 00"},
        {"other events keep their times", "05 B0 07 64 00 90 3C 64 30 80 3C 00 00 FF 2F 00", 12, 100, false,
         0, "00 90 3C 64 05 B0 07 64 2B 90 3C 00 05 FF 2F 00"},
    };
    for (const Case& c : cases) {
        SetUp();
        load(c.in);
        for (int i = 0; i < c.skip; ++i)
            first = el_next(first);
        // Filled in by the call; this test judges only the bytes written.
        uint32_t span = 0, rf = 0, rl = 0;
        rng_quantize(first, last, RngQuantize{c.grid, c.strength, c.ends}, &span, &rf, &rl);
        EXPECT_EQ(written(), c.out) << c.name;
        TearDown();
    }
}

TEST_F(Range, Grids) {
    // Four quarters divided by the note value, and two thirds of that for a triplet: 48 * 4 / 8 =
    // 24, as a triplet 16.
    EXPECT_EQ(rng_grid(48, 16, false), 12u);
    EXPECT_EQ(rng_grid(48, 8, true), 16u);
    EXPECT_EQ(rng_grid(480, 32, true), 40u);
    EXPECT_EQ(rng_grid(96, 4, true), 64u);
    EXPECT_EQ(rng_grid(1, 32, true), 1u); // never below a tick
}

// The range commands in the editor: keys, windows, one undo step each.
class RangeKeys : public EdTest {
  protected:
    static std::vector<uint8_t> keys_of_list() {
        std::vector<uint8_t> out;
        for (const Event& ev : list())
            if ((ev.status & 0xF0) == 0x90) out.push_back(ev.data1);
        return out;
    }
};

TEST_F(RangeKeys, TransposeAMarkedRangeThenUndo) {
    build_notes(4); // keys 40..43
    open();
    // The mark starts on the first note and two steps down take it to the third, so key 43 stays
    // outside.
    press({key_ctrl('B'), KEY_DOWN, KEY_DOWN, 't', '7', KEY_RETURN, KEY_RETURN});
    EXPECT_EQ(keys_of_list(), (std::vector<uint8_t>{47, 48, 49, 43}));
    EXPECT_EQ(ed_state().cur, el_next(el_head)); // on the first changed event
    EXPECT_EQ(ed_state().mark.mode, 2);               // the range stays marked for the next command
    EXPECT_EQ(hist_el_undo_count(), 1);
    press({'T', '-', '2', KEY_RETURN, KEY_RETURN}); // the same range again
    EXPECT_EQ(keys_of_list(), (std::vector<uint8_t>{45, 46, 47, 43}));
    // Each undo takes back one command: first the -2, then the +7.
    press({key_ctrl('Z')});
    EXPECT_EQ(keys_of_list(), (std::vector<uint8_t>{47, 48, 49, 43}));
    press({key_ctrl('Z')});
    EXPECT_EQ(keys_of_list(), (std::vector<uint8_t>{40, 41, 42, 43}));
}

TEST_F(RangeKeys, WithoutAMarkTheCurrentEvent) {
    build_notes(3);
    open();
    // Choice 3 adds to the velocity, so 100 becomes 70 on the second note alone.
    press({KEY_DOWN, 'V', '3', KEY_RETURN, '-', '3', '0', KEY_RETURN});
    const auto evs = list();
    EXPECT_EQ(evs[0].data2, 100);
    EXPECT_EQ(evs[1].data2, 70);
    EXPECT_EQ(evs[2].data2, 100);
}

TEST_F(RangeKeys, EscapeChangesNothingAndKeepsNoStep) {
    build_notes(3);
    open();
    // ESC is tried at three depths: in a number being typed, in the first window, and after two
    // answers. None may leave an empty undo step behind.
    press({'T', '5', KEY_ESC});
    press({'Q', KEY_ESC});
    press({'Q', KEY_RETURN, KEY_RETURN, KEY_ESC});
    EXPECT_EQ(keys_of_list(), (std::vector<uint8_t>{40, 41, 42}));
    EXPECT_EQ(hist_el_undo_count(), 0);
}

TEST_F(RangeKeys, AValueOutOfRangeIsRefusedWithItsRange) {
    build_notes(2);
    open();
    // The message is gone again by the time the keys are used up, so the row is recorded while
    // they are handled.
    hl_watch_row(2);
    // any key closes the message (the space); the field is still open
    press({'T', '2', '0', '0', KEY_RETURN, ' ', '5', KEY_RETURN, KEY_RETURN});
    bool said = false;
    for (const std::string& row : hl_watched())
        said = said || row.find("Semitones -127 to +127") != std::string::npos;
    EXPECT_TRUE(said);
    // The 5 replaced the refused 200 instead of being added to its digits: 40 + 5 = 45.
    EXPECT_EQ(keys_of_list(), (std::vector<uint8_t>{45, 41}));
}

TEST_F(RangeKeys, NotesPushedOutOfRangeAreLeft) {
    build({note(0, 100), note(48, 20), eot(48)});
    open();
    press({key_ctrl('B'), KEY_DOWN, 'T', '4', '0', KEY_RETURN, KEY_RETURN, ' '});
    // 100 + 40 is above 127, so that note stays while 20 still goes up to 60.
    EXPECT_EQ(keys_of_list(), (std::vector<uint8_t>{100, 60}));
}

TEST_F(RangeKeys, QuantizeToSixteenthsAtHalfStrength) {
    build({note(5, 60), note(14, 62), eot(48)}); // at 5 and 19
    open();
    press({key_ctrl('B'), KEY_DOWN, 'q', 'A', KEY_RETURN, '5', '0', KEY_RETURN, KEY_RETURN});
    const auto evs = list();
    EXPECT_EQ(evs[0].delta, 2u);  // 5 halfway to 0
    // The half tick goes toward the grid in both directions: 2.5 becomes 2 and 21.5 becomes 22,
    // which leaves 20 between the notes.
    EXPECT_EQ(evs[1].delta, 20u); // 19 halfway to 24: 22
    press({key_ctrl('Z')});
    EXPECT_EQ(list()[0].delta, 5u);
    EXPECT_EQ(list()[1].delta, 14u);
}

TEST_F(RangeKeys, QuantizePicksATripletGrid) {
    build({note(20, 60), eot(48)});
    open();
    press({'Q', 'F', KEY_RETURN, KEY_RETURN, KEY_RETURN}); // 1/8 triplet: 16 ticks
    // From 20 the nearest step is 16; reaching it fully shows that the strength, accepted as
    // offered, is 100 %.
    EXPECT_EQ(list()[0].delta, 16u);
}

// A range copied in a song of one division and pasted in a song of another keeps its musical times.
TEST_F(RangeKeys, TheCutBufferIsRescaledToANewDivision) {
    struct Case {
        uint16_t from, to;
        std::vector<uint32_t> deltas, gates; // of the two copied notes, before and after
        // Times are rounded from the start of the copied range, not delta by delta. In the last
        // case rounding each 3 alone would give 1 and 1 and put the second note at 2 instead of 1.
        std::vector<uint32_t> want_deltas, want_gates;
    } cases[] = {
        {96, 480, {0, 24}, {48, 1}, {0, 120}, {240, 5}},
        {480, 96, {0, 2}, {240, 3}, {0, 0}, {48, 1}},    // 2 ticks round to 0, a gate keeps 1
        {480, 96, {3, 3}, {240, 240}, {1, 0}, {48, 48}}, // at 3 and 6: 0.6 and 1.2 both round to 1
    };
    for (const Case& c : cases) {
        SetUp();
        new_song(c.from, 1);
        build({note(c.deltas[0], 60, 100, c.gates[0]), note(c.deltas[1], 62, 100, c.gates[1]), eot(48)});
        open();
        press({key_ctrl('B'), KEY_DOWN, key_ctrl('K')});
        el_clear(); // the other song
        new_song(c.to, 1);
        build({eot()});
        // Has to come between the cut and the paste; otherwise the notes would go in with the tick
        // counts of the old division.
        ed_ev_cut_rescale(c.from, c.to);
        open();
        press({key_ctrl('C')});
        const auto evs = list();
        // The two pasted notes and the new song's end of track.
        ASSERT_EQ(evs.size(), 3u);
        EXPECT_EQ(evs[0].delta, c.want_deltas[0]) << c.from << " to " << c.to;
        EXPECT_EQ(evs[1].delta, c.want_deltas[1]) << c.from << " to " << c.to;
        EXPECT_EQ(evs[0].gate, c.want_gates[0]) << c.from << " to " << c.to;
        EXPECT_EQ(evs[1].gate, c.want_gates[1]) << c.from << " to " << c.to;
        TearDown();
    }
}

} // namespace
