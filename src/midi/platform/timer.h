#pragma once
// Timer interrupt: the host thread that stands for counter 0 of the 8253 raising request 0 of the
// 8259, and virtual time for tests.
//
// The chips tell the timer what its gate depends on: the 8259 (pic.h) whether request 0 is unmasked,
// the 8253 (pit.h) the period its counter-0 count gives.
//
// Real time: a thread sleeps to absolute deadlines (start + n x period, so no drift builds up) and,
// for each elapsed period, takes the interrupt lock and runs the handler on vector 08h (see quiet
// periods below). After an overrun it runs the handler once per missed period, which is
// what the nested interrupts of the PC-98 add up to. The period is the counter-0 count programmed
// through ports 77h/71h over the 2.4576 MHz timer clock (16879 counts = 6.868 ms). The thread runs only
// while request 0 is unmasked, vector 08h holds a handler other than the system's own and counter 0
// has been programmed; otherwise it sleeps without waking.
//
// Virtual time (tests): no thread runs. Every foreground wait (timer_wait, timer_fire) advances time
// by one period and runs the handler once, so a whole play command runs in a unit test,
// deterministically and fast.

#include <cstdint>

// Timer input clocks, in Hz: port 42h bit 5 clear, and set.
constexpr uint32_t PIT_CLOCK_HZ = 2457600;
constexpr uint32_t PIT_CLOCK_1996_HZ = 1996800;
// The clock's counter-0 reload at 2.4576 MHz, and the period it gives: the period assumed while
// counter 0 has not been programmed.
constexpr uint16_t PIT_CLOCK_COUNT = 16879;
constexpr uint64_t TIMER_DEFAULT_PERIOD_NS = uint64_t{PIT_CLOCK_COUNT} * 1000000000 / PIT_CLOCK_HZ;

// The 8259's side of the gate: whether request 0 reaches the processor (unmasked).
void timer_set_request(bool open);
// The 8253's side of the gate: the period counter 0 counts, in ns (0 while it has not been programmed).
void timer_set_period_ns(uint64_t ns);

// Chooses virtual time (true) or real time (false). Switch only while no clock is installed.
void timer_virtual(bool on);
// True in virtual time.
bool timer_is_virtual();

// Number of handler runs since the last timer_reset (the interrupt number of the current run).
uint32_t timer_irq_count();
// Microseconds of (real or virtual) time since the last timer_reset.
uint64_t timer_now_us();
// The timer's time base, in nanoseconds: (real or virtual) time since the last timer_reset. The due
// times of the wire's bytes are in it.
uint64_t timer_now_ns();
// A time of the timer's base as CLOCK_MONOTONIC nanoseconds (real time; in virtual time the same value).
int64_t timer_mono_ns(uint64_t t);
// Nominal time of the current run of the handler: the period boundary it stands for (start + n x
// period), in the timer's base. In virtual time, the virtual clock at that run.
uint64_t timer_irq_time_ns();
// Nominal time of the latest period boundary that has passed (start + n x period), whether or not the
// handler has run for it yet (the thread's start before its first period; the next one when that lies
// before the time origin); the current time when no clock runs. In virtual time, the virtual clock.
uint64_t timer_boundary_ns();
// Puts the interrupt count and the virtual clock back to 0 (tests).
void timer_reset();

// The foreground's wait (the player's wait for queue room and its drain loop): blocks until a byte can be
// read from key_fd (-1: no key source) or from input_fd (-1: none; MIDI input), a run of the handler
// has called timer_wake, or the time of `periods` periods has passed, whichever comes first. Returns 1
// for a key, 0 otherwise. In virtual time it runs one period at once and returns 0.
int timer_wait(int key_fd, uint32_t periods = 1, int input_fd = -1);
// Handler side: ends the foreground's timer_wait once this run is over (or the next one at once, when
// the foreground is not waiting). The timer wakes the foreground for nothing else.
void timer_wake();
// Virtual time: runs one period (the handler, when it may run) and returns. No effect in real time.
void timer_fire();

// Quiet periods: after each run the thread asks `quiet` how many periods from this run on it may
// sleep through (1: wake at the next one). It then wakes only at that period's deadline and runs the
// handler once for each period that passed, the quiet ones first, each with its own interrupt number
// and nominal time: what the handler does is the same as with a wake every period, at fewer wakes.
// nullptr (the default): a wake every period. timer_kick makes the thread ask again at once (something
// became due sooner: a new entry for an empty queue, a tempo change).
void timer_set_quiet(uint32_t (*quiet)());
void timer_kick();

// The timer thread asks for SCHED_FIFO when it starts (falling back silently when not permitted);
// this asks the same for the calling thread, `below` priority steps under the timer thread (the
// threads that deliver what the clock sends: the MIDI sender, the synth's renderer).
void timer_realtime_thread(int below);

// Lateness probe (benchmarks): called with the lateness of each run against its ideal time in
// nanoseconds, on the timer thread, outside the interrupt lock. nullptr turns it off.
void timer_set_probe(void (*probe)(int64_t late_ns));

// Period of the timer in nanoseconds, from the programmed counter-0 count (0 when not programmed).
uint64_t timer_period_ns();
