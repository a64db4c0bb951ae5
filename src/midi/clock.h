#pragma once
// Play clock: the timer interrupt turned into song ticks, the timing clock and the sequencer's dispatch.
//
// Life of a play command (see the comment at the top of clock.cpp for the whole state machine):
//   clk_timer(1); ...prepare (clk_ticks = 0)...; clk_set_division(division); clk_set_tempo(120);
//   ...reset controllers, first fill...; clk_start(); ...play and drain loops...;
//   clk_stop(); ...notes off...; clk_timer(0);
//
// What the clock calls of the player (player/seq.h, player/pscr.h): clk_flush calls seq_flush;
// clk_reset clears seq_saved_offset and calls pscr_reset; clk_isr calls seq_dispatch once per tick
// while seq_queue_busy, and pscr_decay once per interrupt.
//
// Sharing with the interrupt side: clk_ticks, clk_song_tempo and clk_tempo_offset are atomics and may
// be read (and the offset written) without the lock; everything else is changed only by these
// functions, which disable interrupts themselves where needed. A foreground clk_set_tempo (tempo keys)
// must be wrapped in port_cli/port_sti.

#include <atomic>
#include <cstdint>

#include "midi/platform/ports.h"

// Clock state (see clock.cpp for who writes what).
extern uint16_t clk_count;                    // counter-0 reload: 16879 (2.4576 MHz) or 13714 (1.9968 MHz)
extern uint32_t clk_step;                     // song time per interrupt in 1/32 tick
extern int32_t clk_acc;                       // sub-tick accumulator in 1/32 tick, never cleared
extern std::atomic<uint32_t> clk_ticks;       // ticks since play began
extern uint16_t clk_running;                  // 1 while song time advances
extern uint16_t clk_busy;                     // re-entry guard of the tick loop
extern uint16_t clk_division;                 // ticks per quarter used for timing
extern std::atomic<uint16_t> clk_song_tempo;  // tempo in BPM as last set, before the offset
extern std::atomic<int16_t> clk_tempo_offset; // signed BPM offset added to the tempo
extern uint16_t clk_f8_div;                   // ticks per timing clock byte (at least 1)
extern uint16_t clk_f8_cnt;                   // timing clock counter
extern uint16_t clk_f8_on;                    // 1 = send the timing clock
extern port_vector clk_saved_vector;          // what vector 08h held before clk_timer(1)

// Limits and constants.
constexpr uint16_t CLK_TEMPO_MIN = 1;
constexpr uint16_t CLK_TEMPO_MAX = 999;
constexpr uint16_t CLK_DIVISION_MIN = 1;
constexpr uint16_t CLK_DIVISION_MAX = 3840;
constexpr uint16_t CLK_DIVISION_DEFAULT = 96;

// Installs (on 1) or removes (on 0) the clock on vector 08h; both reset the clock first.
void clk_timer(uint16_t on);
// Flushes, stops, restores division 96, offset 0, tempo 120 and the play screen's defaults.
void clk_reset();
// Clears the re-entry guard, empties the queue and display ring, clears running status.
void clk_flush();
// Sets the tempo (BPM, clamped with the offset to 1..999) and restarts the timing-clock phase.
void clk_set_tempo(uint16_t bpm);
// Takes a division of 1..3840 ticks per quarter and re-derives the step; others change nothing.
void clk_set_division(uint16_t d);
// Starts song time and sends Start (FAh).
void clk_start();
// Stops song time, flushes and sends Stop (FCh).
void clk_stop();
// The interrupt handler put on vector 08h: one run per timer period.
void clk_isr();
