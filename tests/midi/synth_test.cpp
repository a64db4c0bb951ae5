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

TEST_F(RenderTest, RendersWhatIsPlayedIntoAWavFileInTime) {
    wire_set_options(path.c_str(), nullptr);
    ASSERT_EQ(midi_open(1, 1), 1);
    ASSERT_EQ(wire_kind(), WIRE_WAV);

    // Idle time before the play is left out of the file: it starts with the first byte.
    for (int i = 0; i < 100; ++i)
        timer_fire();
    clk_timer(1);
    clk_step = CLK_TICK; // one tick per interrupt
    // Time of the first byte sent and so of frame 0; the positions below are counted from it.
    uint64_t first = timer_now_us();
    midi_send(0xC0, 0x00, 0xFE);
    counted.sends = {{1, 0x90, 0x3C, 0x00}, // a note-off at time 0: still silence
                     {101, 0x90, 0x45, 0x64},
                     {251, 0x80, 0x45, 0x00}};
    clk_start();
    for (int i = 0; i < 300; ++i)
        timer_fire();
    // The note-on goes out at the 101st interrupt, 101 periods of about 6.868 ms or 694 ms after
    // the first byte.
    uint64_t note_on = first + 101 * timer_period_ns() / 1000;
    uint64_t stop = timer_now_us();
    clk_stop();
    // 400 periods are about 2.75 s, longer than the two seconds of tail, so the tail is rendered
    // in full before the close.
    for (int i = 0; i < 400; ++i)
        timer_fire(); // past the tail that follows a Stop
    clk_timer(0);
    midi_open(0, 1);

    Wav w = read_wav(path);
    ASSERT_TRUE(w.ok);
    EXPECT_EQ(w.channels, 2);
    EXPECT_EQ(w.rate, 44100u);
    EXPECT_EQ(w.bits, 16);
    EXPECT_EQ(w.data_size, w.samples.size() * 2);
    // The RIFF size leaves out its own eight bytes of tag and size: 44 - 8 = 36 bytes of header
    // plus the data.
    EXPECT_EQ(w.riff_size, 36 + w.data_size);

    size_t frames = w.samples.size() / 2;
    // 300 periods of play are about 2.06 s; with the tail the file should last about 4.06 s.
    uint64_t want = frames_of(stop - first) + frames_of(2000000);
    EXPECT_NEAR(static_cast<double>(frames), static_cast<double>(want), static_cast<double>(frames_of(6868)))
        << "the play and its two-second tail, within one timer period";
    size_t on = frames_of(note_on - first);
    EXPECT_LE(peak(w, 0, on - 1), 2) << "silence (dither at most) before the first note-on";
    // The note lasts 150 ticks, just over a second, so this half second lies wholly inside it.
    EXPECT_GT(peak(w, on, on + frames_of(500000)), 1000) << "sound after it";
}

TEST_F(RenderTest, InRealTimeAWorkerRendersAndTheCloseFinishesTheFile) {
    // Undoes the virtual time of the base SetUp, so the 300 ms below really pass.
    timer_virtual(false);
    wire_set_options(path.c_str(), nullptr);
    ASSERT_EQ(midi_open(1, 1), 1);
    uint64_t first = timer_now_us();
    midi_send(0x90, 0x45, 0x64);
    while (timer_now_us() - first < 300000)
        timer_wait(-1); // the clock is not installed: short sleeps
    midi_send(0x80, 0x45, 0x00);
    uint64_t last = timer_now_us();
    midi_open(0, 1);

    Wav w = read_wav(path);
    ASSERT_TRUE(w.ok);
    EXPECT_EQ(w.data_size, w.samples.size() * 2);
    // A lower bound only: the real-time run has no exact length to compare with.
    EXPECT_GE(w.samples.size() / 2, frames_of(last - first)) << "rendered at least up to the last byte";
    EXPECT_GT(peak(w, 0, frames_of(300000)), 1000);
}

// A WAV file on a full disk: the play goes on, and why the file stopped is told once after it.
TEST_F(RenderTest, AWavFileThatCannotBeWrittenIsToldOnceAfterThePlay) {
    // The link puts a device that refuses every write behind an ordinary name. TearDown removes
    // the link, not its target.
    ASSERT_EQ(symlink("/dev/full", path.c_str()), 0);
    wire_set_options(path.c_str(), nullptr);
    ASSERT_EQ(midi_open(1, 1), 1);
    midi_send(0x90, 0x45, 0x64);
    // About 2.75 s of sound, or some 480 kB as 16-bit stereo, so the write fails during the play
    // and not only at the close.
    for (int i = 0; i < 400; ++i)
        timer_fire(); // more than the file's buffer holds
    midi_send(0x80, 0x45, 0x00);
    EXPECT_EQ(std::string(midi_wire_failure()),
              "built-in synth: cannot write " + path + ": No space left on device");
    EXPECT_EQ(std::string(midi_wire_failure()), "");
    midi_open(0, 1);
    EXPECT_EQ(std::string(midi_wire_failure()), "") << "told once, not again at the close";
}

// Uses SynthTest and not RenderTest, so it also runs where no SoundFont is installed.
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
        // Catches what a library might print on its own; the reason must come only through
        // midi_wire_error.
        testing::internal::CaptureStdout();
        EXPECT_EQ(midi_open(1, 1), -1);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(std::string(midi_wire_error()), c.error);
        EXPECT_EQ(midi_if_type, 0);
    }
}

} // namespace
