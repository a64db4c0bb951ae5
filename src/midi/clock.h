#pragma once
// Play clock: the timer interrupt turned into song ticks, the timing clock and the sequencer's dispatch.
//
// Life of a play command (see the comment at the top of clock.cpp for the whole state machine):
//   clk_timer(1); ...prepare (clk_rewind)...; clk_set_division(division); clk_set_tempo(120);
//   ...reset controllers, first fill...; clk_start_at(from, division); ...play and drain loops...;
//   clk_stop(); ...notes off...; clk_timer(0);
//
// What the clock calls of the one who plays is its client (ClkClient), which the player sets when a
// play starts; the clock knows nothing else of it. The player resets its own state after clk_reset.
//
// Sharing with the interrupt side: the clock's state is changed only by these functions, which disable
// interrupts themselves where needed; the tick count and the offset may be read from any thread.

#include <cstdint>

#include "midi/platform/intr.h"
#include "midi/platform/timer.h"

// The song tempo as last set, before the offset: microseconds per quarter note from a tempo event, or
// an integer tempo in beats per minute.
struct ClkTempo {
    uint32_t value; // microseconds per quarter (in_us 1) or beats per minute (in_us 0)
    uint8_t in_us;  // 1: value is microseconds per quarter
};

// Song time and tempo as the player, the play screen and the shell read them.
// Ticks since the play began (any thread).
uint32_t clk_tick_count();
// Song time back to tick 0: the player's prepare.
void clk_rewind();
// True while song time advances.
bool clk_is_running();
// The song tempo as last set, before the offset.
ClkTempo clk_song_tempo();
// The signed BPM offset added to the tempo: the play screen's offset keys and GRPH (any thread).
int16_t clk_offset();
// Sets the offset and re-derives the step.
void clk_set_offset(int16_t offset);

// The rest of the clock's state, as tests read it.
struct ClkState {
    uint16_t count;           // counter-0 reload: 16879 (2.4576 MHz) or 13714 (1.9968 MHz)
    uint64_t step;            // song time per interrupt in 2^-32 tick
    uint64_t acc;             // sub-tick accumulator in 2^-32 tick, never cleared
    uint16_t division;        // ticks per quarter used for timing
    int32_t f8_cnt;           // timing clock counter: +24 a tick, F8h at the division
    uint16_t f8_on;           // 1 = send the timing clock
    intr_vector saved_vector; // what vector 08h held before clk_timer(1)
};
ClkState clk_state();
// Test hooks, each under the lock: a step no tempo gives (until the next re-derivation), the sub-tick
// accumulator (0: as in a fresh process), the timing clock off (0) or on (1, as clk_reset leaves it).
void clk_force_step(uint64_t step);
void clk_set_acc(uint64_t acc);
void clk_set_timing_clock(uint16_t on);

// The clock's client: what it calls of the one who plays. Every function runs with interrupts disabled
// and must not block.
struct ClkClient {
    void (*tick)();      // once per song tick while running, after the tick's timing clock
    void (*interrupt)(); // once per interrupt, after its ticks
    void (*flush)();     // clk_flush: drop everything waiting to be sent
    // What lets the timer sleep through quiet interrupts (timer_set_quiet); nullptr: the client needs
    // every interrupt. The number of the next tick, from now on, at which tick sends something (1:
    // the next tick; CLK_NEVER: none). What interrupt does in between is bookkeeping, which the timer
    // runs at its next wake, or the foreground when it has waited (clk_wait).
    uint32_t (*quiet_ticks)();
};
constexpr uint32_t CLK_NEVER = UINT32_MAX;
// Makes client the clock's client (nullptr: none), with interrupts disabled. The record must outlive
// its use.
void clk_set_client(const ClkClient* client);

// Limits and constants.
constexpr uint16_t CLK_TEMPO_MIN = 1;
constexpr uint16_t CLK_TEMPO_MAX = 999;
constexpr uint16_t CLK_DIVISION_MIN = 1;
constexpr uint16_t CLK_DIVISION_MAX = 3840;
constexpr uint16_t CLK_DIVISION_DEFAULT = 96;
constexpr uint64_t CLK_TICK = uint64_t{1} << 32; // accumulator units in one tick
// Interrupts in one second at the 2.4576 MHz clock, rounded up (146).
constexpr uint32_t CLK_INTERRUPTS_PER_SECOND =
    static_cast<uint32_t>((uint64_t{1000000000} + TIMER_DEFAULT_PERIOD_NS - 1) / TIMER_DEFAULT_PERIOD_NS);

// Installs (on 1) or removes (on 0) the clock on vector 08h; both reset the clock first.
void clk_timer(uint16_t on);
// Flushes, stops, restores division 96, offset 0, tempo 120 and the timing clock.
void clk_reset();
// Clears the re-entry guard, has the client flush, clears running status.
void clk_flush();
// Sets an integer song tempo in BPM (the start-up 120) and re-derives the step.
void clk_set_tempo(uint16_t bpm);
// Sets the song tempo of a tempo event, in microseconds per quarter, and re-derives the step.
void clk_set_tempo_us(uint32_t us);
// Takes a division of 1..3840 ticks per quarter, re-derives the step and restarts the timing clock's
// phase; others change nothing.
void clk_set_division(uint16_t d);
// Starts song time at song position `tick` of a song of `division` ticks per quarter, and tells clock
// followers where: past the beginning on a 16th note, Song Position Pointer (F2h, in 16ths) and
// Continue (FBh); otherwise Start (FAh). Song time runs from the timer period after the one the start
// falls in, as the next interrupt of the PC-98 would begin it.
void clk_start_at(uint32_t tick, uint16_t division);
// Sends Song Position Pointer (F2h) with a position in 16th notes (held to 0..16383), under the lock.
void clk_song_position(uint32_t sixteenths);
// Stops song time, flushes and sends Stop (FCh).
void clk_stop();
// The interrupt handler put on vector 08h: one run per timer period.
void clk_isr();
// Now, in the timer's base (the time the wire's due times and the input's arrival times are in).
uint64_t clk_now_ns();
// The due time (timer base) of the bytes the client sends in the tick it runs for: that tick's own, or
// the one clk_due_ticks_back chose. Valid inside the client's tick.
uint64_t clk_tick_due_ns();
// Inside the client's tick: what it sends from now on belongs to the tick `back` ticks before this one
// (0: this one), whose time has passed (a producer late for the clock), and is due at that tick's time.
// Kept for the last CLK_DUE_KEPT ticks of the play; older ones are due at the oldest kept.
void clk_due_ticks_back(uint32_t back);
constexpr uint32_t CLK_DUE_KEPT = 8192;
// Interrupts from the last run on until the next at which anything but bookkeeping is due: a tick
// that sends a timing clock or that the client acts in (at most one second).
uint32_t clk_quiet_periods();
// Interrupts from the last run on until `ticks` more ticks have passed at the tempo in force (at least
// 1); CLK_NEVER while song time stands still.
uint32_t clk_interrupts_until(uint32_t ticks);
// Something became due sooner than the timer was told (a new entry for an empty queue): it asks again.
void clk_kick();

// The interrupts as the player waits on them: clk_wait blocks until a byte can be read from key_fd (-1:
// none) or input_fd (-1: none; MIDI input), `periods` more interrupts have run, or one has called
// clk_wake (interrupt side), and returns 1 for a key, else 0; every interrupt up to then has run when
// it returns, the quiet ones too. clk_irq_count is the number of the current interrupt (timer.h has
// the whole story).
int clk_wait(int key_fd, uint32_t periods, int input_fd = -1);
void clk_wake();
uint32_t clk_irq_count();

// Virtual time (on) or real time: in virtual time no timer runs and every clk_wait runs one interrupt
// at once, so a play goes as fast as the machine allows (a render). Switch only while no clock is
// installed.
void clk_virtual(bool on);
