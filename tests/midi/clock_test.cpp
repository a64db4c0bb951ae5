// Play clock: install and remove, step arithmetic and limits, the tick loop in virtual time.

#include "midi/fixture.h"
#include "player/pscr.h"
#include "player/seq.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Accesses = std::vector<PortAccess>;

// Puts one entry behind the others in the sequencer's queue, as its producer does.
void queue(uint16_t delta, uint8_t status, uint8_t data1, uint8_t data2) {
    uint16_t w = seq_queue_wr.load();
    seq_queue[w] = SeqEntry{delta, status, data1, data2, 1, nullptr};
    seq_queue_wr.store(static_cast<uint16_t>((w + 1) % SEQ_QUEUE_SIZE));
}

// Wire bytes with the interrupt they went out in.
std::vector<std::pair<uint32_t, uint8_t>> wire_timed() {
    const WireByte* list;
    size_t n = wire_captured(&list);
    std::vector<std::pair<uint32_t, uint8_t>> v;
    for (size_t i = 0; i < n; ++i)
        v.push_back({list[i].irq, list[i].b});
    return v;
}

class ClockTest : public MidiTest {
  protected:
    void SetUp() override {
        MidiTest::SetUp();
        clk_acc = 0;
        clk_ticks = 0; // the player's prepare clears it
        ASSERT_EQ(midi_open(1, 1), 1);
    }
    // Installs the clock with a step of exactly one tick per interrupt and a timing clock every
    // third tick (division 80 at 106 BPM: 80 * 106 * 32 / 8480 = 32).
    void install_one_tick_per_interrupt() {
        clk_timer(1);
        clk_set_division(80);
        clk_set_tempo(106);
        ASSERT_EQ(clk_step, 32u);
        ASSERT_EQ(clk_f8_div, 3);
        wire_capture_clear();
        timer_reset();
    }
};

TEST_F(ClockTest, InstallAndRemoveTouchTheChipsInOrder) {
    struct Case {
        bool clock_1996;
        uint8_t sys_c;
        uint16_t count;
    } cases[] = {{false, 0x00, 16879}, {true, 0x20, 13714}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        port_reset();
        port_knob_clock_1996(c.clock_1996);
        port_record(true);
        clk_timer(1);
        uint8_t lo = c.count & 0xFF, hi = c.count >> 8;
        EXPECT_EQ(recorded(), (Accesses{in(0x02, 0x00), out(0x02, 0x40), in(0x42, c.sys_c), out(0x77, 0x30),
                                        out(0x71, lo), out(0x71, hi), in(0x02, 0x40), out(0x02, 0x40)}));
        EXPECT_EQ(clk_count, c.count);
        EXPECT_EQ(port_get_vector(0x08), clk_isr);
        EXPECT_EQ(clk_saved_vector, port_system_timer);
        EXPECT_NEAR(static_cast<double>(timer_period_ns()), 6868000.0, 1000.0) << "the same in both clocks";

        port_record(true);
        clk_timer(0);
        EXPECT_EQ(recorded(), (Accesses{in(0x02, 0x40), out(0x02, 0x41)}));
        EXPECT_EQ(port_get_vector(0x08), port_system_timer);
        EXPECT_EQ(port_pic_mask(), PIC_IRQ0 | PIC_IRQ6) << "request 0 masked, request 6 stays masked";
    }
}

TEST_F(ClockTest, EveryInterruptReArmsCounterZeroAndAcknowledges) {
    clk_timer(1);
    port_record(true);
    timer_fire();
    EXPECT_EQ(recorded(), (Accesses{out(0x77, 0x30), out(0x71, 0xEF), out(0x71, 0x41), out(0x00, 0x20)}));
    EXPECT_EQ(timer_irq_count(), 1u);

    clk_timer(0);
    timer_fire();
    EXPECT_EQ(timer_irq_count(), 1u) << "a masked request never reaches the handler";
}

TEST_F(ClockTest, StepTimingClockDivisorAndLimits) {
    struct Case {
        uint16_t division; // asked for
        uint16_t bpm;
        int16_t offset;
        uint16_t clk_division; // taken
        uint32_t step;
        uint16_t f8_div;
    } cases[] = {
        {96, 120, 0, 96, 43, 4},
        {120, 120, 0, 120, 54, 5},
        {480, 120, 0, 480, 217, 20},
        {960, 999, 0, 960, 3619, 40},
        {3840, 999, 0, 3840, 14476, 160},
        {100, 120, 0, 100, 45, 4},
        {48, 120, 0, 48, 21, 2},
        {1024, 120, 0, 1024, 463, 42},
        {12, 120, 0, 12, 5, 1},
        {1, 120, 0, 1, 0, 1},
        {30, 120, 0, 30, 13, 1},
        {1000, 120, 0, 1000, 452, 41},
        // Not taken: 0, above 3840, SMPTE (top bit set); timing goes on with 96.
        {0, 120, 0, 96, 43, 4},
        {3841, 120, 0, 96, 43, 4},
        {0xE728, 120, 0, 96, 43, 4},
        // Tempo held at 1..999 after the offset.
        {96, 900, 127, 96, 361, 4},
        {96, 999, 0, 96, 361, 4},
        {96, 100, -127, 96, 0, 4},
        {96, 0, 0, 96, 0, 4},
        {96, 2, 0, 96, 0, 4},
        {96, 3, 0, 96, 1, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "division " << c.division << " tempo " << c.bpm << c.offset);
        clk_reset();
        clk_set_division(c.division);
        clk_tempo_offset = c.offset;
        clk_set_tempo(c.bpm);
        EXPECT_EQ(clk_division, c.clk_division);
        EXPECT_EQ(clk_step, c.step);
        EXPECT_EQ(clk_f8_div, c.f8_div);
        EXPECT_EQ(clk_f8_cnt, c.f8_div);
        EXPECT_EQ(clk_song_tempo, c.bpm) << "the song tempo is kept before the offset";
    }
}

TEST_F(ClockTest, DivisionChangeKeepsTheSongTempo) {
    clk_reset();
    clk_set_tempo(60);
    clk_set_division(480);
    EXPECT_EQ(clk_step, 480u * 60 * 32 / 8480);
    EXPECT_EQ(clk_song_tempo, 60);
}

TEST_F(ClockTest, ResetRestoresDefaultsButKeepsTheAccumulator) {
    clk_timer(1);
    clk_set_division(480);
    clk_tempo_offset = 50;
    clk_set_tempo(200);
    clk_f8_on = 0;
    clk_acc = 17;
    pscr_level[3] = 90;
    pscr_mute[2] = 1;
    clk_reset();
    EXPECT_EQ(clk_division, 96);
    EXPECT_EQ(clk_tempo_offset, 0);
    EXPECT_EQ(clk_song_tempo, 120);
    EXPECT_EQ(clk_step, 43u);
    EXPECT_EQ(clk_f8_on, 1);
    EXPECT_EQ(clk_running, 0);
    EXPECT_EQ(clk_acc, 17) << "a remainder carries over to the next play";
    EXPECT_EQ(pscr_level[3], 0);
    EXPECT_EQ(pscr_mute[2], 0);
}

TEST_F(ClockTest, StartAndStopFrameThePlayAndStopFlushes) {
    clk_timer(1);
    clk_start();
    EXPECT_EQ(clk_running, 1);
    queue(100, 0x90, 0x3C, 0x40);
    midi_send(0x90, 0x3C, 0x40);
    clk_stop();
    EXPECT_EQ(clk_running, 0);
    EXPECT_FALSE(seq_queue_busy());
    EXPECT_EQ(midi_run_status, 0);
    EXPECT_EQ(wire_bytes(), (Bytes{0xFA, 0x90, 0x3C, 0x40, 0xFC}));
}

TEST_F(ClockTest, TickLoopSendsTheTimingClockBeforeTheEventsOfItsTick) {
    install_one_tick_per_interrupt();
    queue(0, 0x90, 0x3C, 0x40); // tick 1: the events at time 0
    queue(2, 0x80, 0x3C, 0x00); // two ticks later
    queue(1, 0x90, 0x3E, 0x40); // one more: tick 4, with a timing clock
    clk_start();
    for (int i = 0; i < 6; ++i)
        timer_fire();
    EXPECT_EQ(clk_ticks, 6u);
    using T = std::vector<std::pair<uint32_t, uint8_t>>;
    EXPECT_EQ(wire_timed(), (T{{0, 0xFA},
                               {1, 0xF8},
                               {1, 0x90},
                               {1, 0x3C},
                               {1, 0x40},
                               {3, 0x80},
                               {3, 0x3C},
                               {3, 0x00},
                               {4, 0xF8},
                               {4, 0x90},
                               {4, 0x3E},
                               {4, 0x40}}));
}

TEST_F(ClockTest, StepsAccumulateInThirtySecondsOfATick) {
    clk_timer(1);
    clk_reset(); // division 96, 120 BPM: 43/32 tick per interrupt
    clk_start();
    for (int i = 0; i < 32; ++i)
        timer_fire();
    EXPECT_EQ(clk_ticks, 43u);
    EXPECT_EQ(clk_acc, 0);
}

TEST_F(ClockTest, TempoRestartsTheTimingClockPhase) {
    install_one_tick_per_interrupt();
    clk_start();
    timer_fire(); // F8h at tick 1, the phase now waits until tick 4
    timer_fire();
    clk_set_tempo(106);
    timer_fire(); // tick 3 sends one at once
    timer_fire();
    timer_fire();
    timer_fire(); // and then every third tick: tick 6
    using T = std::vector<std::pair<uint32_t, uint8_t>>;
    EXPECT_EQ(wire_timed(), (T{{0, 0xFA}, {1, 0xF8}, {3, 0xF8}, {6, 0xF8}}));
}

TEST_F(ClockTest, ZeroStepStandsStillAndInstalledIdleClockOnlyDecaysMeters) {
    clk_timer(1);
    clk_set_division(96);
    clk_set_tempo(1);
    ASSERT_EQ(clk_step, 0u);
    queue(0, 0x90, 0x3C, 0x40);
    clk_start();
    wire_capture_clear();
    for (int i = 0; i < 100; ++i)
        timer_fire();
    EXPECT_EQ(clk_ticks, 0u);
    EXPECT_TRUE(wire_bytes().empty());
    EXPECT_TRUE(seq_queue_busy());

    // Installed but not running: no ticks, but the meters fall by one per interrupt.
    clk_stop();
    clk_set_tempo(120);
    pscr_level[0] = 5;
    pscr_level[15] = 1;
    for (int i = 0; i < 3; ++i)
        timer_fire();
    EXPECT_EQ(pscr_level[0], 2);
    EXPECT_EQ(pscr_level[15], 0);
    EXPECT_EQ(clk_ticks, 0u);
}

TEST_F(ClockTest, ManyTicksInOneInterruptAllDispatch) {
    clk_timer(1);
    clk_set_division(3840);
    clk_set_tempo(999); // 14476 / 32 = 452 ticks per interrupt
    for (int i = 0; i < 4; ++i)
        queue(100, 0xB0, 0x07, static_cast<uint8_t>(i));
    clk_start();
    wire_capture_clear();
    timer_fire();
    EXPECT_EQ(clk_ticks, 452u);
    EXPECT_EQ(clk_acc, 14476 - 452 * 32);
    EXPECT_FALSE(seq_queue_busy()) << "four entries of 101 ticks each fit in 452 ticks";
    size_t clocks = 0;
    for (uint8_t b : wire_bytes())
        clocks += b == 0xF8;
    EXPECT_EQ(clocks, 3u) << "ticks 1, 161 and 321";
}

} // namespace
