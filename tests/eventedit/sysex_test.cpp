#include "ed_fixture.h"
#include "eventedit/commands.h"
#include "eventedit/sysex.h"

namespace {

using Sysex = EdTest;

// The checksum slot, index 8, holds 00h, so a checksum written by 'M' shows up as a change. Index
// 4 is the first address byte and index 9 the closing F7h.
const Bytes gs_reset = {0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x00, 0xF7};

// Runs the editor's modify on the first event of the list with the keys given.
void modify(const std::vector<uint16_t>& keys) {
    // The backslash opens the event; the keys after it are read by the window, so they must also
    // close it with RETURN or ESC.
    hl_key(0x005C);
    for (uint16_t k : keys)
        hl_key(k);
    ed_ev_main(1, 0);
}

// The window opens with the cursor on byte 0, so n moves reach byte n, or the last byte if the
// event is shorter.
std::vector<uint16_t> rights(int n) {
    return std::vector<uint16_t>(n, KEY_RIGHT);
}

// Takes the left side by value, so the append changes a copy and the caller's keys stay as they
// were.
std::vector<uint16_t> operator+(std::vector<uint16_t> a, const std::vector<uint16_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// RETURN accepts the opening bytes untouched: ten zeros for an F7h event, nine zeros and a closing
// F7h for an F0h event.
TEST_F(Sysex, NewEventsOpenWithTenBytes) {
    build({note(0, 60), eot()});
    hl_keys({KEY_F7, 'S', KEY_RETURN});
    ed_ev_main(1, 0);
    hl_keys({KEY_F7, 'E', KEY_RETURN});
    ed_ev_main(1, 0);
    const auto evs = list();
    ASSERT_EQ(evs.size(), 4u);
    EXPECT_EQ(evs[0].status, 0xF7);
    EXPECT_EQ(data_of(evs[0]), Bytes(10, 0x00));
    EXPECT_EQ(evs[1].status, 0xF0);
    EXPECT_EQ(data_of(evs[1]), (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF7}));
    EXPECT_EQ(evs[1].delta, 0u);
}

TEST_F(Sysex, WindowFrameAndBytes) {
    WinRec w = ed_ev_sysex_window(10, 5, 0xF7);
    ASSERT_EQ(w.saved, 1);
    EXPECT_EQ(text(3, 4, 58), "SYSTEM-EXCLUSIVE [F7]   10 Byte   Check-sum Start Address:");
    EXPECT_EQ(text(62, 4, 3), "005");
    EXPECT_EQ(hl_attr(3, 4), 0x85);
    EXPECT_EQ(text(3, 5, 3), "Adr");
    EXPECT_EQ(text(6, 5, 48), "00 01 02 03 04 05 06 07-08 09 0A 0B 0C 0D 0E 0F ");
    EXPECT_EQ(text(54, 5, 16), "0123456789ABCDEF");
    EXPECT_EQ(hl_attr(3, 5), 0xA1);
    EXPECT_EQ(text(3, 6, 2), "00");
    EXPECT_EQ(text(3, 22, 2), "10");
    for (int y = 5; y <= 22; ++y)
        EXPECT_EQ(text(29, y, 1), "-") << y;
    EXPECT_EQ(text(3, 23, 50), "Check-sum Start Address Set:'S'  Check-sum Set:'M'");
    ed_ev_sysex_byte(w, 17, 0x41);
    ed_ev_sysex_byte(w, 18, 0x07);
    EXPECT_EQ(text(9, 7, 5), "41 07");
    EXPECT_EQ(hl_char(55, 7), 'A');
    EXPECT_EQ(hl_char(56, 7), 0xA5);
    EXPECT_EQ(hl_attr(9, 7), 0xE1);
    win_close(w);
    EXPECT_EQ(hl_row(4), std::string(80, ' '));
}

TEST_F(Sysex, EditingKeys) {
    struct Case {
        const char* what;
        Bytes data;
        std::vector<uint16_t> keys;
        Bytes want;
    } cases[] = {
        {"Roland checksum",
         gs_reset,
         rights(8) + std::vector<uint16_t>{'M', KEY_RETURN},
         {0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7}},
        {"M on the start changes nothing", gs_reset, rights(4) + std::vector<uint16_t>{'m', KEY_RETURN},
         gs_reset},
        {"M before the start changes nothing", gs_reset, rights(2) + std::vector<uint16_t>{'M', KEY_RETURN},
         gs_reset},
        {"7 F stores 7Fh and moves on",
         gs_reset,
         {'7', 'F', '1', '2', KEY_RETURN},
         {0x7F, 0x12, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x00, 0xF7}},
        {"lower-case hex",
         gs_reset,
         {'3', 'b', KEY_RETURN},
         {0x3B, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x00, 0xF7}},
        {"7 then a cursor key keeps the byte",
         gs_reset,
         {'7', KEY_RIGHT, '3', '3', KEY_RETURN},
         {0x33, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x00, 0xF7}},
        {"RIGHT stops on the last byte",
         gs_reset,
         rights(12) + std::vector<uint16_t>{'1', '1', KEY_RETURN},
         {0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x00, 0x11}},
        {"LEFT stops on the first byte",
         gs_reset,
         {KEY_LEFT, '2', '2', KEY_RETURN},
         {0x22, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x00, 0xF7}},
        {"function keys are no hex digits", gs_reset, {KEY_F2, KEY_F3, KEY_RETURN}, gs_reset},
        {"ESC after changes", gs_reset, {'7', 'F', 'M', KEY_ESC}, gs_reset},
    };
    for (const Case& c : cases) {
        SetUp();
        auto cells = build({sysex(5, c.data), eot()});
        modify(c.keys);
        const Event ev = list()[0];
        EXPECT_EQ(data_of(ev), c.want) << c.what;
        EXPECT_EQ(ev.delta, 5u) << c.what;
        EXPECT_EQ(list().size(), 2u) << c.what;
        TearDown();
    }
}

TEST_F(Sysex, DownInA20ByteEvent) {
    for (uint16_t p = 0; p < 16; ++p) {
        SetUp();
        build({sysex(0, Bytes(20, 0x00)), eot()});
        modify(rights(p) + std::vector<uint16_t>{KEY_DOWN, '2', 'A', KEY_RETURN});
        const Bytes got = data_of(list()[0]);
        const size_t want = p <= 3 ? p + 16 : 19;
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_EQ(got[i], i == want ? 0x2A : 0x00) << p << " " << i;
        TearDown();
    }
}

TEST_F(Sysex, UpOnTheFirstRowEditsTheByteCount) {
    build({sysex(0, gs_reset), eot()});
    modify({KEY_UP, '1', '2', KEY_RETURN, KEY_RETURN});
    // F7h stays the last byte; the bytes added before it are 00h.
    EXPECT_EQ(data_of(list()[0]), (Bytes{0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x00, 0x00, 0x00, 0xF7}));
    TearDown();
    SetUp();
    build({sysex(0, gs_reset), eot()});
    modify({KEY_UP, '6', KEY_RETURN, KEY_RETURN}); // shorter: the data lose their end, F7h stays
    EXPECT_EQ(data_of(list()[0]), (Bytes{0x41, 0x10, 0x42, 0x12, 0x40, 0xF7}));
    TearDown();
    SetUp();
    build({sysex(0, gs_reset), eot()});
    modify({KEY_UP, '1', KEY_RETURN, KEY_RETURN}); // a count of 1 leaves the F7h alone
    EXPECT_EQ(data_of(list()[0]), (Bytes{0xF7}));
    // Lowering the count on an F7h event cuts the bytes off without adding F7h.
    TearDown();
    SetUp();
    build({sysex(0, {1, 2, 3, 4, 5}, 0xF7), eot()});
    modify({KEY_UP, KEY_DEL, '3', KEY_RETURN, KEY_RETURN}); // DEL drops the 5, then 3 is typed
    EXPECT_EQ(data_of(list()[0]), (Bytes{1, 2, 3}));
    EXPECT_EQ(list()[0].status, 0xF7);
}

// Data bytes are seven bits: a byte of 80h or more is refused with a message on row 2 and the cursor
// stays on it; F7h is taken as the last byte only.
TEST_F(Sysex, DataBytesOf80hOrMoreAreRefused) {
    struct Case {
        const char* what;
        uint8_t type;
        std::vector<uint16_t> keys;
        Bytes want;
        bool said;
    } cases[] = {
        {"80h on a data byte", 0xF0, {'8', '0', '1', '2'}, {0x12, 0x00, 0xF7}, true},
        {"F7h before the end", 0xF0, {'F', '7', KEY_RIGHT, '3', '3'}, {0x00, 0x33, 0xF7}, true},
        {"F7h as the last byte", 0xF7, {KEY_RIGHT, KEY_RIGHT, 'F', '7'}, {0x00, 0x00, 0xF7}, false},
        {"7Fh", 0xF0, {'7', 'F'}, {0x7F, 0x00, 0xF7}, false},
    };
    for (const Case& c : cases) {
        SetUp();
        build({sysex(0, {0x00, 0x00, c.type == 0xF0 ? uint8_t(0xF7) : uint8_t(0x00)}, c.type), eot()});
        hl_watch_row(2);
        std::vector<uint16_t> keys = c.keys;
        if (c.said) keys.insert(keys.begin() + 2, KEY_SPACE); // takes the message away
        modify(keys + std::vector<uint16_t>{KEY_RETURN});
        EXPECT_EQ(data_of(list()[0]), c.want) << c.what;
        EXPECT_EQ(watched_said("SysEx data bytes are 00h-7Fh"), c.said) << c.what;
        EXPECT_EQ(hl_starved(), 1) << c.what;
        TearDown();
    }
}

TEST_F(Sysex, UpFromTheSecondRowMovesUp) {
    Bytes data(20, 0x00);
    build({sysex(0, data), eot()});
    // Byte 18 is in the second row, so UP lands on 18 - 16 = 2.
    modify(rights(18) + std::vector<uint16_t>{KEY_UP, '5', '5', KEY_RETURN});
    EXPECT_EQ(data_of(list()[0])[2], 0x55);
}

TEST_F(Sysex, ChecksumStartPersists) {
    build({sysex(0, gs_reset), eot()});
    modify(rights(5) + std::vector<uint16_t>{'S', KEY_ESC});
    EXPECT_EQ(ed_state().sum_start, 5);
    // Opened again: the sum starts at byte 5 (00 7F 00), so the checksum is 01h.
    modify(rights(8) + std::vector<uint16_t>{'M', KEY_RETURN});
    EXPECT_EQ(data_of(list()[0])[8], 0x01);
    EXPECT_EQ(ed_state().sum_start, 5);
}

TEST_F(Sysex, ChecksumsOfWholeDT1Messages) {
    // Address and data of Roland DT1 messages; the checksum makes their sum a multiple of 128.
    struct Case {
        Bytes body;
        uint8_t sum;
    } cases[] = {
        {{0x40, 0x00, 0x7F, 0x00}, 0x41},       // GS reset
        {{0x40, 0x01, 0x30, 0x00}, 0x0F},       // reverb macro: room 1
        {{0x40, 0x40, 0x00, 0x00}, 0x00},       // sum 80h: 00h, never 80h
        {{0x7F, 0x01}, 0x00},                   //
        {{0x7F, 0x7F, 0x02}, 0x00},             // sum 100h
        {{0x00, 0x00, 0x00}, 0x00},             //
        {{0x40, 0x00, 0x04, 0x7F, 0x7F}, 0x3E}, // wider than one byte: the low 7 bits count
    };
    for (const Case& c : cases) {
        SetUp();
        Bytes msg = {0x41, 0x10, 0x42, 0x12};
        msg.insert(msg.end(), c.body.begin(), c.body.end());
        msg.insert(msg.end(), {0x00, 0xF7});
        // The checksum slot is the last byte but one, before F7h; a four-byte body gives 10 - 2 =
        // 8.
        const int p = static_cast<int>(msg.size()) - 2;
        build({sysex(0, msg), eot()});
        modify(rights(p) + std::vector<uint16_t>{'M', KEY_RETURN});
        const Bytes got = data_of(list()[0]);
        EXPECT_EQ(got[p], c.sum) << p;
        // Adds body and checksum together. For the last case 40h + 00h + 04h + 7Fh + 7Fh = 142h,
        // low 7 bits 42h, checksum 80h - 42h = 3Eh.
        int total = 0;
        for (int i = 4; i <= p; ++i)
            total += got[i];
        EXPECT_EQ(total % 128, 0);
        TearDown();
    }
}

// A message longer than the window's 17 rows pages: the rows scroll with the cursor, ROLL DOWN and
// ROLL UP move 17 rows, Home and End go to the first and the last byte; the row numbers follow.
TEST_F(Sysex, LongMessagesPage) {
    Bytes data(1000, 0x01);
    data.back() = 0xF7;
    build({sysex(0, data), eot()});
    hl_watch_row(6); // the window's first row of bytes
    modify({KEY_ROLLDOWN, '1', '1', KEY_END, KEY_UP, '2', '2', KEY_HOME, KEY_ROLLDOWN, KEY_ROLLUP, '3', '3',
            KEY_RETURN});
    Bytes want = data;
    want[272] = 0x11; // row 11h
    want[983] = 0x22; // the last row but one
    want[0] = 0x33;
    EXPECT_EQ(data_of(list()[0]), want);
    // End shows the last 17 rows, 2Eh to 3Eh: the message ends in row 3Eh.
    bool end_page = false;
    for (const std::string& row : hl_watched()) {
        end_page = end_page || row.find("2E 01 01 01") != std::string::npos;
    }
    EXPECT_TRUE(end_page);
}

// The byte count takes up to 65535 bytes, shown whole in the title.
TEST_F(Sysex, CountsOfFiveDigits) {
    build({sysex(0, Bytes(20, 0x00), 0xF7), eot()});
    modify({KEY_UP, '4', '0', '0', '0', '0', KEY_RETURN, KEY_END, '4', '2', KEY_RETURN});
    const Bytes got = data_of(list()[0]);
    ASSERT_EQ(got.size(), 40000u);
    EXPECT_EQ(got[39999], 0x42);
    EXPECT_EQ(got[20], 0x00);
}

// A message of 100 KiB opens whole: End reaches its last row, whose number takes four hex digits (the
// frame's cell before them), the count in the title six digits with " Byte" moved over, a checksum
// start past FFFFh five hex digits; one byte changed, every other kept.
TEST_F(Sysex, MessageOfAHundredKilobytesIsEdited) {
    Bytes data(102400);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i % 0x80);
    data.back() = 0xF7;
    build({sysex(0, data), eot()});
    hl_watch_row(22); // the window's last row of bytes
    modify({KEY_END, KEY_ESC});
    bool last_row = false;
    for (const std::string& row : hl_watched())
        last_row = last_row || row.find("18FF70 71 72") != std::string::npos;
    EXPECT_TRUE(last_row);
    hl_reset();
    hl_watch_row(4); // the title
    modify({KEY_END, KEY_LEFT, 'S', '5', '5', KEY_RETURN});
    Bytes want = data;
    want[102398] = 0x55;
    EXPECT_EQ(data_of(list()[0]), want);
    bool title = false, sum_start = false;
    for (const std::string& row : hl_watched()) {
        title = title || row.find("[F0]102400 Byte") != std::string::npos;
        sum_start = sum_start || row.find("Address: 18FFE") != std::string::npos;
    }
    EXPECT_TRUE(title);
    EXPECT_TRUE(sum_start);
}

// A typed count of six digits.
TEST_F(Sysex, CountsPastFiveDigits) {
    build({sysex(0, Bytes(20, 0x00), 0xF7), eot()});
    modify({KEY_UP, '1', '5', '0', '0', '0', '0', KEY_RETURN, KEY_END, '4', '2', KEY_RETURN});
    const Bytes got = data_of(list()[0]);
    ASSERT_EQ(got.size(), 150000u);
    EXPECT_EQ(got[149999], 0x42);
    EXPECT_EQ(got[20], 0x00);
}

TEST_F(Sysex, EmptyEventOpensWithOneByte) {
    build({sysex(0, {}), eot()});
    modify({KEY_RETURN});
    EXPECT_EQ(data_of(list()[0]), (Bytes{0xF7}));
}

TEST_F(Sysex, ModifyMovesTheMarkStartToTheNewCell) {
    auto cells = build({note(0, 60), sysex(0, gs_reset), note(0, 62), eot()});
    open();
    ed_ev_down();
    ed_ev_mark();
    hl_keys({'1', '1', KEY_RETURN});
    ed_ev_sysex(1, 0xF0);
    EXPECT_NE(ed_state().cur, cells[1]);
    EXPECT_EQ(ed_state().mark.start, ed_state().cur);
    EXPECT_EQ(list()[1].data[0], 0x11);
    EXPECT_EQ(list().size(), 4u);
}

} // namespace
