// Play clock: install and remove, step arithmetic and limits, the tick loop in virtual time.

#include "midi/fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Accesses = std::vector<PortAccess>;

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
        clk_set_acc(0);
        clk_rewind(); // as the player's prepare does
        ASSERT_EQ(midi_open(1, 1), 1);
    }
    // Installs the clock at division 72 (a timing clock every third tick) with a step of exactly one
    // tick per interrupt, which no tempo gives.
    void install_one_tick_per_interrupt() {
        clk_timer(1);
        clk_set_division(72);
        clk_force_step(CLK_TICK);
        wire_capture_clear();
        timer_reset();
    }
};

TEST_F(ClockTest, InstallAndRemoveTouchTheChipsInOrder) {
    struct Case {
        bool clock_1996;
        uint8_t sys_c;
        uint16_t count;
        uint64_t step; // division 96 at 120 BPM over the interrupt's own length
    } cases[] = {{false, 0x00, 16879, 5663652577}, {true, 0x20, 13714, 5663575143}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        port_reset();
        pit_knob_clock_1996(c.clock_1996);
        port_record(true);
        clk_timer(1);
        uint8_t lo = c.count & 0xFF, hi = c.count >> 8;
        EXPECT_EQ(recorded(), (Accesses{in(0x02, 0x00), out(0x02, 0x40), in(0x42, c.sys_c), out(0x77, 0x30),
                                        out(0x71, lo), out(0x71, hi), in(0x02, 0x40), out(0x02, 0x40)}));
        EXPECT_EQ(clk_state().count, c.count);
        EXPECT_EQ(clk_state().step, c.step);
        EXPECT_EQ(intr_get_vector(0x08), clk_isr);
        EXPECT_EQ(clk_state().saved_vector, intr_system_timer);
        EXPECT_NEAR(static_cast<double>(timer_period_ns()), 6868000.0, 1000.0) << "the same in both clocks";

        port_record(true);
        clk_timer(0);
        EXPECT_EQ(recorded(), (Accesses{in(0x02, 0x40), out(0x02, 0x41)}));
        EXPECT_EQ(intr_get_vector(0x08), intr_system_timer);
        EXPECT_EQ(pic_mask(), PIC_IRQ0 | PIC_IRQ6) << "request 0 masked, request 6 stays masked";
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

// clk_step = floor(division * A * 16879 * 2^32 / (B * 60 * 2457600)) for a tempo of A/B BPM.
TEST_F(ClockTest, StepIsTheExactSongTimeOfOneInterrupt) {
    struct Case {
        uint16_t division; // asked for
        uint32_t tempo;    // BPM, or microseconds per quarter when us
        bool us;
        int16_t offset;
        uint16_t clk_division; // taken
        uint64_t step;
    } cases[] = {
        {96, 120, false, 0, 96, 5663652577}, // 1.3187 ticks per interrupt
        {120, 120, false, 0, 120, 7079565721},
        {480, 120, false, 0, 480, 28318262886},
        {960, 999, false, 0, 960, 471499077058},
        {3840, 999, false, 0, 3840, 1885996308234}, // the largest step: 439.1 ticks
        {100, 120, false, 0, 100, 5899638101},
        {48, 120, false, 0, 48, 2831826288},
        {1024, 120, false, 0, 1024, 60412294157},
        {12, 120, false, 0, 12, 707956572},
        {1, 120, false, 0, 1, 58996381},
        {30, 120, false, 0, 30, 1769891430},
        {1000, 120, false, 0, 1000, 58996381013},
        {1, 1, false, 0, 1, 491636}, // the smallest step still moves
        // Not taken: 0, above 3840, SMPTE (top bit set); timing goes on with 96.
        {0, 120, false, 0, 96, 5663652577},
        {3841, 120, false, 0, 96, 5663652577},
        {0xE728, 120, false, 0, 96, 5663652577},
        // Integer tempo held at 1..999 after the offset: 999, 1 and 2 BPM.
        {96, 900, false, 127, 96, 47149907705},
        {96, 100, false, -127, 96, 47197104},
        {96, 0, false, 0, 96, 47197104},
        {96, 2, false, 0, 96, 94394209},
        // Tempo events: 120 BPM, 130.0000 BPM, 75.3 BPM, and the offset on the fraction.
        {96, 500000, true, 0, 96, 5663652577},
        {96, 461538, true, 0, 96, 6135629761},
        {96, 796813, true, 0, 96, 3553940872},
        {96, 500000, true, 1, 96, 5710849682},   // 121 BPM
        {96, 500000, true, 200, 96, 15103073539}, // GRPH: 320 BPM
        {96, 0xFFFFFF, true, 200, 96, 9608210972},
        // Held to 1..999: 0 microseconds, 1000 BPM, and 3.6 BPM - 127.
        {96, 0, true, 0, 96, 47149907705},
        {96, 60000, true, 0, 96, 47149907705},
        {96, 0xFFFFFF, true, -127, 96, 47197104},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "division " << c.division << " tempo " << c.tempo
                                        << (c.us ? " us " : " BPM ") << c.offset);
        clk_reset();
        clk_set_division(c.division);
        clk_set_offset(c.offset);
        if (c.us)
            clk_set_tempo_us(c.tempo);
        else
            clk_set_tempo(static_cast<uint16_t>(c.tempo));
        EXPECT_EQ(clk_state().division, c.clk_division);
        EXPECT_EQ(clk_state().step, c.step);
        EXPECT_EQ(clk_song_tempo().value, c.tempo) << "the song tempo is kept before the offset";
        EXPECT_EQ(clk_song_tempo().in_us, c.us ? 1 : 0);
        EXPECT_EQ(clk_state().f8_cnt, c.clk_division - 24) << "the timing clock's first tick sends F8h";
    }
}

TEST_F(ClockTest, DivisionAndOffsetRetimeTheKeptSongTempo) {
    clk_reset();
    clk_set_tempo_us(500000);
    clk_set_division(480);
    EXPECT_EQ(clk_state().step, 28318262886u);
    EXPECT_EQ(clk_song_tempo().value, 500000u);
    clk_set_offset(1);
    EXPECT_EQ(clk_state().step, 5u * 5710849682u) << "121 BPM at division 480";
    EXPECT_EQ(clk_song_tempo().value, 500000u);
}

TEST_F(ClockTest, ResetRestoresDefaultsButKeepsTheAccumulator) {
    clk_timer(1);
    clk_set_division(480);
    clk_set_offset(50);
    clk_set_tempo_us(300000);
    clk_set_timing_clock(0);
    clk_set_acc(17);
    const uint32_t flushes = counted.flushes;
    clk_reset();
    EXPECT_EQ(clk_state().division, 96);
    EXPECT_EQ(clk_offset(), 0);
    EXPECT_EQ(clk_song_tempo().value, 120u);
    EXPECT_EQ(clk_song_tempo().in_us, 0);
    EXPECT_EQ(clk_state().step, 5663652577u);
    EXPECT_EQ(clk_state().f8_on, 1);
    EXPECT_EQ(clk_state().f8_cnt, 72);
    EXPECT_FALSE(clk_is_running());
    EXPECT_EQ(clk_state().acc, 17u) << "a remainder carries over to the next play";
    EXPECT_EQ(counted.flushes, flushes + 1);
}

TEST_F(ClockTest, StartAndStopFrameThePlayAndStopFlushes) {
    clk_timer(1);
    clk_start_at(0, CLK_DIVISION_DEFAULT);
    EXPECT_TRUE(clk_is_running());
    midi_send(0x90, 0x3C, 0x40);
    const uint32_t flushes = counted.flushes;
    clk_stop();
    EXPECT_FALSE(clk_is_running());
    EXPECT_EQ(counted.flushes, flushes + 1);
    EXPECT_EQ(midi_running_status(), 0);
    EXPECT_EQ(wire_bytes(), (Bytes{0xFA, 0x90, 0x3C, 0x40, 0xFC}));
}

TEST_F(ClockTest, TickLoopSendsTheTimingClockBeforeTheEventsOfItsTick) {
    install_one_tick_per_interrupt();
    counted.sends = {{1, 0x90, 0x3C, 0x40},  // tick 1: the events at time 0
                     {3, 0x80, 0x3C, 0x00},  // two ticks later
                     {4, 0x90, 0x3E, 0x40}}; // one more: tick 4, with a timing clock
    clk_start_at(0, CLK_DIVISION_DEFAULT);
    for (int i = 0; i < 6; ++i)
        timer_fire();
    EXPECT_EQ(clk_tick_count(), 6u);
    EXPECT_EQ(counted.ticks, 6u);
    EXPECT_EQ(counted.interrupts, 6u);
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

TEST_F(ClockTest, SongTimeIsExactAfterAnyNumberOfInterrupts) {
    clk_timer(1);
    clk_reset(); // division 96, 120 BPM
    clk_start_at(0, CLK_DIVISION_DEFAULT);
    const uint64_t step = 5663652577;
    for (uint64_t n = 1; n <= 3000; ++n) {
        timer_fire();
        ASSERT_EQ(clk_tick_count(), n * step / CLK_TICK) << n;
    }
    EXPECT_EQ(clk_state().acc, 3000 * step % CLK_TICK);
}

// 24 per quarter note of song position whatever the division: the clocks of positions 0 to 10
// quarters inclusive are 241, each in the first tick at or after its position (tick 1 is position 0).
TEST_F(ClockTest, TimingClockIsTwentyFourPerQuarterAtAnyDivision) {
    for (uint16_t d : {1, 2, 5, 24, 25, 100, 480, 1000, 3840}) {
        SCOPED_TRACE(d);
        install_one_tick_per_interrupt();
        clk_set_division(d);
        clk_force_step(CLK_TICK);
        clk_start_at(0, d);
        for (int i = 0; i <= 10 * d; ++i)
            timer_fire();
        std::vector<uint32_t> per_tick(10 * d + 2);
        for (auto [irq, b] : wire_timed())
            if (b == 0xF8) ++per_tick[irq];
        uint32_t total = 0;
        for (uint32_t tick = 1; tick <= 10u * d + 1; ++tick) {
            uint32_t due = (tick - 1) * 24 / d + 1; // clocks at positions up to tick - 1
            total += per_tick[tick];
            ASSERT_EQ(total, due) << "tick " << tick;
        }
        EXPECT_EQ(total, 241u);
        clk_stop();
        clk_timer(0);
    }
}

TEST_F(ClockTest, TempoLeavesTheTimingClockPhase) {
    install_one_tick_per_interrupt();
    clk_start_at(0, CLK_DIVISION_DEFAULT);
    timer_fire(); // F8h at tick 1, the next at tick 4
    timer_fire();
    clk_set_tempo_us(250000);
    clk_force_step(CLK_TICK);
    timer_fire();
    timer_fire();
    timer_fire();
    using T = std::vector<std::pair<uint32_t, uint8_t>>;
    EXPECT_EQ(wire_timed(), (T{{0, 0xFA}, {1, 0xF8}, {4, 0xF8}}));
}

TEST_F(ClockTest, SlowestTempoMovesAndInstalledIdleClockOnlyCallsEveryInterrupt) {
    clk_timer(1);
    clk_set_division(1);
    clk_set_tempo(1); // one tick every 8737 interrupts
    counted.sends = {{1, 0x90, 0x3C, 0x40}};
    clk_start_at(0, 1);
    wire_capture_clear();
    for (int i = 0; i < 8736; ++i)
        timer_fire();
    EXPECT_EQ(clk_tick_count(), 0u);
    EXPECT_TRUE(wire_bytes().empty());
    timer_fire();
    EXPECT_EQ(clk_tick_count(), 1u);
    EXPECT_EQ(wire_bytes(), (Bytes{0xF8, 0x90, 0x3C, 0x40}));

    // Installed but not running: no ticks, but the client hears of every interrupt.
    clk_stop();
    const uint32_t interrupts = counted.interrupts;
    for (int i = 0; i < 3; ++i)
        timer_fire();
    EXPECT_EQ(counted.interrupts, interrupts + 3);
    EXPECT_EQ(counted.ticks, 1u);
    EXPECT_EQ(clk_tick_count(), 1u);
}

TEST_F(ClockTest, ManyTicksInOneInterruptAllDispatch) {
    clk_timer(1);
    clk_set_division(3840);
    clk_set_tempo(999); // 439.1 ticks per interrupt
    clk_start_at(0, 3840);
    wire_capture_clear();
    timer_fire();
    EXPECT_EQ(clk_tick_count(), 439u);
    EXPECT_EQ(clk_state().acc, 1885996308234u - 439 * CLK_TICK);
    EXPECT_EQ(counted.ticks, 439u) << "the client hears of every tick";
    EXPECT_EQ(counted.interrupts, 1u);
    size_t clocks = 0;
    for (uint8_t b : wire_bytes())
        clocks += b == 0xF8;
    EXPECT_EQ(clocks, 3u) << "ticks 1, 161 and 321";
}

} // namespace
