#include "smf/smf.h"
#include "store/history.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "dos/heap.h"
#include "dos/tmpdir.h"
#include "screen/platform/headless.h"
#include "screen/screen.h"
#include "store/editlist.h"
#include "store/measure.h"
#include "store/notes.h"
#include "store/song.h"
#include "store/store_fixture.h"
#include "store/summary.h"
#include "store/trkbuf.h"
#include "store/trkio.h"
#include "trackedit/track_fixture.h"
#include "trackedit/trackedit.h"

namespace {

// A track: name text at its start (if any), an optional program change, then a few events.
Bytes name_event(uint8_t type, const std::string& text) {
    Bytes b = {0x00, 0xFF, type, static_cast<uint8_t>(text.size())};
    b.insert(b.end(), text.begin(), text.end());
    return b;
}

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

const Bytes kEot = {0x00, 0xFF, 0x2F, 0x00};

// A name of 40 bytes with a Shift-JIS lead byte as its 32nd byte.
std::string long_name() {
    std::string s = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcde";
    s += '\x82';
    s += '\xA0';
    s += "1234567";
    return s;
}

// Track 1: the song title and a second name, a tempo, no channel message, no program.
// Track 2: a name, program 32, notes on channel 2. Track 3: a long name, notes on channel 10.
Bytes track1() {
    return cat({name_event(0x03, "My Song"),
                name_event(0x03, "Conductor"),
                {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20},
                kEot});
}
Bytes track2() {
    return cat({name_event(0x03, "Piano"),
                {0x00, 0xC1, 0x20, 0x00, 0x91, 0x3C, 0x64, 0x30, 0x81, 0x3C, 0x40},
                {0x30, 0xFF, 0x2F, 0x00}});
}
Bytes track3() {
    return cat({name_event(0x03, long_name()), {0x00, 0x99, 0x24, 0x50, 0x18, 0x24, 0x00}, kEot});
}

// Decoded events of a track as the reader gives them (status, data, delta and long-event bytes).
struct Ev {
    uint32_t delta;
    uint8_t status, d1, d2;
    Bytes data;
    bool operator==(const Ev&) const = default;
};

std::vector<Ev> events_of(uint16_t trk) {
    std::vector<Ev> out;
    trk_rewind(trk);
    for (;;) {
        Event ev{};
        int r = trk_get_event(trk, &ev);
        if (r == 2) break;
        Ev e{ev.delta, ev.status, ev.data1, ev.data2, {}};
        if (el_is_long(ev.status) && ev.length) e.data.assign(ev.data, ev.data + ev.length);
        out.push_back(e);
        if (r == 1) break;
    }
    return out;
}

class TrackEdit : public TrackFixture {
  protected:
    static void three_tracks() {
        set_track(1, track1());
        set_track(2, track2());
        set_track(3, track3());
    }

    // Leaves the store with no free byte behind its terminal header, by a filler track after the
    // others that holds an end of track and padding.
    static void fill_store(uint16_t filler) {
        uint32_t free = trkbuf_free(trkbuf_terminal());
        Bytes b(free - 2 * TRKBUF_HDR, 0);
        std::copy(kEot.begin(), kEot.end(), b.begin());
        set_track(filler, b);
        ASSERT_EQ(trkbuf_free(trkbuf_terminal()), TRKBUF_HDR);
    }

    // True when some row of the screen holds text.
    static bool on_screen(const std::string& text) {
        for (int y = 1; y <= 25; ++y)
            if (hl_row(y).find(text) != std::string::npos) return true;
        return false;
    }

    static int select_with(std::initializer_list<uint16_t> keys) {
        hl_keys(keys);
        return tl_select();
    }

    // Puts the bar on track cursor with the window from track top (cursor within its 20 rows), by
    // keys: Home, down to the window's last row (or to the cursor in the first window), up to the
    // cursor.
    static void bar_to(uint16_t cursor, uint16_t top) {
        const int last = top == 1 ? cursor : top + 19;
        hl_key(KEY_HOME);
        for (int t = 1; t < last; ++t)
            hl_key(KEY_DOWN);
        for (int t = last; t > cursor; --t)
            hl_key(KEY_UP);
        hl_key(KEY_ESC);
        ASSERT_EQ(tl_select(), 0);
        ASSERT_EQ(tl_get().cursor, cursor);
        ASSERT_EQ(tl_get().top, top);
    }
};

std::string blanks(int n) {
    return std::string(n, ' ');
}

struct CellCase {
    int x, y;
    std::string text;
};

TEST_F(TrackEdit, ListShowsEveryColumnOfThreeTracks) {
    three_tracks();
    tl_list();
    tl_menu();
    const std::string name3 = long_name().substr(0, 31) + " ";
    const std::vector<CellCase> cells = {
        {2, 1, " EDIT "},
        {1, 2, "Track No: 1  Title:"},
        {20, 2, "My Song" + blanks(53)},
        {2, 3, "No CH PRG Tone_name          SEQ_NAME"},
        // Track 1: no program, its second name in the name column.
        {2, 4, " 1  1" + blanks(24) + "Conductor" + blanks(23)},
        {2, 5, " 2  2  32 WoodBass(Accoutic  Piano"},
        // The lead byte left at the cut of a long name becomes a blank.
        {2, 6, " 3 10" + blanks(24) + name3},
        {1, 7, " --"},
        {1, 23, " --"},
        {66, 3, "COMMAND"},
        {66, 4, "C:COPY"},
        {66, 8, "M:MODIFY CH"},
        {66, 11, "L:TRACK LOAD"},
    };
    for (const CellCase& c : cells)
        EXPECT_EQ(hl_text(c.x, c.y, static_cast<int>(c.text.size())), c.text) << c.x << "," << c.y;
    // PRG and Tone_name stay untouched box background when there is no program.
    EXPECT_EQ(hl_attr(8, 4), ATTR_GREEN + 1);
    EXPECT_EQ(hl_attr(8, 5), ATTR_NORMAL + 1);
}

// Undo and redo with nothing to do say so on row 2 until a key, which the message takes.
TEST_F(TrackEdit, NothingToUndoOrRedoSaysSo) {
    three_tracks();
    hl_watch_row(2);
    hl_keys({KEY_F2, KEY_SHIFT_F5, KEY_F3, KEY_SHIFT_F5, KEY_ESC});
    tl_main();
    std::vector<std::string> said;
    for (const std::string& row : hl_watched())
        if (row.rfind("Nothing to", 0) == 0) said.push_back(row.substr(0, 15));
    EXPECT_EQ(said, (std::vector<std::string>{"Nothing to undo", "Nothing to redo"}));
    EXPECT_EQ(hl_starved(), 0);
}

TEST_F(TrackEdit, ANulInsideANameShowsAsABlank) {
    set_track(1, cat({name_event(0x03, std::string("My\0Song", 7)), name_event(0x03, std::string("ab\0cd", 5)), kEot}));
    tl_list();
    EXPECT_EQ(hl_text(20, 2, 8), "My Song ");
    EXPECT_EQ(hl_text(31, 4, 6), "ab cd ");
}

TEST_F(TrackEdit, ListOfAnEmptySongShowsDashesOnEveryRow) {
    tl_list();
    for (int y = 4; y <= 23; ++y)
        EXPECT_EQ(hl_text(2, y, 4), "--  ") << y;
}

struct MoveCase {
    uint16_t ntrks, cursor, key, expected;
};

TEST_F(TrackEdit, CursorWrapsAtBothEndsAndHomeAndEndGoThere) {
    const std::vector<MoveCase> cases = {
        {0, 1, KEY_UP, 1},   {0, 1, KEY_DOWN, 1},  {3, 3, KEY_DOWN, 1},
        {3, 1, KEY_UP, 3},   {3, 1, KEY_SPACE, 2}, {3, 7, KEY_DOWN, 2}, // 7 is first brought back to 1
        {3, 2, KEY_HOME, 1}, {3, 1, KEY_END, 3},   {3, 3, KEY_END, 3},  {0, 1, KEY_END, 1},
        {0, 1, KEY_HOME, 1},
    };
    for (const MoveCase& c : cases) {
        // A bar past the song's end is left by a longer song that was there before.
        song_reset();
        set_track_count(std::max(c.ntrks, c.cursor));
        bar_to(c.cursor, 1);
        song_reset();
        set_track_count(c.ntrks);
        EXPECT_EQ(select_with({c.key, KEY_ESC}), 0);
        EXPECT_EQ(tl_get().cursor, c.expected) << c.ntrks << " " << c.cursor << " " << c.key;
    }
}

// Tracks named by their number, on channels 1 to 16 in turn.
void numbered_tracks(uint16_t n) {
    for (uint16_t t = 1; t <= n; ++t) {
        const uint8_t ch = static_cast<uint8_t>(t % 16);
        set_track(t, cat({name_event(0x03, "T" + std::to_string(t)),
                          {0x00, static_cast<uint8_t>(0x90 | ch), 0x3C, 0x64, 0x30, static_cast<uint8_t>(0x80 | ch),
                           0x3C, 0x40},
                          kEot}));
    }
}

struct ScrollCase {
    uint16_t cursor, top;
    std::vector<uint16_t> keys;
    uint16_t expected_cursor, expected_top;
};

// The 20 rows are a window over the tracks: it follows the bar at its edges, pages with ROLL UP and
// ROLL DOWN, and goes along with Home, End and the wrap-around at both ends.
TEST_F(TrackEdit, TheListScrollsOverMoreTracksThanItsRows) {
    numbered_tracks(45);
    std::vector<uint16_t> twenty_downs(20, KEY_DOWN);
    const std::vector<ScrollCase> cases = {
        {1, 1, twenty_downs, 21, 2},        {21, 2, {KEY_UP}, 20, 2},
        {2, 2, {KEY_UP}, 1, 1},             {1, 1, {KEY_UP}, 45, 26},
        {45, 26, {KEY_DOWN}, 1, 1},         {1, 1, {KEY_ROLLDOWN}, 21, 21},
        {21, 21, {KEY_ROLLDOWN}, 41, 26},   {41, 26, {KEY_ROLLDOWN}, 45, 26},
        {45, 26, {KEY_ROLLUP}, 25, 6},      {3, 1, {KEY_ROLLUP}, 1, 1},
        {10, 1, {KEY_END}, 45, 26},         {45, 26, {KEY_HOME}, 1, 1},
    };
    for (const ScrollCase& c : cases) {
        bar_to(c.cursor, c.top);
        tl_list();
        for (uint16_t k : c.keys)
            hl_key(k);
        hl_key(KEY_ESC);
        EXPECT_EQ(tl_select(), 0);
        const std::string at = std::to_string(c.cursor) + " " + std::to_string(c.keys.back());
        EXPECT_EQ(tl_get().cursor, c.expected_cursor) << at;
        EXPECT_EQ(tl_get().top, c.expected_top) << at;
        // The rows show the window, the bar on the cursor track's row, the edge where the window is.
        const uint16_t row = static_cast<uint16_t>(4 + c.expected_cursor - c.expected_top);
        EXPECT_EQ(hl_text(2, 4, 2), (c.expected_top < 10 ? " " : "") + std::to_string(c.expected_top)) << at;
        if (c.expected_cursor > 1) { // track 1's name is the title
            EXPECT_EQ(hl_text(31, row, 3), "T" + std::to_string(c.expected_cursor).substr(0, 2)) << at;
        }
        EXPECT_EQ(hl_text(10, 2, 2), (c.expected_cursor < 10 ? " " : "") + std::to_string(c.expected_cursor)) << at;
        const std::string mark = std::string(c.expected_top > 1 ? "^" : " ") + " " +
                                 std::to_string(c.expected_top) + "-" + std::to_string(c.expected_top + 19) +
                                 " of 45 " + (c.expected_top < 26 ? "v" : " ");
        EXPECT_TRUE(on_screen(mark)) << at << " " << hl_row(24);
    }
}

// Every command works on a track past the first window, and COPY takes its destination across it.
TEST_F(TrackEdit, CommandsWorkOnTracksPastTheFirstWindow) {
    numbered_tracks(30);
    const Bytes twenty_sixth = track_bytes(26);
    bar_to(3, 1);
    tl_list();
    EXPECT_EQ(select_with({'C', KEY_ROLLDOWN, KEY_RETURN}), 1); // 3 over 23
    EXPECT_STREQ(summary_name(23, 1), "T3");
    EXPECT_EQ(select_with({KEY_DOWN, KEY_DOWN, 'D'}), 1); // 25 goes, 26 moves down
    EXPECT_EQ(song.ntrks, 29);
    EXPECT_EQ(track_bytes(25), twenty_sixth);
    EXPECT_EQ(select_with({KEY_DOWN, 'I'}), 1);
    EXPECT_EQ(song.ntrks, 30);
    EXPECT_STREQ(summary_name(26, 1), "new track");
    EXPECT_EQ(select_with({KEY_END, 'M', KEY_ROLLUP, KEY_RETURN}), 1); // channel 15 to 16
    EXPECT_EQ(summary_channel(30), 16);
    EXPECT_EQ(select_with({KEY_UP, 'V', KEY_ROLLDOWN, KEY_RETURN}), 1); // 99 %
    const std::vector<Ev> scaled = events_of(29);
    EXPECT_EQ(scaled[1].d2, 99);
}

// Numbers of more than two digits widen their column; the columns after it move over, and row 2 and
// the entry windows take the cells of their label's "No".
TEST_F(TrackEdit, WideTrackNumbersMoveTheColumnsOver) {
    numbered_tracks(120);
    bar_to(120, 101);
    tl_list();
    hl_keys({KEY_ESC});
    tl_select();
    EXPECT_EQ(hl_text(2, 3, 38), "No  CH PRG Tone_name          SEQ_NAME");
    EXPECT_EQ(hl_text(2, 23, 10), "120  9    ");
    EXPECT_EQ(hl_text(32, 23, 4), "T120");
    EXPECT_EQ(hl_text(1, 2, 21), "Track:  120  Title:T1");
}

TEST_F(TrackEdit, ReturnOrEChoosesTheTrackWithTheBarLeftOn) {
    three_tracks();
    tl_list();
    for (uint16_t key : {uint16_t{KEY_RETURN}, uint16_t{'E'}, uint16_t{'e'}}) {
        bar_to(1, 1);
        EXPECT_EQ(select_with({KEY_DOWN, key}), 2);
        EXPECT_EQ(tl_get().edit_track, 2);
        EXPECT_EQ(hl_text(10, 2, 2), " 2");
        EXPECT_EQ(hl_attr(2, 5), ATTR_REVERSE + 1);
        EXPECT_EQ(hl_attr(62, 5), ATTR_REVERSE + 1);
        EXPECT_EQ(hl_attr(2, 4), ATTR_NORMAL + 1);
    }
}

TEST_F(TrackEdit, LowerCaseDDeletesTheCursorTrack) {
    three_tracks();
    EXPECT_EQ(select_with({KEY_DOWN, 'd'}), 1);
    EXPECT_EQ(song.ntrks, 2);
    EXPECT_EQ(track_bytes(2), track3());
}

TEST_F(TrackEdit, CopyWindowCancelledCopiesNothingAndIgnoresCommands) {
    three_tracks();
    tl_list();
    tl_menu();
    const std::string under = hl_text(65, 16, 16);
    EXPECT_EQ(select_with({'C', KEY_DOWN, 'D', 'I', 'M', 'V', 'S', 'L', KEY_ESC, KEY_ESC}), 0);
    EXPECT_EQ(tl_get().copy_mode, 0);
    EXPECT_EQ(hl_text(65, 16, 16), under);
    EXPECT_EQ(hl_keys_left(), 0);
    EXPECT_EQ(song.ntrks, 3);
    EXPECT_EQ(track_bytes(1), track1());
    EXPECT_EQ(track_bytes(2), track2());
    EXPECT_EQ(track_bytes(3), track3());
}

TEST_F(TrackEdit, WithoutMemoryForItsWindowACommandIsSkipped) {
    three_tracks();
    heap_fail_next();
    EXPECT_EQ(select_with({'C', KEY_ESC}), 0); // C was skipped, so ESC leaves
    EXPECT_EQ(tl_get().copy_mode, 0);
    for (void (*command)(uint16_t) : {tl_mch, tl_vel}) {
        heap_fail_next();
        hl_keys({'5', KEY_RETURN});
        command(2);
        EXPECT_EQ(hl_keys_left(), 2);
        scr_headless();
    }
    EXPECT_EQ(track_bytes(2), track2());
}

TEST_F(TrackEdit, CopyModeReturnCopiesTheSourceOverTheDestination) {
    three_tracks();
    tl_list();
    EXPECT_EQ(select_with({KEY_DOWN, 'c', KEY_DOWN, KEY_RETURN}), 1);
    EXPECT_EQ(tl_get().copy_mode, 0);
    EXPECT_EQ(track_bytes(2), track2());
    // Track 3 now holds track 2's events as the edit list writes them: the note-off under running
    // status and the end of track at its own time.
    const Bytes copied =
        cat({name_event(0x03, "Piano"),
             {0x00, 0xC1, 0x20, 0x00, 0x91, 0x3C, 0x64, 0x30, 0x3C, 0x00, 0x30, 0xFF, 0x2F, 0x00}});
    EXPECT_EQ(track_bytes(3), copied);
}

TEST_F(TrackEdit, CopyOntoItselfChangesNothing) {
    three_tracks();
    tl_copy(2, 2);
    EXPECT_EQ(track_bytes(2), track2());
}

TEST_F(TrackEdit, InsertOnTrackTwoOfThreeShiftsTheOthersUp) {
    three_tracks();
    trk_chan_set(2, 2);
    tl_insert(2);
    EXPECT_EQ(song.ntrks, 4);
    const Bytes fresh = {0x00, 0xFF, 0x01, 0x0A, 'n',  'e',  'w',  ' ',  't',
                         'r',  'a',  'c',  'k',  0x00, 0x00, 0xFF, 0x2F, 0x00};
    EXPECT_EQ(track_bytes(2), fresh);
    EXPECT_EQ(track_bytes(1), track1());
    EXPECT_EQ(track_bytes(3), track2());
    EXPECT_EQ(track_bytes(4), track3());
    EXPECT_EQ(trk_chan_get(2), 1);
    tl_list();
    EXPECT_EQ(hl_text(2, 5, 38), " 2  1" + blanks(24) + "new track");
    EXPECT_EQ(hl_text(2, 7, 5), " 4 10");
}

TEST_F(TrackEdit, InsertMovesATrackWithoutDataUpWithTheOthers) {
    set_track(1, track1());
    set_track(3, track3());
    tl_insert(1);
    EXPECT_EQ(song.ntrks, 4);
    EXPECT_EQ(track_bytes(2), track1());
    EXPECT_STREQ(summary_name(3, 1), "delete");
    EXPECT_EQ(track_bytes(4), track3());
}

TEST_F(TrackEdit, InsertOnAnEmptySongMakesTrackOne) {
    tl_insert(1);
    EXPECT_EQ(song.ntrks, 1);
    EXPECT_STREQ(summary_name(1, 1), "new track");
}

TEST_F(TrackEdit, InsertAndTrackLoadGoOnPastTwentyTracks) {
    for (uint16_t t = 1; t <= 20; ++t)
        set_track(t, kEot);
    tl_insert(21);
    EXPECT_EQ(song.ntrks, 21);
    EXPECT_STREQ(summary_name(21, 1), "new track");
    hl_keys({KEY_ESC});
    tl_load(5);
    EXPECT_EQ(hl_keys_left(), 0); // the file selector took the ESC: cancelled, nothing changed
    EXPECT_EQ(song.ntrks, 21);
}

// A song of as many tracks as a MIDI file can count takes no more, and says so until a key.
TEST_F(TrackEdit, InsertAndTrackLoadOnAFullSongSayWhy) {
    set_track_count(SONG_MAX_TRACKS); // tracks without data
    hl_keys({'x', 'x'});
    tl_insert(5);
    EXPECT_TRUE(on_screen("The song holds 65535 tracks"));
    tl_load(5);
    EXPECT_EQ(song.ntrks, SONG_MAX_TRACKS);
    EXPECT_EQ(hl_keys_left(), 0); // each held its line until a key; no file selector was shown
    EXPECT_EQ(trkbuf_insert_track(1), 0);
}

TEST_F(TrackEdit, InsertWithoutRoomLeavesATrackWithoutDataAndHoldsTheMessage) {
    three_tracks();
    fill_store(4);
    hl_keys({'x'});
    tl_insert(2);
    EXPECT_TRUE(on_screen("Out of memory! [ed_trk_insert]"));
    EXPECT_EQ(hl_keys_left(), 0);
    EXPECT_EQ(song.ntrks, 5);
    EXPECT_STREQ(summary_name(2, 1), "delete");
    EXPECT_EQ(track_bytes(3), track2());
}

// Track on channel 1 with every kind of channel message, a meta and a SysEx event.
Bytes mixed_track() {
    return cat(
        {name_event(0x03, "Mix"),
         {0x00, 0xF0, 0x03, 0x41, 0x10, 0xF7, 0x00, 0x90, 0x3C, 0x64, 0x00, 0xB0, 0x07, 0x64, 0x00, 0xC0,
          0x05, 0x00, 0xD0, 0x20, 0x00, 0xE0, 0x00, 0x40, 0x00, 0xA0, 0x3C, 0x10, 0x30, 0x80, 0x3C, 0x00},
         kEot});
}

TEST_F(TrackEdit, ModifyChannelTenMovesEveryChannelMessage) {
    set_track(1, mixed_track());
    tl_list();
    const std::string under = hl_text(65, 16, 16);
    hl_type("10");
    hl_key(KEY_RETURN);
    tl_mch(1);
    EXPECT_EQ(hl_text(65, 16, 16), under);
    std::vector<uint8_t> statuses;
    for (const Ev& e : events_of(1))
        statuses.push_back(e.status);
    // Name, SysEx, then note, control, program, pressure, bend, poly pressure, the note-off
    // (as a note-on of velocity 0) and the end of track.
    EXPECT_EQ(statuses, (std::vector<uint8_t>{0x03, 0xF0, 0x99, 0xB9, 0xC9, 0xD9, 0xE9, 0xA9, 0x99, 0x2F}));
    EXPECT_EQ(events_of(1)[1].data, (Bytes{0x41, 0x10, 0xF7}));
    EXPECT_EQ(summary_channel(1), 10);
}

TEST_F(TrackEdit, ModifyChannelEscapeChangesNothing) {
    set_track(1, mixed_track());
    hl_type("10");
    hl_key(KEY_ESC);
    tl_mch(1);
    EXPECT_EQ(track_bytes(1), mixed_track());
}

struct VelCase {
    const char* percent;
    uint8_t in, out;
};

TEST_F(TrackEdit, ModifyVelocityScalesRoundsDownAndClamps) {
    const std::vector<VelCase> cases = {
        {"50", 100, 50}, {"50", 1, 1}, {"50", 127, 63}, {"200", 100, 127}, {"200", 40, 80}, {"100", 77, 77},
    };
    for (const VelCase& c : cases) {
        const Bytes before = {0x00, 0x90, 0x3C, c.in, 0x30, 0x80, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00};
        set_track(1, before);
        hl_type(c.percent);
        hl_key(KEY_RETURN);
        tl_vel(1);
        const std::vector<Ev> evs = events_of(1);
        ASSERT_GE(evs.size(), 3u);
        EXPECT_EQ(evs[0].d2, c.out) << c.percent << "% of " << int{c.in};
        if (c.in == c.out)
            EXPECT_EQ(track_bytes(1), before) << "nothing to scale: the track keeps its bytes";
        else
            EXPECT_EQ(evs[1].d2, 0) << "the note-off stays velocity 0";
    }
}

TEST_F(TrackEdit, FailedWriteBackHoldsTheMessageAndKeepsTheTrack) {
    // The note without a note-off gets one at the end of track: three bytes more than the store has.
    const Bytes t1 = {0x00, 0x90, 0x3C, 0x64, 0x60, 0xFF, 0x2F, 0x00};
    set_track(1, t1);
    fill_store(2);
    hl_type("10");
    hl_keys({KEY_RETURN, 'x'});
    tl_mch(1);
    EXPECT_TRUE(on_screen("Out of memory![WriteML]"));
    EXPECT_EQ(hl_keys_left(), 0);
    EXPECT_EQ(track_bytes(1), t1);
}

TEST_F(TrackEdit, TrackTooLargeForTheEditListHoldsTheMessage) {
    three_tracks();
    // Take every free cell but one: track 2 no longer fits into the edit list.
    Event ev{};
    ev.status = 0x90;
    while (el_room() > 1)
        ASSERT_NE(el_insert(&ev), 0u);
    const Bytes before = track_bytes(3);
    hl_keys({'x'});
    tl_copy(2, 3);
    EXPECT_EQ(hl_keys_left(), 0) << "the message waits for a key";
    EXPECT_TRUE(on_screen("Out of memory![ReadML]"));
    EXPECT_EQ(track_bytes(3), before);
}

TEST_F(TrackEdit, TrackSaveThenTrackLoadCopiesTheBytes) {
    TmpDir dir;
    three_tracks();
    hl_type((dir.path + "trk").c_str());
    hl_key(KEY_RETURN);
    tl_save(2);
    const std::string file = dir.read("trk.MID");
    ASSERT_EQ(file.substr(0, 14), std::string("MThd\0\0\0\6\0\0\0\1\0\x30", 14));
    hl_type((dir.path + "trk").c_str());
    hl_key(KEY_RETURN);
    tl_load(1);
    EXPECT_EQ(song.ntrks, 4);
    EXPECT_EQ(track_bytes(1), track2());
    EXPECT_EQ(track_bytes(2), track1());
    EXPECT_EQ(trk_chan_get(1), 2);
}

TEST_F(TrackEdit, TrackFileFailuresShowTheirLineAndWaitForAKey) {
    TmpDir dir;
    three_tracks();
    hl_type((dir.path + "missing").c_str());
    hl_keys({KEY_RETURN, 'x'});
    tl_load(1);
    // The line has row 2 to itself: it is not appended to the typed name.
    EXPECT_EQ(hl_row(2), "file I/O error: No such file or directory" + blanks(39));
    EXPECT_EQ(hl_keys_left(), 0);
    EXPECT_EQ(song.ntrks, 3);

    hl_type((dir.path + "no/such/dir/trk").c_str());
    hl_keys({KEY_RETURN, 'x'});
    tl_save(2);
    EXPECT_EQ(hl_row(2), "file over fullow: No such file or directory" + blanks(37));
    EXPECT_EQ(hl_keys_left(), 0);
}

TEST_F(TrackEdit, EditWritesTheListBackOnlyWhenItChanged) {
    const Bytes rewritten =
        cat({name_event(0x03, "Piano"),
             {0x00, 0xC1, 0x20, 0x00, 0x91, 0x3D, 0x64, 0x30, 0x3D, 0x00, 0x30, 0xFF, 0x2F, 0x00}});
    const struct {
        const char* what;
        std::vector<uint16_t> keys; // inside the event editor, on the first event (RETURN moves down)
        Bytes track2;
    } cases[] = {
        {"looked at", {KEY_RETURN, KEY_RETURN, KEY_RETURN}, track2()},
        // nothing to undo: a key takes the message away
        {"key typed over with itself", {KEY_RETURN, KEY_RETURN, '6', '0', KEY_RETURN, KEY_F2, KEY_SHIFT_F5}, track2()},
        {"key changed", {KEY_RETURN, KEY_RETURN, '6', '1', KEY_RETURN}, rewritten},
        // the play wrote the change into the track; undone, the track gets its own bytes back
        {"key changed, played, undone", {KEY_RETURN, KEY_RETURN, '6', '1', KEY_RETURN, 'P', ' ', KEY_F2}, track2()},
        // a play of the undone list puts the track's own bytes back, as leaving the editor would (ESC
        // goes back from the play)
        {"key changed, played, undone, played",
         {KEY_RETURN, KEY_RETURN, '6', '1', KEY_RETURN, 'P', ' ', KEY_F2, 'P', ' ', KEY_ESC},
         track2()},
    };
    for (const auto& c : cases) {
        SetUp();
        three_tracks();
        hl_keys({KEY_DOWN, 'E'});
        for (uint16_t k : c.keys)
            hl_key(k);
        hl_keys({KEY_ESC, KEY_ESC});
        tl_main();
        EXPECT_EQ(hl_keys_left(), 0) << c.what;
        EXPECT_EQ(hl_starved(), 0) << c.what;
        EXPECT_EQ(track_bytes(2), c.track2) << c.what;
        EXPECT_EQ(track_bytes(1), track1()) << c.what;
        EXPECT_EQ(tl_get().cursor, 2) << c.what;
        TearDown();
    }
}

struct ChangeCase {
    const char* what;
    std::vector<uint16_t> keys; // in the track list, ending with its ESC
    int changed;
};

TEST_F(TrackEdit, CommandsThatChangeTheSongMarkItChanged) {
    const std::vector<ChangeCase> cases = {
        {"delete", {'D', KEY_ESC}, 1},
        {"insert", {'I', KEY_ESC}, 1},
        {"channel", {KEY_DOWN, 'M', '1', '5', KEY_RETURN, KEY_ESC}, 1},
        {"channel the messages have already", {KEY_DOWN, 'M', KEY_RETURN, KEY_ESC}, 0},
        {"velocity at 100 %", {KEY_DOWN, 'V', KEY_RETURN, KEY_ESC}, 0},
        {"event editor, only looked", {'E', KEY_RETURN, KEY_ESC, KEY_ESC}, 0},
        {"channel cancelled", {'M', KEY_ESC, KEY_ESC}, 0},
        {"velocity cancelled", {'V', KEY_ESC, KEY_ESC}, 0},
        {"copy", {'C', KEY_DOWN, KEY_RETURN, KEY_ESC}, 1},
        {"copy cancelled", {'C', KEY_ESC, KEY_ESC}, 0},
        {"track save cancelled", {'S', KEY_ESC, KEY_ESC}, 0},
        {"track load cancelled", {'L', KEY_ESC, KEY_ESC}, 0},
        {"event editor with a cut", {'E', 0x19, KEY_ESC, KEY_ESC}, 1},
        {"event editor: a cut played and undone", {KEY_DOWN, 'E', 0x19, 'P', ' ', KEY_F2, KEY_ESC, KEY_ESC}, 0},
        {"cursor moves only", {KEY_DOWN, KEY_UP, KEY_ESC}, 0},
    };
    for (const ChangeCase& c : cases) {
        SetUp(); // the editor's state too: a cut buffer left by a case names cells of the old pool
        three_tracks();
        song_mark_saved();
        for (uint16_t k : c.keys)
            hl_key(k);
        tl_main();
        EXPECT_EQ(song_changed(), c.changed) << c.what;
        EXPECT_EQ(hl_keys_left(), 0) << c.what;
    }
}

// A one-track pattern saved at division 96: a name, a note of one quarter, the end a half later.
std::string pattern96() {
    const Bytes track = {0x00, 0xFF, 0x03, 0x03, 'P',  'a',  't',  0x00, 0x92, 0x3C,
                         0x64, 0x60, 0x82, 0x3C, 0x00, 0x30, 0xFF, 0x2F, 0x00};
    std::string f("MThd\0\0\0\6\0\0\0\1\0\x60MTrk\0\0\0", 21);
    f += static_cast<char>(track.size());
    return f + std::string(track.begin(), track.end());
}

// The three tracks at the start division 48 with their channel table and measure map refreshed.
void three_tracks_summarised() {
    set_track(1, track1());
    set_track(2, track2());
    set_track(3, track3());
    for (uint16_t t = 1; t <= 3; ++t)
        summary_channel(t);
    meas_build();
}

TEST_F(TrackEdit, TrackLoadOfAnotherDivisionIsRescaledToTheSongsAndSaysSo) {
    TmpDir dir;
    dir.write("PAT.MID", pattern96());
    three_tracks_summarised();
    hl_type(dir.at("PAT").c_str());
    hl_keys({KEY_RETURN, 'x'});
    tl_load(2);
    EXPECT_EQ(hl_row(2), "division 96 rescaled to 48" + blanks(54));
    EXPECT_EQ(hl_keys_left(), 0);
    EXPECT_EQ(song.division, 48);
    EXPECT_EQ(track_bytes(2), (Bytes{0x00, 0xFF, 0x03, 0x03, 'P', 'a', 't', 0x00, 0x92, 0x3C, 0x64, 0x30,
                                     0x82, 0x3C, 0x00, 0x18, 0xFF, 0x2F, 0x00}));
    EXPECT_EQ(track_bytes(3), track2());
    EXPECT_EQ(trk_chan_get(2), 3);
}

TEST_F(TrackEdit, TrackLoadIntoAnEmptySongTakesTheDivisionOverAndSaysSo) {
    TmpDir dir;
    dir.write("PAT.MID", pattern96());
    hl_type(dir.at("PAT").c_str());
    hl_keys({KEY_RETURN, 'x'});
    tl_load(1);
    EXPECT_EQ(hl_row(2), "division 96 taken over" + blanks(58));
    EXPECT_EQ(hl_keys_left(), 0);
    EXPECT_EQ(song.division, 96);
    const std::string file = pattern96();
    EXPECT_EQ(track_bytes(1), Bytes(file.begin() + 22, file.end()));
}

// The song as a file image: header and every track's bytes.
Bytes song_image() {
    Bytes b(smf_save_size());
    uint32_t len = 0;
    EXPECT_EQ(smf_save_mem(b.data(), uint32_t(b.size()), &len), SMF_OK);
    return b;
}

// A TRACK LOAD cancelled in the selector or in the list of a file's tracks, or one that fails, leaves
// the song as it was: no new track, nothing to undo, not changed.
TEST_F(TrackEdit, TrackLoadCancelledOrFailedLeavesTheSongAsItWas) {
    TmpDir dir;
    const std::string two = std::string("MThd\0\0\0\6\0\1\0\2\0\x60", 14) + pattern96().substr(14) + pattern96().substr(14);
    dir.write("TWO.MID", two);
    dir.write("CUT.MID", pattern96().substr(0, 30)); // the file ends inside the track's bytes
    const struct {
        const char* what;
        std::string typed; // the name typed in the selector ("" for ESC there)
        std::vector<uint16_t> then;
    } cases[] = {
        {"ESC in the selector", "", {}},
        {"ESC in the list of tracks", "TWO", {KEY_ESC}},
        {"no such file", "NONE", {'x'}},
        {"a file cut short", "CUT", {'x'}},
    };
    for (const auto& c : cases) {
        SetUp();
        three_tracks_summarised();
        song_mark_saved();
        const Bytes before = song_image();
        const std::vector<MeasEntry> map(meas_map, meas_map + MEAS_MAP_SIZE);
        hl_key('L');
        if (c.typed.empty()) {
            hl_key(KEY_ESC);
        } else {
            hl_type(dir.at(c.typed).c_str());
            hl_key(KEY_RETURN);
        }
        for (uint16_t k : c.then)
            hl_key(k);
        hl_key(KEY_ESC);
        tl_main();
        EXPECT_EQ(song_image(), before) << c.what;
        EXPECT_EQ(song.ntrks, 3) << c.what;
        EXPECT_EQ(song_changed(), 0) << c.what;
        EXPECT_EQ(hist_song_undo_count(), 0) << c.what;
        EXPECT_EQ(std::memcmp(map.data(), meas_map, sizeof meas_map), 0) << c.what;
        EXPECT_EQ(hl_keys_left(), 0) << c.what;
    }
}

// A file of more tracks than the list's window scrolls: ROLL DOWN and DOWN reach track 23 of 25.
TEST_F(TrackEdit, TrackLoadListScrollsOverManyTracks) {
    TmpDir dir;
    std::string file("MThd\0\0\0\6\0\1\0\x19\0\x30", 14);
    for (int k = 1; k <= 25; ++k) {
        const std::string name = "T" + std::to_string(k);
        std::string body = std::string("\0\xff\x03", 3) + char(name.size()) + name + std::string("\0\xff\x2f\0", 4);
        file += std::string("MTrk\0\0\0", 7) + char(body.size()) + body;
    }
    dir.write("MANY.MID", file);
    three_tracks_summarised();
    hl_type(dir.at("MANY").c_str());
    hl_keys({KEY_RETURN, KEY_ROLLDOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_RETURN});
    tl_load(1);
    EXPECT_EQ(hl_keys_left(), 0);
    EXPECT_EQ(song.ntrks, 4);
    EXPECT_EQ(track_bytes(1), (Bytes{0x00, 0xFF, 0x03, 0x03, 'T', '2', '3', 0x00, 0xFF, 0x2F, 0x00}));
}

// A track of a format-1 file is picked from the list of the file's tracks and rescaled to the song's
// division as a format-0 track is.
TEST_F(TrackEdit, TrackLoadPicksATrackOfAFormat1File) {
    TmpDir dir;
    const std::string conductor = std::string("MTrk\0\0\0\x0f\0\xff\x03\x07" "Tempo 1\0\xff\x2f\0", 23);
    dir.write("SONG.MID", std::string("MThd\0\0\0\6\0\1\0\2\0\x60", 14) + conductor + pattern96().substr(14));
    three_tracks_summarised();
    hl_type(dir.at("SONG").c_str());
    hl_keys({KEY_RETURN, KEY_DOWN, KEY_RETURN, 'x'});
    tl_load(2);
    EXPECT_EQ(hl_keys_left(), 0);
    EXPECT_EQ(song.ntrks, 4);
    EXPECT_EQ(track_bytes(2), (Bytes{0x00, 0xFF, 0x03, 0x03, 'P', 'a', 't', 0x00, 0x92, 0x3C, 0x64, 0x30,
                                     0x82, 0x3C, 0x00, 0x18, 0xFF, 0x2F, 0x00}));
    EXPECT_EQ(track_bytes(3), track2());

    SmfTrackInfo t[20];
    uint16_t count = 0, format = 0;
    ASSERT_EQ(smf_list_tracks(dir.at("SONG.MID").c_str(), t, 20, &count, &format), SMF_OK);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(format, 1);
    EXPECT_STREQ(t[0].name, "Tempo 1");
    EXPECT_EQ(t[0].channel, 0);
    EXPECT_EQ(t[0].events, 2u);
    EXPECT_STREQ(t[1].name, "Pat");
    EXPECT_EQ(t[1].channel, 3);
    EXPECT_EQ(t[1].events, 4u);
}

// 60 notes held under the sustain pedal on channel 1, released one by one.
Bytes sixty_notes() {
    Bytes b = {0x00, 0xB0, 0x40, 0x7F};
    for (uint8_t k = 0; k < 60; ++k)
        b.insert(b.end(), {0x00, 0x90, static_cast<uint8_t>(30 + k), static_cast<uint8_t>(40 + k)});
    for (uint8_t k = 0; k < 60; ++k)
        b.insert(b.end(), {0x0A, 0x80, static_cast<uint8_t>(30 + k), 0x40});
    b.insert(b.end(), {0x00, 0xB0, 0x40, 0x00, 0x00, 0xFF, 0x2F, 0x00});
    return b;
}

// What the track played before, with a change applied to its channel messages.
TrackPlay changed(TrackPlay p, void (*change)(Played&)) {
    for (Played& e : p.events)
        if (e.status >= 0x80 && e.status < 0xF0) change(e);
    std::sort(p.events.begin(), p.events.end());
    return p;
}

// Tracks holding what the conversions once lost, through every command that converts them: each note
// keeps its channel, key, velocity, start and length, each other event its time and bytes, and the
// track its end, but for what the command changes.
TEST_F(TrackEdit, CommandsKeepEveryNoteAndTheEndOfTrack) {
    const struct {
        const char* what;
        Bytes track;
    } tracks[] = {
        {"zero-length drum hits", {0x00, 0x99, 0x24, 0x64, 0x00, 0x89, 0x24, 0x40, 0x30, 0x99,
                                   0x26, 0x50, 0x00, 0x26, 0x00, 0x81, 0x40, 0xFF, 0x2F, 0x00}},
        {"a note without its note-off", {0x00, 0x91, 0x3C, 0x50, 0x83, 0x00, 0xFF, 0x2F, 0x00}},
        {"a pad of 70,000 ticks",
         {0x00, 0x91, 0x3C, 0x50, 0x84, 0xA2, 0x70, 0x81, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00}},
        {"end of track on a bar line",
         {0x00, 0x91, 0x3C, 0x50, 0x30, 0x3C, 0x00, 0x81, 0x10, 0xFF, 0x2F, 0x00}},
        {"60 notes under the sustain pedal", sixty_notes()},
    };
    for (const auto& t : tracks) {
        SCOPED_TRACE(t.what);
        SetUp();
        set_track(1, t.track);
        set_track(2, kEot);
        const TrackPlay before = what_plays(1);
        tl_copy(1, 2);
        EXPECT_EQ(what_plays(2), before) << "COPY";
        hl_type("16");
        hl_key(KEY_RETURN);
        tl_mch(1);
        const TrackPlay on16 =
            changed(before, [](Played& e) { e.status = static_cast<uint8_t>(e.status | 0x0F); });
        EXPECT_EQ(what_plays(1), on16) << "MCH";
        hl_type("50");
        hl_key(KEY_RETURN);
        tl_vel(1);
        EXPECT_EQ(what_plays(1), changed(on16,
                                         [](Played& e) {
                                             if ((e.status & 0xF0) == 0x90)
                                                 e.data2 =
                                                     static_cast<uint8_t>(e.data2 / 2 ? e.data2 / 2 : 1);
                                         }))
            << "VEL";
        EXPECT_EQ(hl_keys_left(), 0);
        TearDown();
    }
}

// A note held over a million pitch bends, one a tick: E opens it, it pages, End and Up reach its last
// bend, DEL takes that out (its tick goes to the note-off after it), and leaving writes the rest back.
TEST_F(TrackEdit, MillionEventTrackIsEditedAndWrittenBack) {
    store_reset(HEAP_DEFAULT_CAPACITY);
    Bytes t = {0x00, 0x90, 0x3C, 0x40, 0x00, 0xE0, 0x00, 0x00};
    for (uint32_t i = 1; i < 1000000; ++i) {
        const uint32_t v = i * 64 % 0x4000;
        t.insert(t.end(), {0x01, static_cast<uint8_t>(v & 0x7F), static_cast<uint8_t>(v >> 7)});
    }
    const Bytes tail = {0x00, 0x90, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00};
    t.insert(t.end(), tail.begin(), tail.end());
    set_track(1, t);
    hl_key('E');
    hl_key_shift(KEY_DOWN); // a page on, twice
    hl_key_shift(KEY_DOWN);
    hl_keys({KEY_END, KEY_UP, KEY_DEL});
    tl_main();
    EXPECT_EQ(hl_starved(), 2);
    Bytes want(t.begin(), t.end() - static_cast<long>(tail.size()) - 3);
    want.insert(want.end(), {0x01, 0x90, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00});
    EXPECT_EQ(track_bytes(1), want);
}

// A track with a SysEx of 70,000 bytes goes through every command that uses the edit list whole.
TEST_F(TrackEdit, EventsPast16BitsGoThroughTheEditListWhole) {
    Bytes t1 = {0x00, 0xF0, 0x84, 0xA2, 0x70}; // 70,000 bytes
    t1.resize(t1.size() + 70000, 0x11);
    t1.back() = 0xF7;
    t1.insert(t1.end(), {0x00, 0x90, 0x3C, 0x40, 0x30, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00});
    const size_t note = t1.size() - 11; // the note-on's delta
    Bytes on_15 = t1;
    on_15[note + 1] = 0x9E;
    Bytes half = t1;
    half[note + 3] = 0x20;
    const struct {
        const char* what;
        const char* typed;
        void (*command)();
        uint16_t track;
        const Bytes& after;
    } commands[] = {
        {"COPY", "", [] { tl_copy(1, 2); }, 2, t1},
        {"MCH", "15\r", [] { tl_mch(1); }, 1, on_15},
        {"VEL", "50\r", [] { tl_vel(1); }, 1, half},
    };
    for (const auto& c : commands) {
        SetUp();
        set_track(1, t1);
        set_track(2, kEot);
        hl_type(c.typed);
        c.command();
        EXPECT_EQ(track_bytes(c.track), c.after) << c.what;
        if (c.track != 1) {
            EXPECT_EQ(track_bytes(1), t1) << c.what;
        }
        TearDown();
    }
    // E and ESC: the track is looked at and left as it was.
    SetUp();
    set_track(1, t1);
    song_mark_saved();
    hl_keys({'E'});
    tl_main();
    EXPECT_EQ(hl_starved(), 2);
    EXPECT_EQ(track_bytes(1), t1);
    EXPECT_EQ(song_changed(), 0);
}

} // namespace
