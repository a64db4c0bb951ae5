#include "codec/codec.h"
#include "ed_fixture.h"
#include "eventedit/commands.h"
#include "eventedit/names.h"

namespace {

using ListView = EdTest;

// Expected text from screen column x on, counted from 1. As many columns are compared as the text
// is long, so trailing blanks are checked too.
struct Cell {
    int x;
    std::string text;
};

struct RowCase {
    const char* what;
    Ev ev;
    std::vector<Cell> cells;
};

std::string blanks(int n) {
    return std::string(n, ' ');
}

TEST_F(ListView, EveryKindOfRowIsDrawnFromItsBytes) {
    const std::vector<RowCase> cases = {
        {"note at time 0",
         note(0, 60, 100, 24),
         {{1, " 1"},
          {5, "  1"},
          {9, " 1"},
          {13, "  0"},
          {17, "     0"},
          {24, "C 4 "},
          {29, " 60"},
          {33, "100"},
          {37, "  24"}}},
        {"controller 7",
         {0, 0xB3, 7, 100},
         {{1, " 4"}, {24, "CONT"}, {29, "  7"}, {33, "100"}, {42, ";Main Volume MSB 64h"}}},
        {"controller without a name", {0, 0xB0, 3, 10}, {{42, "; 0Ah"}, {47, blanks(10)}}},
        {"poly pressure", {0, 0xA0, 61, 5}, {{24, "POLY"}, {29, " 61"}, {33, "  5"}, {37, blanks(10)}}},
        {"program change",
         {0, 0xC9, 0, EV_NO_DATA},
         {{1, "10"}, {24, "PROG"}, {29, "  0"}, {42, ";GrandPno"}}},
        {"channel pressure", {0, 0xD0, 77, EV_NO_DATA}, {{24, "MONO"}, {29, " 77"}, {33, blanks(10)}}},
        {"pitch centre",
         {0, 0xE0, 0x00, 0x40},
         {{24, "PITCH"}, {31, " 8192"}, {42, ";(Center)"}, {52, "    0"}}},
        {"pitch up", {0, 0xE0, 0x7F, 0x7F}, {{31, "16383"}, {42, ";(Up)"}, {52, " 8191"}}},
        {"pitch down", {0, 0xE0, 0, 0}, {{31, "    0"}, {42, ";(Down)"}, {52, "-8192"}}},
        {"GS SysEx",
         sysex(0, {0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7}),
         {{1, "  "}, {24, "@F0"}, {31, "[    10]"}, {42, "; Roland(GS)"}}},
        {"Roland wildcard", sysex(0, {0x41, 0x10, 0x99, 0x12, 0xF7}), {{42, "; Roland  "}}},
        {"GM On", sysex(0, {0x7E, 0x7F, 0x09, 0x01, 0xF7}), {{42, ";GM On"}}},
        {"maker without a name", sysex(0, {0x45, 0x10, 0x42, 0x12, 0xF7}), {{39, blanks(20)}}},
        {"F7 event", sysex(0, {0x41, 0x10, 0x42}, 0xF7), {{24, "@F7"}, {31, "[     3]"}, {39, blanks(10)}}},
        {"tempo", meta(0, 0x51, {0x07, 0xA1, 0x20}), {{24, "@TEMPO"}, {33, "120.0"}}},
        {"tempo with a tenth", meta(0, 0x51, {0x07, 0x99, 0x05}), {{33, "120.5"}}}, // 497,925 us
        {"tempo faster than the clock plays", meta(0, 0x51, {0x00, 0xC3, 0x50}), {{33, "999.0"}}}, // 1200 BPM
        {"time signature",
         meta(0, 0x58, {0x06, 0x03, 0x24, 0x08}),
         {{24, "@BEAT"}, {29, "  6/  8 Clk:36 Qn: 8"}}},
        {"key signature", meta(0, 0x59, {0xFC, 0x01}), {{24, "@KEY"}, {33, "F Minor"}}},
        {"track name",
         meta(0, 0x03, {'P', 'i', 'a', 'n', 'o'}),
         {{24, "@SEQ_NAME"}, {37, "Piano" + blanks(32)}}},
        {"sequence number", meta(0, 0x00, {0x12, 0x34}), {{24, "@SEQ_NO"}, {37, "1234"}}},
        {"channel prefix", meta(0, 0x20, {9}), {{24, "@CH_PREFIX"}, {38, "  9"}}},
        {"SMPTE", meta(0, 0x54, {1, 2, 3, 4, 5}), {{24, "@SMPTE"}, {30, "  1   2   3   4   5"}}},
        {"unknown meta", meta(0, 0x7F, {1}), {{24, "?META"}, {33, "[0x7F]"}}},
        {"end of track", eot(), {{24, "@TRACKEND"}, {33, blanks(20)}}},
        // Short data show only the fields they hold.
        {"tempo of one byte", meta(0, 0x51, {0x07}), {{24, "@TEMPO"}, {30, blanks(30)}}},
        {"time signature of two bytes", meta(0, 0x58, {0x03, 0x02}), {{29, "  3/  4"}, {36, blanks(20)}}},
        {"time signature without data", meta(0, 0x58, {}), {{24, "@BEAT"}, {29, blanks(20)}}},
        {"text without data", meta(0, 0x01, {}), {{24, "@TXT"}, {37, blanks(20)}}},
        {"key signature of one byte", meta(0, 0x59, {0x02}), {{29, blanks(30)}}},
        {"SMPTE of two bytes", meta(0, 0x54, {7, 8}), {{30, "  7   8"}, {37, blanks(20)}}},
        {"sequence number of one byte", meta(0, 0x00, {0x12}), {{31, blanks(30)}}},
        {"channel prefix without data", meta(0, 0x21, {}), {{35, blanks(20)}}},
        {"SysEx of two bytes", sysex(0, {0x41, 0x10}), {{42, "; Roland"}}},
        {"empty SysEx", sysex(0, {}), {{31, "[     0]"}, {39, blanks(20)}}},
    };
    std::vector<Ev> evs;
    for (const RowCase& c : cases)
        evs.push_back(c.ev);
    ASSERT_LE(cases.size(), 40u);
    // Draw each case on row 5 (rows are independent of each other).
    build(evs);
    meas_build();
    uint32_t c = ed_first_event();
    for (const RowCase& rc : cases) {
        scr_attr(ATTR_NORMAL);
        ed_ev_draw_row(c, 0, 5);
        for (const Cell& cell : rc.cells)
            EXPECT_EQ(text(cell.x, 5, static_cast<int>(cell.text.size())), cell.text)
                << rc.what << " at " << cell.x;
        c = el_next(c);
    }
}

TEST_F(ListView, PositionsFollowTheMeasureMap) {
    // The second note is at tick 191 = 3 * 48 + 47, so measure 1, beat 4, tick 47. The third, one
    // tick later, is at 192, a whole 4/4 measure, and opens measure 2 at beat 1, tick 0.
    auto cells = build({note(0, 60), note(191, 62), note(1, 64), eot()});
    open();
    EXPECT_EQ(text(5, 5, 11), "  1  4   47");
    EXPECT_EQ(text(5, 6, 11), "  2  1    0");
    EXPECT_EQ(text(17, 6, 6), "     1");
    (void)cells;
}

TEST_F(ListView, ScreenFrameAndStatusLine) {
    new_song(480, 7);
    build_notes(3);
    open();
    EXPECT_EQ(hl_row(1).substr(1, 6), " EDIT ");
    EXPECT_EQ(text(1, 3, 40), "CH MEAS BT TICK DT     NOTE  K# VEL  GT ");
    EXPECT_EQ(text(58, 3, 22), "Ntrks: 7  Division:480");
    EXPECT_EQ(hl_attr(1, 3), 0xA5);
    EXPECT_EQ(hl_attr(80, 3), 0xA5);
    EXPECT_EQ(hl_row(25), "    music   undo   redo  modify  jump     meta   midi   cut   insert  mark      ");
    EXPECT_EQ(hl_attr(5, 25), 0xE5);
    EXPECT_EQ(text(1, 2, 24), "Track No: 1 Step:     0 ");
    EXPECT_EQ(text(25, 2, 14), "Meas_time:1920");
    EXPECT_EQ(text(64, 2, 5), "Free:");
    // The pool's free cells and, in a field of 5 cells, the free heap above the reserve, at most 99999.
    EXPECT_EQ(uint32_t(std::stoi(text(69, 2, 5))), el_room() > 99999 ? 99999 : el_room());
    EXPECT_EQ(text(74, 2, 6), ":99999");
}

// A song of thousands of tracks: the count widens into the blank before "Ntrks:", and the track number
// takes the cells of its label's "No".
TEST_F(ListView, WideTrackNumbersShowWhole) {
    build_notes(3);
    set_track_count(12345);
    open();
    EXPECT_EQ(text(52, 3, 28), "   Ntrks:12345  Division: 48");
    EXPECT_EQ(text(1, 2, 18), "Track:    1 Step: ");
}

// Divisions of 1000 and more: every number shows whole, its field widened into the blank beside it.
TEST_F(ListView, NumbersLongerThanTheirFieldsShowWhole) {
    new_song(3840, 1); // ticks per 4/4 measure: 15360
    build({note(0, 60), note(1500, 62), eot()});
    open();
    EXPECT_EQ(text(67, 3, 14), " Division:3840");
    EXPECT_EQ(text(25, 2, 15), "Meas_time:15360");
    EXPECT_EQ(text(1, 5, 16), " 1    1  1 1500 ");
    TearDown();

    SetUp(); // division 48, ticks per measure: 192
    build({note(0, 60), note(1920000, 62), eot()});
    run({KEY_DOWN});
    EXPECT_EQ(text(13, 2, 12), "Step:1920000");
    EXPECT_EQ(text(25, 2, 15), "Meas_time: 192 ");
    EXPECT_EQ(text(1, 5, 24), " 110001  1    0 1920000D");
    ed_ev_home(); // back on a short number, the widened cell is blank again
    ed_ev_status(ATTR_UNDERLINE);
    EXPECT_EQ(text(13, 2, 12), "Step:     0 ");
}

TEST_F(ListView, RowAttributesShowCursorAndMark) {
    build_notes(6);
    open();
    EXPECT_EQ(hl_attr(1, 4), 0xE9);
    EXPECT_EQ(hl_attr(80, 4), 0xE9);
    EXPECT_EQ(hl_attr(1, 5), 0xE1);
    run({0x0002, KEY_RETURN, KEY_RETURN}); // RETURN moves down without dropping the keys after it
    EXPECT_EQ(ed_state().row, 6);
    for (int y = 4; y <= 6; ++y)
        EXPECT_EQ(hl_attr(1, y), 0xA5) << y;
    EXPECT_EQ(hl_attr(1, 7), 0xE1);
}

TEST_F(ListView, ShortListLeavesBlankRowsAndPullsTheCursorUp) {
    const auto cells = build_notes(30);
    open();
    for (int i = 0; i < 16; ++i)
        ed_ev_down();
    ASSERT_EQ(ed_state().row, 20);
    ed_ev_redraw(cells[28]);
    EXPECT_EQ(ed_state().row, 6); // the end-of-track event, the last of three
    EXPECT_EQ(ed_state().cur, cells[30]);
    EXPECT_EQ(text(24, 6, 9), "@TRACKEND");
    EXPECT_EQ(hl_attr(1, 6), 0xE9);
    for (int y = 7; y <= 24; ++y)
        EXPECT_EQ(hl_row(y), blanks(80)) << y;
}

TEST_F(ListView, UpAndDownStopAtTheEnds) {
    auto cells = build_notes(2);
    open();
    ed_ev_up();
    EXPECT_EQ(ed_state().cur, cells[0]);
    EXPECT_EQ(ed_state().row, 4);
    for (int i = 0; i < 5; ++i)
        ed_ev_down();
    EXPECT_EQ(ed_state().cur, cells[2]);
    EXPECT_EQ(ed_state().row, 6);
    // Marking: up stops at the mark start.
    ed_ev_mark();
    ed_ev_up();
    EXPECT_EQ(ed_state().cur, cells[2]);
}

TEST_F(ListView, ScrollingAtTheEdgesMovesTheRows) {
    auto cells = build_notes(30);
    open();
    for (int i = 0; i < 21; ++i)
        ed_ev_down();
    ed_ev_status(ATTR_UNDERLINE);
    EXPECT_EQ(ed_state().row, 24);
    EXPECT_EQ(ed_state().top, cells[1]);
    EXPECT_EQ(ed_state().cur, cells[21]);
    EXPECT_EQ(text(29, 4, 3), " 41");
    EXPECT_EQ(text(29, 24, 3), " 61");
    for (int i = 0; i < 21; ++i)
        ed_ev_up();
    ed_ev_status(ATTR_UNDERLINE);
    EXPECT_EQ(ed_state().row, 4);
    EXPECT_EQ(ed_state().top, cells[0]);
    EXPECT_EQ(text(29, 4, 3), " 40");
    EXPECT_EQ(text(29, 5, 3), " 41");
}

TEST_F(ListView, PagingMovesBy21AndStopsAtTheEnds) {
    auto cells = build_notes(30); // 31 cells, the last the end of track
    open();
    ed_ev_down();
    ed_ev_down();
    ed_ev_page_down();
    EXPECT_EQ(ed_state().top, cells[21]);
    EXPECT_EQ(ed_state().row, 6);
    EXPECT_EQ(ed_state().cur, cells[23]);
    ed_ev_page_down(); // only 10 events below row 4: the end of track becomes row 4
    EXPECT_EQ(ed_state().top, cells[30]);
    EXPECT_EQ(ed_state().cur, cells[30]);
    EXPECT_EQ(ed_state().row, 4);
    EXPECT_EQ(text(24, 4, 9), "@TRACKEND");
    ed_ev_page_up();
    EXPECT_EQ(ed_state().top, cells[9]);
    EXPECT_EQ(ed_state().cur, cells[9]);
    ed_ev_page_up(); // the start of the list comes first
    EXPECT_EQ(ed_state().top, cells[0]);
    EXPECT_EQ(ed_state().row, 4);
}

TEST_F(ListView, MarkMembershipFollowsTheCursorWhileMarking) {
    auto cells = build_notes(5);
    open();
    ed_ev_down();
    ed_ev_mark();
    ed_ev_down();
    ed_ev_down();
    EXPECT_FALSE(ed_ev_in_mark(cells[0]));
    EXPECT_TRUE(ed_ev_in_mark(cells[1]));
    EXPECT_TRUE(ed_ev_in_mark(cells[3]));
    EXPECT_FALSE(ed_ev_in_mark(cells[4]));
    // The cursor above the start: everything from the start to the end counts as marked.
    ed_ev_go_to(cells[0]);
    EXPECT_TRUE(ed_ev_in_mark(cells[5]));
    ed_ev_mark(); // the mark dropped
    EXPECT_FALSE(ed_ev_in_mark(cells[1]));
}

TEST_F(ListView, RedrawMarksTheRowsOfTheRange) {
    struct Case {
        const char* what;
        uint16_t mark;
        int start, end; // cell indices; end -1 while marking
        int top, row;   // redraw from cell top with the cursor on row
    } cases[] = {
        {"closed range on screen", 2, 2, 5, 0, 10},
        {"start above the screen", 2, 0, 25, 10, 4},
        {"end above the screen", 2, 0, 5, 10, 4},
        {"marking down to the cursor", 1, 3, -1, 0, 12},
        {"marking, cursor above the start", 1, 5, -1, 3, 4},
        {"single event", 2, 7, 7, 0, 4},
    };
    for (const Case& c : cases) {
        SetUp();
        auto cells = build_notes(40);
        open();
        ed_ev_go_to(cells[c.start]);
        ed_ev_mark();
        if (c.mark == 2) {
            ed_ev_go_to(cells[c.end]);
            ASSERT_EQ(ed_ev_mark_close(cells[c.end]), 1) << c.what;
        }
        ed_ev_home(); // the mark start on row 4, the cursor on it
        while (ed_state().row < c.row)
            ed_ev_down();
        ed_ev_redraw(cells[c.top]);
        ASSERT_EQ(ed_state().mark.mode, c.mark) << c.what;
        // Every row agrees with the membership test itself.
        for (int y = 4; y <= 24; ++y) {
            const uint32_t cell = cells[c.top + y - 4];
            const bool in = ed_ev_in_mark(cell);
            EXPECT_EQ(hl_attr(1, y), in ? 0xA5 : (y == ed_state().row ? 0xE9 : 0xE1))
                << c.what << " row " << y;
        }
        TearDown();
    }
}

// Notes on channel 10 show the General MIDI drum: a short name in the NOTE column and the full name
// after the gate; other channels, and keys outside the drum map, show the pitch. A typed note name
// still sets the key.
TEST_F(ListView, PercussionNotesShowTheDrum) {
    build({note(0, 42, 100, 24, 9), note(0, 42, 100, 24, 0), note(0, 34, 100, 24, 9), note(0, 81, 100, 123456, 9),
           eot()});
    open();
    EXPECT_EQ(text(24, 4, 4), "CHH ");
    EXPECT_EQ(text(42, 4, 14), ";Closed Hi-Hat");
    EXPECT_EQ(text(24, 5, 4), ev_note_name(42));
    EXPECT_EQ(text(42, 5, 14), std::string(14, ' '));
    EXPECT_EQ(text(24, 6, 4), ev_note_name(34));
    EXPECT_EQ(text(24, 7, 4), "OTri");
    EXPECT_EQ(text(37, 7, 21), "123456 ;Open Triangle"); // after a gate wider than its four cells
    hl_keys({'D', '3'});
    run({KEY_RETURN}); // on the first note: D3 is key 50, the high tom
    EXPECT_EQ(list()[0].data1, 50);
    EXPECT_EQ(text(24, 4, 4), "HiT ");
    int n = 0;
    for (int key = 0; key < 128; ++key)
        n += ed_drum_name(static_cast<uint8_t>(key)) != nullptr;
    EXPECT_EQ(n, 47);
}

} // namespace
