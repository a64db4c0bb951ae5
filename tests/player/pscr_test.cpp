/*
 * Checks the play screen through the headless display, cell by cell, with time standing still.
 * Most tests hand one event to the sequencer's queue, dispatch it, refresh, and then read back
 * text, attributes and the live values kept for each channel. Others press cursor and value keys
 * and compare the cursor position, the clock's tempo offset or the bytes on the wire. Channels
 * count from 0 in status bytes and live values, but from 1 in cursor rows, and channel 1 is drawn
 * on screen row 4. The state under test is global, so the fixture puts it back before each test.
 */
#include "player_fixture.h"

#include "player/disp.h"
#include "screen/filesel.h"
#include "screen/screen.h"

namespace {

// Extends the playing fixture with a drawn play screen. The base set-up has to come first, because
// it resets the store, screen, ports and timer that the drawing and the capture build on.
class Pscr : public PlayFixture {
  protected:
    void SetUp() override {
        PlayFixture::SetUp();
        seq_flush();
        pscr_reset();
        // The offset lives in the clock and outlasts a test: TempoOffsetLimits ends with it at -1,
        // while SongValues expects the field after the tempo to read 0.
        clk_set_offset(0);
        pscr_draw();
        seq_set_screen(true);
        // Drops whatever the set-up sent, so a test can compare the whole wire, as MuteKeys does
        // with an empty one. The running status is forgotten too; otherwise the first message
        // could go out without its status byte.
        wire_capture_clear();
        midi_forget_running_status();
    }
    void TearDown() override {
        // Undone in reverse order: the sequencer lets go of the screen before the base closes the
        // interface and leaves virtual time.
        seq_set_screen(false);
        PlayFixture::TearDown();
    }

    // Puts a meter of channel ch at level in colour, the other live values as they are.
    static void set_meter(uint16_t ch, uint8_t level, uint8_t colour) {
        // Reads the whole record first and writes it back, so volume, pan, program and the rest
        // survive. It paints nothing; a caller that looks at the cells calls pscr_meters() or
        // refreshes afterwards.
        PscrLive live = pscr_live(ch);
        live.level = level;
        live.colour = colour;
        pscr_set_live(ch, live);
    }
    // Dispatches one entry as the clock would and refreshes the screen.
    static void show(uint8_t status, uint8_t data1, uint8_t data2, uint8_t track = 1,
                     const uint8_t* data = nullptr) {
        // All three steps are needed: the entry waits in the queue until the dispatch, and the
        // cells are read only after the refresh. The track number matters for names and texts,
        // which find their row through the track's channel.
        seq_queue_put({0, status, data1, data2, track, data});
        seq_dispatch();
        pscr_refresh();
    }
    static void show_meta(uint8_t type, const char* text, uint8_t track) {
        uint16_t len = static_cast<uint16_t>(std::strlen(text));
        // A meta event travels with its type as the status, its length split over the two data
        // bytes, high byte first, and its text by pointer without a terminator: "My Song" gives 0
        // and 7.
        show(type, len >> 8, len & 0xFF, track, reinterpret_cast<const uint8_t*>(text));
    }
    static void show_meta(uint8_t type, std::initializer_list<uint8_t> bytes) {
        // Room for 8 bytes at most. The buffer is static and keeps the bytes of earlier calls past
        // the new ones, so for an event that is too short only the length tells that values are
        // missing.
        static uint8_t data[8];
        std::copy(bytes.begin(), bytes.end(), data);
        show(type, 0, static_cast<uint8_t>(bytes.size()), 1, data);
    }
};

// The field is 14 cells wide with the number at least three wide. Four digits use up the blank
// behind it, and five also take the one in front, so 32767 fills columns 67-80 exactly.
TEST_F(Pscr, DivisionShowsWhole) {
    const struct {
        uint16_t division;
        const char* cells; // columns 67-80
    } cases[] = {
        {48, " Division: 48 "},
        {960, " Division:960 "},
        {1920, " Division:1920"},
        {32767, "Division:32767"},
    };
    for (const auto& c : cases) {
        new_song(c.division);
        pscr_draw();
        EXPECT_EQ(hl_text(67, 3, 14), c.cells) << c.division;
        EXPECT_EQ(hl_attr(67, 3), 0xA5) << c.division;
    }
}

TEST_F(Pscr, DrawsTheEmptyScreen) {
    EXPECT_EQ(" PLAY ", hl_text(2, 1, 6));
    EXPECT_EQ("CH SEQ_NAME                   LV VOL EXP PAN PRG PITCH TEXT", hl_text(1, 3, 59));
    EXPECT_EQ("Division: 96", hl_text(68, 3, 12));
    EXPECT_EQ(0xA5, hl_attr(80, 3));
    EXPECT_EQ(" 1", hl_text(1, 4, 2));
    EXPECT_EQ("16", hl_text(1, 19, 2));
    // The last channel row stands for the frame: these are the border and separator columns
    // between the fields, all in the frame's attribute.
    for (int col : {1, 3, 30, 33, 37, 41, 45, 49, 55, 80})
        EXPECT_EQ(0xA5, hl_attr(col, 19)) << col;
    EXPECT_EQ("File Name:", hl_text(4, 20, 10));
    EXPECT_EQ("MIDI I/F:RS-232C COM1", hl_text(56, 20, 21));
    EXPECT_EQ("Meas:   -", hl_text(69, 2, 9));
    EXPECT_EQ(0xE1, hl_attr(69, 2));
    EXPECT_EQ(std::string(80, ' '), hl_row(21));
    EXPECT_EQ(1, pscr_cursor().row);
    EXPECT_EQ(3, pscr_cursor().col);
    // Cursor row 1, column 3 is screen row 4: channel rows lie three lines further down on the
    // screen, while their columns are the same in both.
    EXPECT_EQ(3, hl_cursor_x());
    EXPECT_EQ(4, hl_cursor_y());
    EXPECT_EQ(1, hl_cursor_shown());
}

// A long path shows its end after "...", in Shift-JIS, and keeps a blank before "MIDI I/F:".
TEST_F(Pscr, LongFilePathKeepsItsEndAndTheFieldBoundary) {
    file_path_reset();
    ASSERT_EQ(0, file_merge("/home/user/music/collections/very-long-directory-name/\xe6\x9b\xb2"));
    pscr_draw();
    EXPECT_EQ("...", hl_text(14, 20, 3));
    EXPECT_EQ(" MIDI I/F:", hl_text(55, 20, 10));
    // The song's name, shown as Shift-JIS over two cells, ends the field just before its blank.
    EXPECT_EQ(".MID", hl_text(51, 20, 4));
    // Each half of a double-byte character has its own cell. Both carry the same low byte, and the
    // high byte of the right half is greater by 0x80.
    uint16_t left = hl_char(49, 20), right = hl_char(50, 20);
    EXPECT_EQ(left & 0xFF, right & 0xFF) << "one double-byte character over two cells";
    EXPECT_EQ(right >> 8, (left >> 8) + 0x80);
    file_path_reset();
}

// Eight levels make one glyph step, and two cells share the bar: 63 / 8 = 7 still fits in the left
// cell, 64 / 8 = 8 reaches the right one, and 120 / 8 = 15 is already the full bar. Levels above
// 127, such as 0xFE, show as full too.
TEST_F(Pscr, MeterGlyphsByLevel) {
    struct {
        uint8_t level;
        uint8_t left, right;
    } cases[] = {{0, 0x20, 0x20},   {7, 0x20, 0x20},   {8, 0x88, 0x20},  {15, 0x88, 0x20},
                 {63, 0x8E, 0x20},  {64, 0x87, 0x88},  {71, 0x87, 0x88}, {120, 0x87, 0x87},
                 {127, 0x87, 0x87}, {0xFE, 0x87, 0x87}};
    for (auto& c : cases) {
        set_meter(5, c.level, 0x40);
        pscr_meters();
        EXPECT_EQ(c.left, hl_char(31, 9)) << int(c.level);
        EXPECT_EQ(c.right, hl_char(32, 9)) << int(c.level);
        EXPECT_EQ(0x41, hl_attr(31, 9));
        EXPECT_EQ(0x41, hl_attr(32, 9));
    }
}

// The player waits until the first meter moves to its next glyph (the decay lowers each level by one
// an interrupt), never less than the paint interval, a second when nothing moves (song time stands
// still here); an entry sent meanwhile shortens it to the paint interval.
TEST_F(Pscr, WaitLastsUntilAMeterMovesToItsNextGlyph) {
    struct {
        uint8_t level5, level9;
        uint32_t due;
    } cases[] = {{0, 0, 146}, {127, 0, 8}, {0xFE, 0, 135}, {120, 0, 6}, {125, 0, 6},
                 {39, 0, 8}, {39, 127, 8}, {0xFE, 71, 8}, {3, 0, 6}};
    // The due time is in interrupts. From 127 the bar first changes at 119, so 8; from 0xFE it
    // takes 254 - 119 = 135; from 120 a single step would do, but the paint interval holds it at
    // 6. With two meters moving the nearer change wins: 71 falls to 63 in 8, well before the 135
    // of the other.
    for (auto& c : cases) {
        set_meter(5, c.level5, pscr_live(5).colour);
        set_meter(9, c.level9, pscr_live(9).colour);
        pscr_meters();
        EXPECT_EQ(c.due, pscr_paint_due()) << int(c.level5) << " " << int(c.level9);
    }
    // With both levels at 0 the wait would be the full 146, as in the first case, so the 6 below
    // can come only from the entry sent.
    set_meter(5, 0, pscr_live(5).colour);
    set_meter(9, 0, pscr_live(9).colour);
    pscr_entry_sent();
    EXPECT_EQ(6u, pscr_paint_due());
}

// Only a note-on above the present level raises it and turns the meter red; an equal one, like the
// second 64, leaves level and colour alone. A note-off changes the colour and keeps the level,
// which falls by decay alone.
TEST_F(Pscr, NotesRaiseTheLevelAndColourTheMeter) {
    show(0x92, 0x3C, 64);
    EXPECT_EQ(64, pscr_live(2).level);
    EXPECT_EQ(0x41, hl_attr(31, 6)); // red after a raising note-on
    EXPECT_EQ(0x87, hl_char(31, 6));
    show(0x82, 0x3C, 0);
    EXPECT_EQ(0x81, hl_attr(31, 6)); // green after a note-off
    show(0x92, 0x3E, 50);            // not above the level: nothing changes
    EXPECT_EQ(64, pscr_live(2).level);
    EXPECT_EQ(0x81, hl_attr(31, 6));
    show(0x92, 0x40, 64);
    EXPECT_EQ(0x81, hl_attr(31, 6));
    // Back to red first: the meter is green already, and the velocity 0 below could not be seen to
    // change it.
    set_meter(2, pscr_live(2).level, 0x40);
    show(0x92, 0x40, 0); // velocity 0 is a note-off
    EXPECT_EQ(0x81, hl_attr(31, 6));
    pscr_decay();
    EXPECT_EQ(63, pscr_live(2).level);
    // A level of 0 stays there and does not wrap round to 255.
    EXPECT_EQ(0, pscr_live(3).level);
}

TEST_F(Pscr, ControllersProgramsAndHold) {
    show(0xB3, 0x07, 80);
    show(0xB3, 0x0B, 5);
    show(0xB3, 0x0A, 127);
    show(0xC3, 16, 0xFE);
    EXPECT_EQ(" 80 "
              "  5 "
              "127 "
              " 16",
              hl_text(34, 7, 15));
    EXPECT_EQ(80, pscr_live(3).vol);
    EXPECT_EQ(5, pscr_live(3).exp);
    EXPECT_EQ(127, pscr_live(3).pan);
    EXPECT_EQ(16, pscr_live(3).prg);
    // Hold is on from 0x40 and off at 0x3F. Its mark uses column 37, the blank between the volume
    // and expression values, so it must come and go without touching either.
    show(0xB3, 0x40, 0x40);
    EXPECT_EQ("H", hl_text(37, 7, 1));
    EXPECT_EQ(0xA5, hl_attr(37, 7));
    show(0xB3, 0x40, 0x3F);
    EXPECT_EQ(" ", hl_text(37, 7, 1));
    show(0xB3, 0x01, 99); // other controllers show nothing
    EXPECT_EQ(" 80 "
              "  5 "
              "127 "
              " 16",
              hl_text(34, 7, 15));
    EXPECT_EQ(0xE1, hl_attr(34, 7));
}

// The value is the 14-bit bend less 8192: 7Fh 7Fh is 16383 - 8192 = 8191, and 00h 40h is 0.
// Centre, above and below have an attribute each, checked at both ends of the five cells.
TEST_F(Pscr, PitchBendColours) {
    struct {
        uint8_t lsb, msb;
        const char* text;
        uint8_t attr;
    } cases[] = {{0x00, 0x40, "    0", 0xE1},
                 {0x7F, 0x7F, " 8191", 0x81},
                 {0x00, 0x00, "-8192", 0x41},
                 {0x01, 0x40, "    1", 0x81}};
    for (auto& c : cases) {
        show(0xE0, c.lsb, c.msb);
        EXPECT_EQ(c.text, hl_text(50, 4, 5));
        EXPECT_EQ(c.attr, hl_attr(50, 4)) << c.text;
        EXPECT_EQ(c.attr, hl_attr(54, 4)) << c.text;
    }
}

// The first sequence name becomes the title, later ones go to the row of the track's channel.
// Lyrics share the SEQ_NAME column and markers the TEXT column; each text is padded or cut to its
// field, so nothing of a longer one remains and the frame at column 80 stays whole.
TEST_F(Pscr, TitleNamesAndTexts) {
    trk_chan_set(1, 3);
    trk_chan_set(2, 3); // two tracks on one channel share its row
    trk_chan_set(3, 0); // no channel: row 1
    show_meta(0x03, "My Song", 1);
    EXPECT_EQ("My Song", hl_text(1, 2, 7));
    EXPECT_EQ(std::string(26, ' '), hl_text(4, 6, 26)); // not the channel's name
    show_meta(0x03, "Piano", 1);
    EXPECT_EQ("Piano" + std::string(21, ' '), hl_text(4, 6, 26));
    show_meta(0x01, "verse", 2);
    EXPECT_EQ("verse" + std::string(19, ' '), hl_text(56, 6, 24));
    show_meta(0x03, "Strings", 2); // every sequence name overwrites SEQ_NAME
    EXPECT_EQ("Strings", hl_text(4, 6, 7));
    show_meta(0x05, "la la", 3);
    EXPECT_EQ("la la", hl_text(4, 4, 5));
    show_meta(0x06, "A long marker text that does not fit", 3);
    EXPECT_EQ("A long marker text that ", hl_text(56, 4, 24));
    EXPECT_EQ(0xA5, hl_attr(80, 4));
    show_meta(0x7F, "x", 3); // other meta types show nothing
    EXPECT_EQ("A long marker text that ", hl_text(56, 4, 24));
}

// Values come straight from the event bytes: 07A120h is 500000 microseconds a quarter, thus 120
// BPM; a beat of 06h 03h is 6 over 2 to the power 3; FDh in the key is -3, three flats, with 01h
// for minor.
TEST_F(Pscr, SongValues) {
    show_meta(0x02, "(C) 1992", 1);
    EXPECT_EQ("Copyright:(C) 1992", hl_text(2, 24, 18));
    show_meta(0x51, {0x00, 0xC3, 0x50}); // 1200 BPM plays at 999, and shows so
    EXPECT_EQ("Tempo:999:   0", hl_text(2, 21, 14));
    show_meta(0x51, {0x07, 0xA1, 0x20});
    EXPECT_EQ("Tempo:120:   0", hl_text(2, 21, 14));
    show_meta(0x58, {0x06, 0x03, 0x24, 0x08});
    EXPECT_EQ("Beat: 6/ 8 Clk:36 Qn: 8", hl_text(2, 22, 23));
    show_meta(0x59, {0xFD, 0x01});
    EXPECT_EQ("Key: C Minor", hl_text(2, 23, 12));
    show_meta(0x59, {0xFD, 0x00}); // a shorter name after a longer one
    show_meta(0x59, {0x00, 0x00});
    EXPECT_EQ("Key: C Major ", hl_text(2, 23, 13));
    // Puts a known key back, so that a short key event wrongly taken up below would show.
    show_meta(0x59, {0xFD, 0x01});
    // Events too short for their values are not shown.
    show_meta(0x51, {0x07, 0x0A});
    show_meta(0x58, {0x02, 0x02, 0x18});
    show_meta(0x59, {0x01});
    EXPECT_EQ("Tempo:120:   0", hl_text(2, 21, 14));
    EXPECT_EQ("Beat: 6/ 8 Clk:36 Qn: 8", hl_text(2, 22, 23));
    EXPECT_EQ("Key: C Minor", hl_text(2, 23, 12));
}

TEST_F(Pscr, PositionFollowsTheClock) {
    add_track({0x00, 0xFF, 0x58, 0x04, 0x03, 0x02, 0x18, 0x08});
    meas_build();
    // One interrupt runs the clock on to measure 3, beat 2 in 3/4.
    clk_timer(1);
    clk_rewind();
    // One step carries the clock to tick 677. With 288 ticks to a 3/4 measure that is two whole
    // measures and 101 ticks, and 101 lies in the second beat of 96. Under 4/4 it would read
    // measure 2, beat 4, so the time signature has to reach the measure table first.
    clk_force_step(CLK_TICK * (3 * 96 * 2 + 96 + 5));
    clk_start_at(0, song.division);
    timer_fire();
    clk_stop();
    clk_timer(0);
    pscr_refresh();
    EXPECT_EQ("Meas:  3- 2", hl_text(69, 2, 11));
}

// The stops on a row are columns 3, 34, 38, 42 and 46, and the cursor halts at the outer ones
// instead of wrapping. Row 0, column 0 is the tempo offset field below the channels; only KEY_UP
// leaves it, to channel 16 at column 3, whatever column the cursor came from.
TEST_F(Pscr, CursorMoves) {
    struct {
        uint16_t key;
        uint16_t row, col;
        int x, y;
    } steps[] = {
        {KEY_UP, 1, 3, 3, 4},      {KEY_LEFT, 1, 3, 3, 4},    {KEY_RIGHT, 1, 34, 34, 4},
        {KEY_RIGHT, 1, 38, 38, 4}, {KEY_RIGHT, 1, 42, 42, 4}, {KEY_RIGHT, 1, 46, 46, 4},
        {KEY_RIGHT, 1, 46, 46, 4}, {KEY_DOWN, 2, 46, 46, 5},  {KEY_LEFT, 2, 42, 42, 5},
        {KEY_LEFT, 2, 38, 38, 5},  {KEY_LEFT, 2, 34, 34, 5},  {KEY_LEFT, 2, 3, 3, 5},
    };
    for (auto& s : steps) {
        pscr_cursor_key(s.key);
        EXPECT_EQ(s.row, pscr_cursor().row);
        EXPECT_EQ(s.col, pscr_cursor().col);
        EXPECT_EQ(s.x, hl_cursor_x());
        EXPECT_EQ(s.y, hl_cursor_y());
    }
    pscr_place_cursor(16, 42);
    pscr_cursor_key(KEY_DOWN); // channel 16 down: the tempo offset field
    EXPECT_EQ(0, pscr_cursor().row);
    EXPECT_EQ(0, pscr_cursor().col);
    EXPECT_EQ(12, hl_cursor_x());
    EXPECT_EQ(21, hl_cursor_y());
    for (uint16_t key : {KEY_DOWN, KEY_LEFT, KEY_RIGHT}) {
        pscr_cursor_key(key);
        EXPECT_EQ(0, pscr_cursor().row);
    }
    pscr_cursor_key(KEY_UP);
    EXPECT_EQ(16, pscr_cursor().row);
    EXPECT_EQ(3, pscr_cursor().col);
    EXPECT_EQ(3, hl_cursor_x());
    EXPECT_EQ(19, hl_cursor_y());
}

TEST_F(Pscr, TempoOffsetLimits) {
    pscr_place_cursor(0, 0);
    struct {
        int16_t before;
        uint16_t key;
        int16_t after;
        const char* shown;
    } cases[] = {{127, KEY_ROLLUP, 127, " 127"}, {-127, KEY_ROLLDOWN, -127, "-127"},
                 {0, KEY_ROLLUP, 1, "   1"},     {0, KEY_ROLLDOWN, -1, "-  1"},
                 {126, KEY_ROLLUP, 127, " 127"}, {5, 'x', 5, "   5"}};
    for (auto& c : cases) {
        clk_set_offset(c.before);
        // Overwrites the field, so the test sees that it is redrawn even when a limit or another
        // key leaves the offset unchanged. The sign has the first cell and the number the other
        // three: "-  1".
        scr_puts(12, 21, "????");
        pscr_value_key(c.key);
        EXPECT_EQ(c.after, clk_offset());
        EXPECT_EQ(c.shown, hl_text(12, 21, 4));
    }
    // A changed offset retimes the clock at once: 120 - 1 BPM at division 96.
    clk_set_offset(0);
    clk_set_division(96);
    pscr_value_key(KEY_ROLLDOWN);
    EXPECT_EQ(5616455472u, clk_state().step); // 96 * 119 * 16879 * 2^32 / (60 * 2457600)
}

// Return toggles, while roll down always mutes and roll up always unmutes, so repeating either
// changes nothing. Other keys leave the mute as it is.
TEST_F(Pscr, MuteKeys) {
    pscr_place_cursor(4, pscr_cursor().col); // channel 4, CH column
    struct {
        uint16_t key;
        uint8_t muted;
        const char* mark;
    } steps[] = {{KEY_RETURN, 1, "*"}, {KEY_RETURN, 0, " "}, {KEY_ROLLDOWN, 1, "*"},
                 {'x', 1, "*"},        {KEY_ROLLUP, 0, " "}, {KEY_ROLLUP, 0, " "}};
    for (auto& s : steps) {
        pscr_value_key(s.key);
        EXPECT_EQ(s.muted, pscr_muted(3));
        EXPECT_EQ(s.mark, hl_text(3, 7, 1));
        EXPECT_EQ(0xA5, hl_attr(3, 7));
    }
    EXPECT_EQ("", wire()); // muting sends nothing
}

// A key sends the value even if it did not change: at the limits 0 and 127, and for a key that is
// no value key. Controllers take three bytes, a program change two.
TEST_F(Pscr, ValueKeysSendTheValueUnderTheCursor) {
    pscr_place_cursor(2, pscr_cursor().col); // channel 2
    struct {
        uint16_t col;
        uint16_t key;
        uint8_t PscrLive::*value;
        uint8_t before, after;
        const char* sent;
    } cases[] = {
        {34, KEY_ROLLUP, &PscrLive::vol, 100, 101, "B1 07 65"},
        {34, KEY_ROLLUP, &PscrLive::vol, 127, 127, "B1 07 7F"},
        {38, KEY_ROLLDOWN, &PscrLive::exp, 127, 126, "B1 0B 7E"},
        {38, KEY_ROLLDOWN, &PscrLive::exp, 0, 0, "B1 0B 00"},
        {42, 'x', &PscrLive::pan, 64, 64, "B1 0A 40"},
        {46, KEY_ROLLUP, &PscrLive::prg, 0, 1, "C1 01"},
        {46, KEY_ROLLDOWN, &PscrLive::prg, 0, 0, "C1 00"},
    };
    for (auto& c : cases) {
        pscr_place_cursor(2, c.col);
        PscrLive live = pscr_live(1);
        live.*c.value = c.before;
        pscr_set_live(1, live);
        wire_capture_clear();
        // Cases in a row use the same status B1h, which running status would leave out of the
        // second message.
        midi_forget_running_status();
        pscr_value_key(c.key);
        EXPECT_EQ(c.after, pscr_live(1).*c.value);
        EXPECT_EQ(std::string("@0 ") + c.sent, wire());
        char digits[4];
        std::snprintf(digits, sizeof digits, "%3u", c.after);
        EXPECT_EQ(digits, hl_text(c.col, 5, 3));
    }
}

} // namespace
