// The built-in synth rendering a short song into a WAV file in virtual time, and its failures.

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "midi/fixture.h"
#include "midi/platform/synth.h"
#include "player/seq.h"

namespace {

#if defined(__SANITIZE_THREAD__)
constexpr bool under_tsan = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
// The inner #if stands apart because a compiler without __has_feature could not parse the call,
// even behind an && in the same condition.
constexpr bool under_tsan = true;
#else
constexpr bool under_tsan = false;
#endif
#else
constexpr bool under_tsan = false;
#endif

struct Wav {
    // Stays false when the header is not recognised; the other fields mean something only when it
    // is true.
    bool ok = false;
    uint16_t channels = 0, bits = 0;
    uint32_t rate = 0, riff_size = 0, data_size = 0;
    std::vector<int16_t> samples; // interleaved
};

uint32_t u32(const std::string& s, size_t at) {
    // Little-endian. Each char goes through uint8_t first, since a signed char of 80h or more
    // would otherwise set all the higher bits. The caller makes sure that four bytes exist at the
    // offset.
    return static_cast<uint32_t>(static_cast<uint8_t>(s[at]) | static_cast<uint8_t>(s[at + 1]) << 8 |
                                 static_cast<uint8_t>(s[at + 2]) << 16 |
                                 static_cast<uint8_t>(s[at + 3]) << 24);
}

Wav read_wav(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    Wav w;
    // Only the plain layout with a 44-byte header is understood, so the fixed offsets below hold.
    // A shorter file returns with ok still false.
    if (s.size() < 44 || s.compare(0, 4, "RIFF") != 0 || s.compare(8, 8, "WAVEfmt ") != 0) return w;
    w.riff_size = u32(s, 4);
    // The channel count has 16 bits; the mask drops the low half of the rate that u32 reads along
    // with it.
    w.channels = static_cast<uint16_t>(u32(s, 22) & 0xFFFF);
    w.rate = u32(s, 24);
    w.bits = static_cast<uint16_t>(u32(s, 34) & 0xFFFF);
    w.data_size = u32(s, 40);
    // Counted from the length of the file and not from its header, so the tests can check
    // data_size against what is really there.
    w.samples.resize((s.size() - 44) / 2);
    std::memcpy(w.samples.data(), s.data() + 44, w.samples.size() * 2);
    w.ok = true;
    return w;
}

int peak(const Wav& w, size_t from_frame, size_t to_frame) {
    int m = 0;
    // Frames are stereo, so frame n starts at sample 2n. The range is cut at the end of the file,
    // and an empty one gives 0.
    for (size_t i = from_frame * 2; i < to_frame * 2 && i < w.samples.size(); ++i)
        m = std::max(m, std::abs(static_cast<int>(w.samples[i])));
    return m;
}

uint64_t frames_of(uint64_t us) {
    // Multiplies before dividing to keep the precision, then rounds down: at 44100 Hz, 6868 us are
    // 302 frames.
    return us * SYNTH_RATE / 1000000;
}

class SynthTest : public MidiTest {
  protected:
    void SetUp() override {
        MidiTest::SetUp();
        // Has to follow the base SetUp, which turns the capture in memory on; these tests need the
        // synth behind the wire.
        wire_capture_memory(false);
        path = ::testing::TempDir() + "zkt_render_" + std::to_string(getpid()) +
               ".wav"; // ctest runs in parallel
        std::remove(path.c_str());
    }
    void TearDown() override {
        // The base closes the wire first, so the file is no longer in use when it is removed.
        MidiTest::TearDown();
        std::remove(path.c_str());
    }
    std::string path;
};

// The tests that render with the system's SoundFont.
class RenderTest : public SynthTest {
  protected:
    // A skip during SetUp keeps the test body from running, while TearDown still cleans up.
    void SetUp() override {
        SynthTest::SetUp();
        if (under_tsan)
            GTEST_SKIP()
                << "FluidSynth loads SoundFonts with OpenMP threads, which ThreadSanitizer cannot follow";
        if (!synth_default_soundfont())
            GTEST_SKIP() << "no General MIDI SoundFont installed (fluid-soundfont-gm)";
    }
};

// One play in virtual time at one tick a period: the counting client sends the notes on its ticks;
// the foreground sends a program change before the Start and stops after `stop_after` periods.
// In real time (`real`) the clock's own thread runs the periods.
void play_notes(const std::string& path, const std::vector<TickSend>& sends, uint32_t stop_after,
                bool real = false) {
    timer_virtual(!real);
    wire_set_options(path.c_str(), nullptr);
    ASSERT_EQ(midi_open(1, 1), 1);
    ASSERT_EQ(wire_kind(), WIRE_WAV);
    for (int i = 0; i < 100; ++i)
        timer_fire(); // idle time before the play is left out of the file
    clk_timer(1);
    clk_force_step(CLK_TICK); // one tick per interrupt
    clk_set_acc(0); // as in a fresh process: an earlier play's remainder moves the ticks by part of one
    midi_send(0xC0, 0x00, 0xFE);
    counted = Counted{};
    counted.sends = sends;
    clk_start_at(0, CLK_DIVISION_DEFAULT);
    while (counted.ticks < stop_after)
        real ? (void)timer_wait(-1) : timer_fire();
    clk_stop();
    clk_timer(0);
    midi_open(0, 1);
}

std::string file_bytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// A note sent on tick k is due at the song time of tick k - 1 (the interrupt sends a tick's events when
// it passes the next one): the file starts at the play's first tick.
const std::vector<TickSend> NOTE = {{1, 0x90, 0x3C, 0x00}, // a note-off at time 0: still silence
                                    {101, 0x90, 0x45, 0x64},
                                    {251, 0x80, 0x45, 0x00}};

TEST_F(RenderTest, EachByteAtTheFrameOfItsSongTimeAndThePlayEndsWithItsTail) {
    play_notes(path, NOTE, 300);
    Wav w = read_wav(path);
    ASSERT_TRUE(w.ok);
    EXPECT_EQ(w.channels, 2);
    EXPECT_EQ(w.rate, 44100u);
    EXPECT_EQ(w.bits, 16);
    EXPECT_EQ(w.data_size, w.samples.size() * 2);
    EXPECT_EQ(w.riff_size, 36 + w.data_size);

    uint64_t period_us = timer_period_ns() / 1000;
    size_t frames = w.samples.size() / 2;
    EXPECT_NEAR(static_cast<double>(frames), static_cast<double>(frames_of(250 * period_us) + frames_of(2000000)),
                1.0)
        << "up to the last sounding byte, then the two-second tail";
    size_t on = frames_of(100 * period_us);
    EXPECT_LE(peak(w, 0, on), 2) << "silence (dither at most) before the note-on's frame";
    EXPECT_GT(peak(w, on, on + 64 + frames_of(1000)), 20) << "sound within FluidSynth's block after it";
    EXPECT_GT(peak(w, on, on + frames_of(500000)), 1000);
}

TEST_F(RenderTest, TheSameSongRendersToTheSameBytesWhenTheStopComesLater) {
    play_notes(path, NOTE, 300);
    std::string first = file_bytes(path);
    timer_reset();
    play_notes(path, NOTE, 350); // more timing clocks after the last note, a later Stop
    EXPECT_GT(first.size(), 44u);
    EXPECT_TRUE(file_bytes(path) == first) << "the file ends at the song's last sounding byte";
}

TEST_F(RenderTest, ARealTimePlayRendersTheSameBytesAsOneInVirtualTime) {
    play_notes(path, NOTE, 260, true);
    std::string real = file_bytes(path);
    timer_reset();
    play_notes(path, NOTE, 260);
    EXPECT_GT(real.size(), 44u);
    EXPECT_TRUE(file_bytes(path) == real);
}

TEST_F(RenderTest, InRealTimeAWorkerRendersAndTheCloseFinishesTheFile) {
    timer_virtual(false);
    wire_set_options(path.c_str(), nullptr);
    ASSERT_EQ(midi_open(1, 1), 1);
    clk_timer(1);
    clk_force_step(CLK_TICK);
    counted.sends = {{2, 0x90, 0x45, 0x64}, {40, 0x80, 0x45, 0x00}};
    clk_start_at(0, CLK_DIVISION_DEFAULT);
    while (counted.ticks < 45)
        timer_wait(-1);
    clk_stop();
    clk_timer(0);
    midi_open(0, 1);

    Wav w = read_wav(path);
    ASSERT_TRUE(w.ok);
    EXPECT_EQ(w.data_size, w.samples.size() * 2);
    uint64_t period_us = timer_period_ns() / 1000;
    EXPECT_NEAR(static_cast<double>(w.samples.size() / 2),
                static_cast<double>(frames_of(39 * period_us) + frames_of(2000000)), 1.0)
        << "the song's time, not the wall clock's, and the tail";
    EXPECT_GT(peak(w, frames_of(period_us), frames_of(300000)), 1000);
}

// A WAV file on a full disk: the play goes on, and why the file stopped is told once after it.
TEST_F(RenderTest, AWavFileThatCannotBeWrittenIsToldOnceAfterThePlay) {
    ASSERT_EQ(symlink("/dev/full", path.c_str()), 0);
    wire_set_options(path.c_str(), nullptr);
    ASSERT_EQ(midi_open(1, 1), 1);
    clk_timer(1);
    clk_force_step(CLK_TICK);
    counted.sends = {{1, 0x90, 0x45, 0x64}, {400, 0x80, 0x45, 0x00}}; // more than the file's buffer holds
    clk_start_at(0, CLK_DIVISION_DEFAULT);
    for (int i = 0; i < 401; ++i)
        timer_fire();
    clk_stop();
    clk_timer(0);
    EXPECT_EQ(std::string(midi_wire_failure()),
              "built-in synth: cannot write " + path + ": No space left on device");
    EXPECT_EQ(std::string(midi_wire_failure()), "");
    midi_open(0, 1);
    EXPECT_EQ(std::string(midi_wire_failure()), "") << "told once, not again at the close";
}

TEST_F(SynthTest, FailuresSayWhyPrintNothingAndTheOpenFails) {
    struct Case {
        const char* what;
        std::string out, port, error;
    } cases[] = {
        {"SoundFont that does not load", path, "synth:/nonexistent/none.sf2",
         "built-in synth: cannot load the SoundFont /nonexistent/none.sf2"},
        {"WAV file that cannot be created", "/nonexistent-dir/song.wav", "",
         "built-in synth: cannot create /nonexistent-dir/song.wav: No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        wire_set_options(c.out.c_str(), c.port.c_str());
        testing::internal::CaptureStdout();
        EXPECT_EQ(midi_open(1, 1), -1);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(std::string(midi_wire_error()), c.error);
        EXPECT_EQ(midi_if_type(), 0);
    }
}

} // namespace
