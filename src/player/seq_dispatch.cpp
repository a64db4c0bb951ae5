// The player's part the timer thread runs, under the interrupt lock: the clock's client, which counts
// the schedule queue down tick by tick and sends what falls due (the queue's consumer side). The
// play commands of the foreground (seq_play.cpp) fill the queue.
#include "player/seq.h"

#include <algorithm>
#include <atomic>

#include "midi/clock.h"
#include "midi/midi.h"
#include "player/disp.h"
#include "player/pscr.h"
#include "player/take.h"

namespace {

// The schedule queue: its write index is the foreground's (seq_queue_put), its read index the
// interrupt side's.
SeqEntry seq_queue[SEQ_QUEUE_SIZE];
std::atomic<uint16_t> seq_queue_wr;
std::atomic<uint16_t> seq_queue_rd;
// Ticks that passed while the song ran with nothing queued (interrupt side): a producer late for the
// clock (the first pass after the Start, a stall). The entries it puts next count them as passed, so
// they still go out at their song time and not that much later.
uint32_t ticks_unqueued = 0;

// The producer waiting for room is woken once this many entries are free, so that it fills them in
// one go instead of one entry per interrupt.
constexpr uint16_t REFILL_ROOM = 128;

void send_entry(const SeqEntry& e) {
    pscr_entry_sent();
    uint16_t length = static_cast<uint16_t>(e.data1 << 8 | e.data2);
    if (e.status < 0x80) {
        seq_disp_put(e.status, e.data1, e.data2, e.track, e.data);
        // A tempo too short to hold its three bytes is ignored, as the play screen ignores it.
        if (e.status == META_TEMPO && length >= 3)
            clk_set_tempo_us(static_cast<uint32_t>(e.data[0] << 16 | e.data[1] << 8 | e.data[2]));
        return;
    }
    seq_disp_put(e.status, e.data1, e.data2, 0, nullptr);
    if (e.status == MIDI_SYSEX) {
        midi_out(MIDI_SYSEX);
        midi_send_block(e.data1, e.data2, e.data);
    } else if (e.status == MIDI_SYSEX_END) {
        midi_send_block(e.data1, e.data2, e.data);
    } else if (e.status == MIDI_SONG_POSITION) {
        clk_song_position(e.data1 | e.data2 << 7u); // loop play's wrap
    } else {
        bool note_on = midibyte_kind(e.status) == MIDI_NOTE_ON && e.data2 != 0;
        if (note_on && pscr_muted(e.status & 0x0F)) return;
        midi_send(e.status, e.data1, e.data2);
    }
}

// The next tick at which the dispatch sends the queue's head (its delta counts the ticks before it,
// less those that passed with nothing queued).
uint32_t quiet_ticks() {
    uint16_t r = seq_queue_rd.load(std::memory_order_relaxed);
    if (r == seq_queue_wr.load(std::memory_order_acquire)) return CLK_NEVER;
    uint32_t delta = seq_queue[r].delta;
    return delta > ticks_unqueued ? delta - ticks_unqueued + 1 : 1;
}

// The producer waits for room, or for the queue to run empty at the end: wake it then.
void wake_producer(uint16_t rd) {
    uint16_t waiting = (seq_queue_wr.load(std::memory_order_acquire) + SEQ_QUEUE_SIZE - rd) % SEQ_QUEUE_SIZE;
    if (waiting == 0 || waiting == SEQ_QUEUE_SIZE - 1 - REFILL_ROOM) clk_wake();
}

uint32_t take_quiet() {
    return std::min(quiet_ticks(), take_quiet_ticks());
}

void take_tick() {
    seq_dispatch();
    take_click();
}

} // namespace

const ClkClient seq_clock_client = {seq_dispatch, pscr_decay, seq_flush, quiet_ticks};
const ClkClient seq_take_clock_client = {take_tick, pscr_decay, seq_flush, take_quiet};

// Each tick counts one off the head's delta; an entry at 0 goes out at the next tick, with those due
// at the same tick. The ticks that passed with nothing queued count as well, as if they came now: an
// entry whose tick they passed goes out now, due at the time of its own tick.
void seq_dispatch() {
    uint32_t counts = ticks_unqueued == UINT32_MAX ? UINT32_MAX : ticks_unqueued + 1;
    ticks_unqueued = 0;
    for (;;) {
        uint16_t r = seq_queue_rd.load(std::memory_order_relaxed);
        if (r == seq_queue_wr.load(std::memory_order_acquire)) {
            ticks_unqueued = counts;
            return;
        }
        SeqEntry& head = seq_queue[r];
        if (head.delta != 0) {
            uint16_t n = static_cast<uint16_t>(std::min<uint32_t>(head.delta, counts));
            head.delta = static_cast<uint16_t>(head.delta - n);
            counts -= n;
            if (counts == 0) return;
            continue; // overdue: it goes out now
        }
        SeqEntry e = head;
        uint16_t next = static_cast<uint16_t>((r + 1) % SEQ_QUEUE_SIZE);
        seq_queue_rd.store(next, std::memory_order_release);
        wake_producer(next);
        clk_due_ticks_back(counts - 1);
        if (e.status == SEQ_MARK)
            take_mark();
        else if (e.status != SEQ_GAP)
            send_entry(e);
    }
}

bool seq_queue_busy() {
    return seq_queue_rd.load(std::memory_order_acquire) != seq_queue_wr.load(std::memory_order_acquire);
}

bool seq_queue_full() {
    uint16_t w = seq_queue_wr.load(std::memory_order_relaxed);
    return (w + 1) % SEQ_QUEUE_SIZE == seq_queue_rd.load(std::memory_order_acquire);
}

void seq_flush() {
    seq_queue_rd.store(0);
    seq_queue_wr.store(0);
    ticks_unqueued = 0;
    seq_disp_clear();
}

void seq_queue_put(const SeqEntry& e) {
    uint16_t w = seq_queue_wr.load(std::memory_order_relaxed);
    seq_queue[w] = e;
    seq_queue_wr.store(static_cast<uint16_t>((w + 1) % SEQ_QUEUE_SIZE), std::memory_order_release);
}
