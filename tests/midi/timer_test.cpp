// The real-time timer thread: runs the handler on vector 08h while the request is unmasked, holds
// off while the foreground disables interrupts, stops when masked. (Its timing is measured by
// bench/clock_jitter.)

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "midi/fixture.h"

namespace {

std::atomic<uint32_t> runs{0};
uint32_t shared_plain = 0; // written only under the interrupt lock: TSan checks the exclusion

void counting_handler() {
    ++shared_plain;
    runs.fetch_add(1);
    port_out(PORT_PIC_CMD, PIC_EOI);
}

// Waits (on the timer's own wait) until the handler has run `n` more times; false after 5000 waits.
bool wait_runs(uint32_t n) {
    uint32_t target = runs.load() + n;
    for (int i = 0; i < 5000 && runs.load() < target; ++i)
        timer_wait(-1);
    return runs.load() >= target;
}

class TimerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        timer_virtual(false);
        port_reset();
        timer_reset();
        runs = 0;
    }
    void TearDown() override {
        port_out(PORT_PIC_MASK, PIC_IRQ0);
        port_reset();
    }
    void start() {
        intr_set_vector(0x08, counting_handler);
        port_out(PORT_PIT_CTRL, 0x30);
        port_out(PORT_PIT_CNT0, 16879 & 0xFF);
        port_out(PORT_PIT_CNT0, 16879 >> 8);
        port_out(PORT_PIC_MASK, 0x00);
    }
};

TEST_F(TimerTest, RunsTheInstalledHandlerUntilMasked) {
    start();
    ASSERT_TRUE(wait_runs(20));
    port_out(PORT_PIC_MASK, PIC_IRQ0);
    // A run that had passed its gate before the mask holds the interrupt lock until it is over.
    intr_disable();
    intr_enable();
    uint32_t after = runs.load();
    for (int i = 0; i < 5; ++i)
        timer_wait(-1);
    EXPECT_EQ(runs.load(), after);
    EXPECT_EQ(timer_irq_count(), after);
}

TEST_F(TimerTest, SystemHandlerOrUnprogrammedCounterNeverRuns) {
    port_out(PORT_PIC_MASK, 0x00); // the system's handler on the vector
    port_out(PORT_PIT_CTRL, 0x30);
    port_out(PORT_PIT_CNT0, 0xEF);
    port_out(PORT_PIT_CNT0, 0x41);
    for (int i = 0; i < 5; ++i)
        timer_wait(-1);
    EXPECT_EQ(timer_irq_count(), 0u);
}

TEST_F(TimerTest, DisabledInterruptsHoldTheHandlerOff) {
    start();
    ASSERT_TRUE(wait_runs(2));
    intr_disable();
    uint32_t held = runs.load();
    ++shared_plain;
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // more than 7 periods
    EXPECT_EQ(runs.load(), held);
    intr_enable();
    ASSERT_TRUE(wait_runs(1));
}

std::atomic<uint64_t> first_run_ns{0};

void timing_handler() {
    if (runs.fetch_add(1) == 0) first_run_ns.store(timer_irq_time_ns());
    port_out(PORT_PIC_CMD, PIC_EOI);
}

// The thread's grid begins when it has the lock: what the foreground stamped under the lock while the
// thread waited for it (the time of now, as no grid runs yet) lies before the grid's first boundary,
// so a Start at that boundary is not earlier than the bytes sent ahead of it.
TEST_F(TimerTest, TheGridStartsAfterWhatWasStampedWhileItWaitedForTheLock) {
    first_run_ns = 0;
    intr_disable();
    start();
    intr_set_vector(0x08, timing_handler);
    std::this_thread::sleep_for(std::chrono::milliseconds(20)); // the thread is up, held at the lock
    const uint64_t stamped = timer_boundary_ns();
    intr_enable();
    ASSERT_TRUE(wait_runs(1));
    EXPECT_GE(first_run_ns.load() - timer_period_ns(), stamped);
}

void waking_handler() {
    if (runs.fetch_add(1) == 2) timer_wake();
    port_out(PORT_PIC_CMD, PIC_EOI);
}

TEST_F(TimerTest, AWakeFromTheHandlerEndsTheWaitAndNothingElseDoes) {
    start();
    intr_set_vector(0x08, waking_handler);
    EXPECT_EQ(timer_wait(-1, 1000), 0);
    EXPECT_GE(runs.load(), 3u);
    EXPECT_LT(runs.load(), 500u) << "the wake on the third run ended a wait of 1000 periods";
    uint64_t from = timer_now_us();
    EXPECT_EQ(timer_wait(-1, 10), 0);
    EXPECT_GE(timer_now_us() - from, 10 * timer_period_ns() / 1000)
        << "without a wake the wait lasts its periods, not one run";
}

// A timer told that the next second is quiet sleeps through it; a foreground wait still ends with every
// period up to then run, each once, in order.
TEST_F(TimerTest, AWaitEndsWithThePeriodsTheTimerSleptThroughRun) {
    timer_set_quiet([] { return 146u; });
    start();
    ASSERT_TRUE(wait_runs(1));
    const uint32_t first = timer_irq_count();
    uint64_t from = timer_now_ns();
    timer_wait(-1, 20);
    const uint64_t ended = (timer_now_ns() - from) / timer_period_ns();
    EXPECT_GE(timer_irq_count() - first + 1, ended) << "every period that has ended has run";
    EXPECT_LE(timer_irq_count() - first, ended + 2) << "and none twice, nor ahead of its time";
    EXPECT_EQ(runs.load(), timer_irq_count());
    timer_set_quiet(nullptr);
}

TEST_F(TimerTest, WaitReturnsForAKey) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], "x", 1), 1);
    EXPECT_EQ(timer_wait(fds[0]), 1);
    char c;
    ASSERT_EQ(read(fds[0], &c, 1), 1);
    EXPECT_EQ(timer_wait(fds[0]), 0) << "no key: returns after at most two periods";
    close(fds[0]);
    close(fds[1]);
}

} // namespace
