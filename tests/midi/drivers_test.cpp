// Interface drivers: the port sequences of the opens, running status, the wire of each type.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "dos/tmpdir.h"
#include "midi/fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Accesses = std::vector<PortAccess>;

// rs_open up to the 8251 reset, for a divisor.
Accesses rs_reset_part(uint8_t sys_c, uint8_t divisor) {
    // The four zero bytes and then 40h to port 32h are the usual way to reset an 8251 whose state
    // is unknown: the zeros carry it past whatever mode or sync bytes it still expects, so that
    // 40h is taken as the reset command. The divisor goes out low byte first, and its high byte is
    // zero for both clocks.
    return {in(0x42, sys_c), out(0x77, 0xB6), out(0x75, divisor), out(0x75, 0x00), out(0x32, 0x00),
            out(0x32, 0x00), out(0x32, 0x00), out(0x32, 0x00),    out(0x32, 0x40)};
}

// A successful open is the reset part, the mode byte, the command byte and a single status read,
// since 00h from port 33h already means ready. That makes 9 + 3 = 12 accesses; the failure test
// below counts from the twelfth.
Accesses rs_open_ok(uint8_t sys_c, uint8_t divisor) {
    Accesses a = rs_reset_part(sys_c, divisor);
    a.insert(a.end(), {out(0x32, 0x4E), out(0x32, 0x35), in(0x33, 0x00)});
    return a;
}

// mpu_open through the wait of step 4.
const Accesses mpu_reset_part = {in(0xE0D2, 0x80), out(0xE0D2, 0xFF), in(0xE0D2, 0x00),
                                 in(0xE0D0, 0xFE), in(0xE0D2, 0x80),  in(0xE0D2, 0x80)};

using DriversTest = MidiTest;

// The flag read from port 42h selects the divisor: 2.4576 MHz / 5 = 491.52 kHz and 1.9968 MHz / 4
// = 499.2 kHz, both close to 500 kHz, which is 16 times MIDI's 31250 baud.
TEST_F(DriversTest, SerialOpenProgramsBitClockResetsAndWaitsForReady) {
    struct Case {
        bool clock_1996;
        uint8_t sys_c, divisor;
    } cases[] = {{false, 0x00, 5}, {true, 0x20, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clock_1996 ? "1.9968 MHz" : "2.4576 MHz");
        // Each case starts from chips at power-on, so the knob has to be set after the reset.
        port_reset();
        pit_knob_clock_1996(c.clock_1996);
        wire_open(WIRE_SERIAL);
        port_record(true);
        EXPECT_EQ(rs_open(1), 0);
        EXPECT_EQ(recorded(), rs_open_ok(c.sys_c, c.divisor));
        // Recording starts again here, so the second comparison sees only what rs_open(0) does:
        // the same reset, without mode, command or wait.
        port_record(true);
        EXPECT_EQ(rs_open(0), 0);
        EXPECT_EQ(recorded(), rs_reset_part(c.sys_c, c.divisor));
    }
}

// The open has to give up with 1 instead of hanging when the transmitter stays busy. The limit is
// a count of status reads, not a time, so it can be checked exactly.
TEST_F(DriversTest, SerialOpenFailsAfter32000NotReadyReads) {
    sysport_knob_serial_not_ready(true);
    wire_open(WIRE_SERIAL);
    port_record(true);
    EXPECT_EQ(rs_open(1), 1);
    Accesses a = recorded();
    // The first 11 accesses are the nine of the reset plus the mode and command writes; from index
    // 11 on there are only status polls, all reading 40h.
    ASSERT_EQ(a.size(), 11u + 32000u);
    for (size_t i = 11; i < a.size(); ++i)
        ASSERT_EQ(a[i], in(0x33, 0x40)) << i;
}

TEST_F(DriversTest, SerialTypesShareOnePortAndOnlyTheNameDiffers) {
    const char* names[] = {"RS-232C COM1", "RS-232C COM2", "RS-232C COM3", "RS-232C COM4"};
    for (int16_t t = 1; t <= 4; ++t) {
        SCOPED_TRACE(t);
        port_reset();
        // Without clearing the capture, the bytes of the previous type would still be in it. The
        // running status has to go too: the last pass ended with status 90h, so this one would
        // send just 3C 40.
        wire_capture_clear();
        midi_forget_running_status(); // as the player's flush leaves it
        port_record(true);
        EXPECT_EQ(midi_open(1, t), t);
        // After port_reset the clock flag reads 00h, hence divisor 5 for all four types.
        EXPECT_EQ(recorded(), rs_open_ok(0x00, 5));
        EXPECT_EQ(midi_if_type(), t);
        EXPECT_STREQ(midi_if_name(midi_if_type()), names[t - 1]);
        midi_send(0x90, 0x3C, 0x40);
        EXPECT_EQ(wire_bytes(), (Bytes{0x90, 0x3C, 0x40}));
    }
}

// On the status port, 80h means that no byte waits and 00h that one can be read from the data
// port, where FEh is the acknowledge. The reset's own acknowledge is drained before UART mode is
// requested.
TEST_F(DriversTest, MpuOpenResetsDrainsEntersUartModeAndTakesTheAcknowledge) {
    wire_open(WIRE_MPU);
    port_record(true);
    EXPECT_EQ(mpu_open(1), 0);
    Accesses want = mpu_reset_part;
    // Command 3Fh enters UART mode. The status then shows a waiting byte, and the FEh read from
    // the data port completes the open.
    want.insert(want.end(), {out(0xE0D2, 0x3F), in(0xE0D2, 0x00), in(0xE0D0, 0xFE)});
    EXPECT_EQ(recorded(), want);

    // With 0 the open stops after the reset part, so neither 3Fh nor a second acknowledge appears
    // in the list.
    port_record(true);
    EXPECT_EQ(mpu_open(0), 0);
    EXPECT_EQ(recorded(), mpu_reset_part);
}

// The knobs are plain function pointers, which the lambdas convert to because they capture
// nothing. Each one makes a different wait of mpu_open run out, except the last, where the open
// must still succeed.
TEST_F(DriversTest, MpuOpenFailures) {
    struct Case {
        const char* what;
        void (*knob)();
        bool sink;
        int16_t result;
    } cases[] = {
        {"no card: reads FFh, busy for 32000 reads", [] {}, false, 1},
        {"busy for 32000 reads", [] { mpu401_knob_busy(true); }, true, 1},
        {"32000 bytes to drain after the reset", [] { mpu401_knob_chatter(true); }, true, 1},
        {"no acknowledge of UART mode", [] { mpu401_knob_no_ack(true); }, true, 1},
        // Noise ahead of the acknowledge is not counted, so more of it than the count still succeeds.
        {"40000 noise bytes before the acknowledge", [] { mpu401_knob_uart_noise(40000); }, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        port_reset();
        // Closing first matters for a case without a sink: with no wire behind the card, its ports
        // read FFh as if it were absent.
        wire_close();
        if (c.sink) wire_open(WIRE_MPU);
        c.knob();
        EXPECT_EQ(mpu_open(1), c.result);
    }
}

TEST_F(DriversTest, MpuOpenCountsDrainAndAcknowledgeWaitsAgainstOneBudget) {
    // The busy loop of step 1 gives up after exactly 32000 status/data read pairs.
    port_record(true);
    // No wire is open yet, as the fixture selects type 0, so both ports read FFh. Each try costs a
    // status read and a data read: 32000 x 2 = 64000 accesses.
    EXPECT_EQ(mpu_open(1), 1);
    Accesses a = recorded();
    ASSERT_EQ(a.size(), 64000u);
    EXPECT_EQ(a[0], in(0xE0D2, 0xFF));
    EXPECT_EQ(a[1], in(0xE0D0, 0xFF));

    // Without an acknowledge, step 7 polls what step 3 left: 32000 - 1 drained byte.
    wire_open(WIRE_MPU);
    mpu401_knob_no_ack(true);
    port_record(true);
    EXPECT_EQ(mpu_open(1), 1);
    // Six accesses of the reset part, one write of 3Fh and 31999 status polls make 32006. A
    // separate budget for the last wait would give one poll more.
    EXPECT_EQ(recorded().size(), mpu_reset_part.size() + 1 + 31999);
}

TEST_F(DriversTest, MpuTypeSendsThroughTheDataPort) {
    EXPECT_EQ(midi_open(1, 5), 5);
    EXPECT_STREQ(midi_if_name(midi_if_type()), "MPU");
    // Recording begins after the open, so the list holds just the one byte: a status read that
    // finds the card ready, then the write to the data port.
    port_record(true);
    midi_out(0xF8);
    EXPECT_EQ(recorded(), (Accesses{in(0xE0D2, 0x80), out(0xE0D0, 0xF8)}));
    EXPECT_EQ(wire_bytes(), (Bytes{0xF8}));
}

// Running status leaves out a status byte equal to the last one sent. A data byte of FEh marks an
// absent one: C3 05 FE puts C3 05 on the wire, and a following C3 06 FE adds only 06. When the
// first data byte is absent the second is not looked at, yet the status still counts as sent,
// which is why the last case yields a single C3.
TEST_F(DriversTest, RunningStatus) {
    // Each op: 's' = midi_send(a, b, c), 'o' = midi_out(a).
    struct Op {
        char kind;
        uint8_t a, b, c;
    };
    struct Case {
        const char* what;
        std::vector<Op> ops;
        Bytes wire;
    } cases[] = {
        {"two note-ons on one channel",
         {{'s', 0x90, 0x3C, 0x40}, {'s', 0x90, 0x3E, 0x40}},
         {0x90, 0x3C, 0x40, 0x3E, 0x40}},
        {"another status is sent",
         {{'s', 0x90, 0x3C, 0x40}, {'s', 0x80, 0x3C, 0x00}},
         {0x90, 0x3C, 0x40, 0x80, 0x3C, 0x00}},
        {"after a timing clock",
         {{'s', 0x90, 0x3C, 0x40}, {'o', 0xF8, 0, 0}, {'s', 0x90, 0x3C, 0x00}},
         {0x90, 0x3C, 0x40, 0xF8, 0x90, 0x3C, 0x00}},
        {"program change", {{'s', 0xC3, 0x05, 0xFE}, {'s', 0xC3, 0x06, 0xFE}}, {0xC3, 0x05, 0x06}},
        {"absent first data byte stops the message",
         {{'s', 0xC3, 0xFE, 0x00}, {'s', 0xC3, 0xFE, 0xFE}},
         {0xC3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(midi_open(1, 1), 1);
        // Cases share the process, so a status remembered from the previous one could suppress the
        // first status byte expected here.
        midi_forget_running_status();
        for (const Op& op : c.ops) {
            if (op.kind == 's')
                midi_send(op.a, op.b, op.c);
            else
                midi_out(op.a);
        }
        EXPECT_EQ(wire_bytes(), c.wire);
        wire_capture_clear();
    }
}

// The block carries no F0h of its own; the caller sends that through midi_out, while the closing
// F7h is part of the data. The second B0h on the wire shows that the status was forgotten in
// between.
TEST_F(DriversTest, BlockGoesOutThroughMidiOutAndBreaksRunningStatus) {
    ASSERT_EQ(midi_open(1, 1), 1);
    const uint8_t sysex[] = {0x41, 0x10, 0x42, 0xF7};
    midi_send(0xB0, 0x07, 0x64);
    midi_out(0xF0);
    midi_send_block(0x00, 0x04, sysex);
    midi_send(0xB0, 0x07, 0x64);
    EXPECT_EQ(wire_bytes(), (Bytes{0xB0, 0x07, 0x64, 0xF0, 0x41, 0x10, 0x42, 0xF7, 0xB0, 0x07, 0x64}));

    // The length is a 16-bit count from its two bytes.
    std::vector<uint8_t> big(0x0102, 0x11);
    wire_capture_clear();
    // The high byte of the length comes first: 01h, 02h is 0102h = 258 bytes. With the two swapped
    // it would be 513, more than the buffer holds.
    midi_send_block(0x01, 0x02, big.data());
    EXPECT_EQ(wire_bytes().size(), 0x0102u);
}

// Types 0 and 6 open successfully but send nothing; an unknown type returns -1 and leaves NONE as
// the current interface. In both groups output is discarded.
TEST_F(DriversTest, SilentTypesAndBadTypes) {
    struct Case {
        int16_t type, result;
        const char* name;
    } cases[] = {{0, 0, "NONE"}, {6, 6, "SB MIDI"}, {7, -1, "NONE"}, {-1, -1, "NONE"}, {0x35, -1, "NONE"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // Starting from type 3 makes the name check meaningful: a rejected type that left the
        // current one alone would still show COM3.
        ASSERT_EQ(midi_open(0, 3), 3) << "the reset of COM3 leaves its type current";
        port_record(true);
        EXPECT_EQ(midi_open(1, c.type), c.result);
        EXPECT_TRUE(recorded().empty()) << "no hardware is touched";
        EXPECT_STREQ(midi_if_name(midi_if_type()), c.name);
        midi_send(0x90, 0x3C, 0x40);
        midi_out(0xFA);
        EXPECT_TRUE(wire_bytes().empty());
    }
}

// A failed open must not leave a half-open interface behind. Type, output routine and wire all go
// back to none, so a caller that ignores the -1 can still send and the bytes are dropped.
TEST_F(DriversTest, FailedOpenFallsBackToNoneAndDiscards) {
    sysport_knob_serial_not_ready(true);
    EXPECT_EQ(midi_open(1, 1), -1);
    EXPECT_EQ(midi_if_type(), 0);
    EXPECT_EQ(midi_out_routine(), null_out);
    EXPECT_EQ(wire_kind(), WIRE_NONE);
    midi_send(0x90, 0x3C, 0x40);
    EXPECT_TRUE(wire_bytes().empty());
}

TEST_F(DriversTest, ResetAtExitLeavesTheUsartResetAndClosesTheWire) {
    ASSERT_EQ(midi_open(1, 2), 2);
    port_record(true);
    // Passing the current type with 0 resets that interface and returns the type. Only the reset
    // part is recorded, and the wire is closed afterwards.
    EXPECT_EQ(midi_open(0, midi_if_type()), 2);
    EXPECT_EQ(recorded(), rs_reset_part(0x00, 5));
    EXPECT_EQ(wire_kind(), WIRE_NONE);

    ASSERT_EQ(midi_open(1, 5), 5);
    port_record(true);
    EXPECT_EQ(midi_open(0, 5), 5);
    EXPECT_EQ(recorded(), mpu_reset_part) << "reset command, no UART mode";
}

TEST_F(DriversTest, WithoutAlsaTheSerialAndMpuOpensFail) {
    // With a sequencer present the opens could succeed, so the expected failure holds only on
    // machines without one.
    if (access("/dev/snd/seq", F_OK) == 0) GTEST_SKIP() << "this machine has an ALSA sequencer";
    // The fixture captures in memory, which would make the open succeed; turning that off sends it
    // to a real output.
    wire_capture_memory(false);
    EXPECT_EQ(midi_open(1, 1), -1);
    EXPECT_EQ(midi_if_type(), 0);
    EXPECT_NE(std::string(wire_last_error()), "");
    EXPECT_EQ(midi_open(1, 5), -1);
    EXPECT_EQ(midi_if_type(), 0);
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string read_text(const std::string& path) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

TEST_F(DriversTest, CaptureFileHasOneLinePerByteWithMicroseconds) {
    // One name per process: ctest runs tests in parallel.
    std::string path = ::testing::TempDir() + "zkt_wire_capture_" + std::to_string(getpid()) + ".txt";
    wire_capture_memory(false);
    for (int16_t type : {1, 5}) {
        SCOPED_TRACE(type);
        std::remove(path.c_str());
        // The times in the file are virtual, so setting the clock back makes the first three lines
        // start at 0 for both types.
        timer_reset();
        wire_set_options(path.c_str(), nullptr);
        ASSERT_EQ(midi_open(1, type), type);
        midi_send(0x90, 0x3C, 0x40);
        timer_fire(); // one period of virtual time: 16879 / 2.4576 MHz
        midi_out(0xF8);
        // The reset closes the wire, which has to happen before the file is read so that no line
        // is still held back.
        midi_open(0, type);
        EXPECT_EQ(read_text(path), "0 90\n0 3C\n0 40\n6868 F8\n");
    }
    std::remove(path.c_str());

    wire_set_options("/nonexistent-dir/wire.txt", nullptr);
    EXPECT_EQ(midi_open(1, 1), -1);
}

// Thru goes to the wire, but never into a capture file: its lines are the play's alone.
TEST_F(DriversTest, ThruReachesTheWireButNotACaptureFile) {
    ASSERT_EQ(midi_open(1, 1), 1);
    midi_thru(0x93, 0x3C, 0x40);
    // Program change has one data byte, so the third argument is not sent and the wire ends with
    // C3 05.
    midi_thru(0xC3, 0x05, 0x00);
    EXPECT_EQ(wire_bytes(), (std::vector<uint8_t>{0x93, 0x3C, 0x40, 0xC3, 0x05}));
    midi_open(0, 1);
    TmpDir d;
    const std::string path = d.at("wire.txt");
    wire_capture_memory(false);
    wire_set_options(path.c_str(), nullptr);
    ASSERT_EQ(midi_open(1, 1), 1);
    midi_thru(0x90, 0x3C, 0x40);
    // This message comes from the play and is the only one in the file, although the thru message
    // went out just before it.
    midi_send(0x80, 0x3C, 0x00);
    midi_open(0, 1);
    EXPECT_EQ(read_text(path), "0 80\n0 3C\n0 00\n");
}

TEST_F(DriversTest, CaptureFifoWithoutAReaderFailsTheOpenAndOneWithAReaderCaptures) {
    TmpDir d;
    const std::string fifo = d.at("wire.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    wire_capture_memory(false);
    wire_set_options(fifo.c_str(), nullptr);
    EXPECT_EQ(midi_open(1, 1), -1); // at once, instead of waiting for a reader
    EXPECT_EQ(std::string(midi_wire_error()), "cannot open " + fifo + ": no program reads the FIFO");

    // Opening the read end without blocking returns at once although no writer exists yet, and it
    // makes the next open of the wire succeed.
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    timer_reset();
    ASSERT_EQ(midi_open(1, 1), 1);
    midi_send(0x90, 0x3C, 0x40);
    wire_flush(); // as the end of a play does
    char buf[64] = {};
    EXPECT_EQ(std::string(buf, static_cast<size_t>(read(reader, buf, sizeof buf))), "0 90\n0 3C\n0 40\n");

    // The reader goes away: the write fails (no SIGPIPE, as with the terminal), the wire stays open and
    // takes the rest without a word, and the reason is handed out once.
    close(reader);
    // By default SIGPIPE would end the test process at the first write to a pipe without a reader.
    // Ignored, it lets the write fail with EPIPE, whose text is expected below.
    auto old_pipe = std::signal(SIGPIPE, SIG_IGN);
    midi_send(0x80, 0x3C, 0x00);
    midi_send(0x90, 0x3E, 0x40);
    wire_flush();
    std::signal(SIGPIPE, old_pipe);
    EXPECT_EQ(midi_if_type(), 1);
    EXPECT_EQ(std::string(midi_wire_failure()), "cannot write " + fifo + ": Broken pipe");
    EXPECT_STREQ(midi_wire_failure(), "");
    midi_open(0, 1);
}

// A reader that keeps the FIFO open but stops reading: once the pipe is full, the bytes wait in the
// capture without holding up the sender, and a second without room ends the capture, told once.
TEST_F(DriversTest, CaptureFifoWhoseReaderStopsReadingEndsTheCaptureNotThePlay) {
    TmpDir d;
    const std::string fifo = d.at("wire.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The reader has to exist before midi_open, which refuses a FIFO that nobody reads.
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    wire_capture_memory(false);
    wire_set_options(fifo.c_str(), nullptr);
    ASSERT_EQ(midi_open(1, 1), 1);
    // Virtual time stands at 0, so each line is "0 F8" and a newline, 5 bytes: 20000 of them make
    // 100000 bytes, beyond the 65536 a Linux pipe holds by default.
    for (int i = 0; i < 20000; ++i) // more lines than the pipe holds
        midi_out(0xF8);
    wire_flush();
    EXPECT_STREQ(midi_wire_failure(), "") << "a full pipe alone is no failure";
    // This is a real sleep because the one-second limit runs in wall-clock time; 1050 ms leaves a
    // small margin. The next byte and flush then find the pipe still full and end the capture.
    std::this_thread::sleep_for(std::chrono::milliseconds(1050));
    midi_out(0xF8);
    wire_flush();
    EXPECT_EQ(std::string(midi_wire_failure()), "cannot write " + fifo + ": the reader stopped reading");
    midi_out(0xF8);
    EXPECT_STREQ(midi_wire_failure(), "");
    EXPECT_EQ(midi_if_type(), 1);
    midi_open(0, 1);
    close(reader);
}

// Opening /dev/full works and every write to it fails with ENOSPC, so the error can appear only
// once the lines are really written, here at the flush.
TEST_F(DriversTest, CaptureOnAFullDiskReportsItsFailedWriteOnce) {
    wire_capture_memory(false);
    wire_set_options("/dev/full", nullptr);
    ASSERT_EQ(midi_open(1, 1), 1);
    EXPECT_STREQ(midi_wire_failure(), "");
    midi_send(0x90, 0x3C, 0x40);
    midi_out(0xF8);
    wire_flush();
    EXPECT_STREQ(midi_wire_failure(), "cannot write /dev/full: No space left on device");
    midi_out(0xF8);
    EXPECT_STREQ(midi_wire_failure(), "");
    midi_open(0, 1);
    // A new capture starts afresh.
    wire_set_options("/dev/full", nullptr);
    ASSERT_EQ(midi_open(1, 1), 1);
    midi_out(0xF8);
    wire_flush();
    EXPECT_STREQ(midi_wire_failure(), "cannot write /dev/full: No space left on device");
    midi_open(0, 1);
}

// The file gets the lines in batches, at most 100 ms late, and whole at the flush that ends a play.
TEST_F(DriversTest, CaptureReachesTheFileInBatchesAndWholeAtTheFlush) {
    std::string path = ::testing::TempDir() + "zkt_wire_batch_" + std::to_string(getpid()) + ".txt";
    wire_capture_memory(false);
    timer_reset();
    wire_set_options(path.c_str(), nullptr);
    ASSERT_EQ(midi_open(1, 1), 1);
    midi_send(0x90, 0x3C, 0x40);
    // The three lines are still held back, since no virtual time has passed since they were sent.
    EXPECT_EQ(read_text(path), "");
    for (int i = 0; i < 15; ++i)
        timer_fire(); // 103 ms
    // Fifteen periods are 15 x 16879 / 2.4576 MHz = 103021 microseconds, past the 100 ms limit, so
    // this byte pushes out the waiting lines together with its own.
    midi_out(0xF8);
    EXPECT_EQ(read_text(path), "0 90\n0 3C\n0 40\n103021 F8\n");
    midi_out(0xFC);
    wire_flush();
    EXPECT_EQ(read_text(path), "0 90\n0 3C\n0 40\n103021 F8\n103021 FC\n");
    midi_open(0, 1);
    std::remove(path.c_str());
}

} // namespace
