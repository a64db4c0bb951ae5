#pragma once
// A take: what a keyboard plays while the song plays from a measure on (seq_play_take), held with its
// arrival time and turned into events at song ticks when the take ends. The count-in measure and the
// metronome click belong to it too: the clock's client of a take clicks on every beat.
//
// Times: the messages arrive stamped in the timer's base (timer_now_ns). The player hears a byte at
// its due time plus the wire's latency, so a message played at time a belongs to the song time
// a - latency. Song time starts at the due time of the take's mark (the first tick of the count-in):
// the count-in measure plays at the tempo in force at the start, and from the start on the song's
// tempo map gives the tick, the nearest one.

#include <cstddef>
#include <cstdint>

// One event of a finished take: a channel message or a SysEx, at its song tick. A note is one
// note-on with its length (gate); note-offs do not appear.
struct TakeEvent {
    uint32_t tick;
    uint8_t status;   // 90h-EFh, A0h..., or F0h
    uint8_t data1;    // FEh when the message has none
    uint8_t data2;    // FEh when the message has none
    uint32_t gate;    // a note-on: ticks until its note-off
    uint32_t sysex;   // F0h: offset of its bytes in take_bytes (the F0h left out, the F7h kept)
    uint16_t length;  // F0h: number of those bytes
};

// Side stick on channel 10, louder on the first beat of a measure.
constexpr uint8_t TAKE_CLICK_STATUS = 0x99;
constexpr uint8_t TAKE_CLICK_KEY = 37;
constexpr uint8_t TAKE_CLICK_ACCENT = 120;
constexpr uint8_t TAKE_CLICK_BEAT = 80;

// Starts a take from tick start: forgets the last one, reads the tempo map and the measure of the
// start; countin ticks (one measure) go before it. The click is on.
void take_begin(uint32_t start);
// Ticks of the count-in of the take begun last: one measure of the start's time signature.
uint32_t take_countin();
// Microseconds per quarter note in force at the start (tempo events at the start included): the
// tempo of the count-in.
uint32_t take_start_us();

// Interrupt side, at the take's mark: its tick (clk_tick_count) and due time start the take's song time.
void take_mark();
// Interrupt side, once per tick after the dispatch: the click of a beat, and its note-off.
void take_click();
// Ticks from now until take_click sends something (1: the next tick); CLK_NEVER when it will not.
uint32_t take_quiet_ticks();
// Turns the click off or on again (a key during the take); whether it is on (tests).
void take_toggle_click();
bool take_click_on();

// Foreground: one message that came in at at_ns (timer base): a channel message (data bytes absent
// as 0, read by status) or, for F0h, the SysEx bytes between F0h and F7h. A take holds at most
// TAKE_MAX_MESSAGES; later ones are counted as dropped.
constexpr size_t TAKE_MAX_MESSAGES = 200000;
void take_put(uint64_t at_ns, uint8_t status, uint8_t data1, uint8_t data2, const uint8_t* sysex, size_t length);

// Ends the take at at_ns (timer base): every message turned into its tick on channel `channel`
// (0-15), notes paired with their note-offs, a note still held ending at the end. Returns the number
// of events; 0 when the take's mark was never reached.
size_t take_finish(uint64_t at_ns, uint8_t channel);
// The events of the finished take, in time order (of one tick in the order they came in).
const TakeEvent* take_events();
// The SysEx bytes the events point into.
const uint8_t* take_bytes();
// The tick the take ended at (after the last note's end).
uint32_t take_end_tick();
// Messages a full take could not hold.
uint32_t take_dropped();
