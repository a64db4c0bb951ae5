#pragma once
// Sequencer engine: merges the song's tracks into the time-ordered schedule queue, which the clock
// interrupt counts down tick by tick and sends; every entry it sends is copied into the display ring
// (disp.h) for the play screen.
//
// The queue is single-producer (foreground) / single-consumer (interrupt side). Each index is written
// by one side only; everything else the foreground changes during play it changes with interrupts
// disabled.

#include <cstdint>

#include "midi/clock.h"
#include "store/event.h"

// Entries of the schedule queue (at most one less wait).
constexpr uint16_t SEQ_QUEUE_SIZE = 512;
// The last tick of a range that runs to the end of the song.
constexpr uint32_t SEQ_ENDED = 0xFFFFFFFFu;
// Status of a queue entry that only carries the part of a gap that does not fit a 16-bit delta; it is
// counted down like any entry and then dropped.
constexpr uint8_t SEQ_GAP = 0xFF;

// Status of the queue entry that marks where a take's song time begins (player/take.h); not sent.
constexpr uint8_t SEQ_MARK = 0xFE;

// One schedule queue entry.
struct SeqEntry {
    uint16_t delta;      // ticks after the entry before it; counted down in place by the dispatcher
    uint8_t status;      // status byte, meta type, F0h/F7h, or SEQ_GAP
    uint8_t data1;       // first data byte, or high byte of the length
    uint8_t data2;       // second data byte (FEh when none), or low byte of the length
    uint16_t track;      // track number
    const uint8_t* data; // data bytes of a meta or SysEx event, inside the track buffer store
};

// ---- The timer thread's part (seq_dispatch.cpp): the clock's client and the queue's consumer side.

// What the clock calls of the player while it plays: seq_dispatch once per tick, pscr_decay once per
// interrupt, seq_flush as the clock's flush. The play commands set it; a test or benchmark that runs
// the clock itself sets it too.
extern const ClkClient seq_clock_client;
// A take's client: the player's, with the click after each tick's dispatch.
extern const ClkClient seq_take_clock_client;

// Interrupt side, once per tick: sends every queue entry that is due. Never blocks.
void seq_dispatch();

// Empties the schedule queue and the display ring (the clock's flush; interrupts disabled).
void seq_flush();

// The producer's side of the queue (the foreground). Puts one entry at the write index, without
// waking the clock; the queue must not be full.
void seq_queue_put(const SeqEntry& e);
// True when no entry more fits.
bool seq_queue_full();
// True while the schedule queue is not empty.
bool seq_queue_busy();

// ---- The foreground's part (seq_play.cpp): the merge of the tracks into the queue and the play
// commands.

// 1 when the last pass met a track that had not ended (a reading for benchmarks).
uint16_t seq_tracks_left();

// The GRPH key as the player keeps it from one play to the next.
struct SeqGrph {
    uint16_t grph;        // last sampled GRPH state
    int16_t saved_offset; // tempo offset saved while GRPH is held; cleared with the clock's reset
};
SeqGrph seq_grph_state();
// Test hook: sets the kept GRPH state ({0, 0} as in a fresh process).
void seq_set_grph_state(SeqGrph g);


// Plays the whole song with the play screen until it ends or ESC/space; returns at once without tracks.
void seq_play_all();

// A caller that follows a range play: called in the foreground about ten times a second while the
// play waits (for room in the queue, for its end), and once before the clock starts, with seq_position.
using SeqFollow = void (*)(uint32_t position);

// Plays ticks start..end (both inclusive) of all tracks (track 0) or of one track's notes, with the
// earlier non-note events sent ahead, without the play screen: follow (may be null) shows what plays.
// Any key stops.
void seq_play_range(uint16_t track, uint32_t start, uint32_t end, SeqFollow follow);

// Records a take (player/take.h) from tick start: one measure of count-in with the click, then all
// tracks from start as range play plays them, the click on every beat, until ESC, also past the song's
// end; C turns the click off and on, other keys do nothing. follow is called as in range play and
// whenever input_fd (-1: none) becomes readable: the caller takes in what the input has there.
// Returns the time ESC was taken, in the timer's base.
uint64_t seq_play_take(uint32_t start, SeqFollow follow, int input_fd);

// Song time the play has reached: in play all the ticks since it began; in range play the start until
// the first event from it is due, then the start plus the ticks since.
uint32_t seq_position();

// What a play without a screen is watched by (the shell): stop is asked between passes and while the
// play waits, show at the same times (a status line); either may be nullptr.
struct SeqWatch {
    bool (*stop)();
    void (*show)();
};

// Plays the whole song as seq_play_all does, without the play screen and without keys: the same
// reset, Start, Stop and notes off. Returns 1 when the song played to its end (also a song without
// tracks), 0 when watch->stop ended it.
int16_t seq_play_unseen(const SeqWatch* watch);

// Plays ticks start..end of all tracks (track 0) or of one track's notes over and over, each pass
// exactly end - start + 1 ticks long: the first as range play starts, each later one from the state in
// force at the start (tempo, programs, controllers, pressure, pitch bend), every note still sounding
// at the wrap ended there. The timing clock runs on across the wrap, with Song Position Pointer (the
// start in 16ths) before each later pass when the start falls on a 16th. Stops at any key, or after passes passes (0: no limit); shows a message
// window with the number of the pass playing.
void seq_play_loop(uint16_t track, uint32_t start, uint32_t end, uint32_t passes);


// Resets the merge state, reads every track's first event and resets the clock.
void seq_prepare();

// Queues one event behind everything queued so far, waiting for room while the queue is full.
void seq_enqueue(uint16_t track, const Event* ev);

// One merge pass of play all: queues every event due at the next time any track has one.
void seq_fill();

// One pass of range play; f is the chosen track (0 = all).
void seq_fill_range(uint16_t f, uint32_t start, uint32_t end);

// Reset all controllers on the 16 channels (interrupts disabled).
void seq_reset_ctrl();

// Hold pedal off and all notes off on the 16 channels (interrupts disabled).
void seq_notes_off();

// Takes a waiting key (stop, cursor or value key) or, without one, samples the GRPH key.
void seq_poll_keys();
