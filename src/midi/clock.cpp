/*
 * Play clock
 *
 * The clock turns timer interrupts into song ticks. Counter 0 of the 8253 raises request 0 of the
 * 8259 every 6.868 ms (16879 counts of 2.4576 MHz, or 13714 of 1.9968 MHz); the interrupt arrives on
 * vector 08h, where clk_isr sits for the length of a play command. Each run adds clk_step, the song
 * time of one period in 2^-32 tick, to the accumulator clk_acc, and every whole tick in it advances the
 * song position, sends the timing clock and lets the client (the player) dispatch what has fallen due.
 *
 * The clock goes through these states; the play commands walk them in exactly this order:
 *
 *   IDLE       vector 08h holds the system's handler; after a play, request 0 is left masked.
 *      |
 *      | clk_timer(1): reset, save vector 08h, put clk_isr there, mask request 6, program counter 0,
 *      v               unmask request 0
 *   INSTALLED  interrupts arrive and are acknowledged, the meters decay, song time stands still.
 *      |       The player prepares its tracks, sets division and tempo, resets the controllers and
 *      |       queues its first pass.
 *      | clk_start_at(): clk_running = 1, Start (FAh) or Song Position Pointer and Continue
 *      v
 *   RUNNING    each interrupt: clk_acc += clk_step; for each whole tick (clk_acc >= 2^32):
 *      |         clk_acc -= 2^32, clk_ticks++, the timing clock (F8h, 24 per quarter note), then the
 *      |         queue entries due at this tick. The F8h of a tick goes out before its events.
 *      |       Tempo events (from the dispatch) and the tempo keys (from the foreground) re-derive
 *      |       clk_step; the timing clock's phase follows song position only and stays as it is.
 *      | clk_stop(): clk_running = 0, flush queue and display ring, Stop (FCh)
 *      v
 *   STOPPED    installed, not running; the player sends hold off and all notes off.
 *      |
 *      | clk_timer(0): reset, mask request 0, put the saved vector back (request 6 stays masked)
 *      v
 *   IDLE
 *
 * clk_reset (called by both clk_timer calls and by the player's prepare) flushes, stops, and puts
 * division 96, tempo 120, offset 0 and the timing clock back on; the player resets its own state after
 * it. clk_acc is never cleared: a remainder below one tick carries over from one play to the next.
 *
 * Step: the effective tempo is the fraction A/B beats per minute: A = 60000000 + offset * u, B = u for a
 * tempo event of u microseconds per quarter, A = t + offset, B = 1 for an integer tempo t; it is held
 * to 1..999 BPM (B <= A <= 999 B), and 0 microseconds plays at 999. One interrupt lasts clk_count /
 * clk_clock_hz seconds, so
 *     clk_step = floor(division * A * clk_count * 2^32 / (B * 60 * clk_clock_hz)),
 * computed exactly in 128 bits. The remainder below one tick stays in clk_acc, so song time is exact
 * to 2^-32 tick per interrupt and never drifts; a tempo change while the song runs rescales it, as it
 * is time that passed at the old tempo. Every division from 1 to 3840 is taken; others, SMPTE
 * divisions (top bit set) among them, play with 96.
 *
 * Timing clock: clk_f8_cnt gains 24 at every tick; each time it reaches the division it sends F8h and
 * loses the division, so 24 go out per quarter note at any division (several in one tick below 24).
 * It starts at division - 24 with each play, so the first tick sends one.
 *
 * Exclusion: "interrupts disabled" is the interrupt lock of midi/platform/intr.h. The timer thread
 * holds it for each whole run of clk_isr, so the tick loop never nests; after an overrun the timer runs
 * the handler once per missed period instead, which is what the nested runs of the PC-98 add up to
 * (the busy guard is kept, for the flush clears it). Every foreground change of clock state takes the
 * lock: clk_timer, clk_reset, clk_set_division, clk_start_at, clk_stop, and the tempo setters, so that a
 * tempo event dispatched at the same moment cannot come between the song tempo and the step derived
 * from it. clk_ticks and clk_tempo_offset are atomics, as the play
 * screen and the GRPH and tempo keys read and write them without the lock. The interrupt side touches
 * only ports, memory and integer arithmetic.
 */
#include "midi/clock.h"

#include <algorithm>
#include <atomic>

#include "midi/midi.h"
#include "midi/platform/pic.h"
#include "midi/platform/pit.h"
#include "midi/platform/ports.h"
#include "midi/platform/sysport.h"
#include "midi/platform/timer.h"
#include "midi/platform/wire.h"
#include "midibyte/midibyte.h"

namespace {

std::atomic<uint32_t> clk_ticks{0};       // ticks since the play began
uint16_t clk_running = 0;                 // 1 while song time advances
ClkTempo clk_kept_tempo = {120, 0};       // the song tempo as last set, before the offset
std::atomic<int16_t> clk_tempo_offset{0}; // signed BPM offset added to the tempo

uint16_t clk_count = PIT_CLOCK_COUNT; // counter-0 reload
uint32_t clk_clock_hz = PIT_CLOCK_HZ; // the 8253's input clock that clk_count counts
uint64_t clk_step = 0;                // song time per interrupt in 2^-32 tick
uint64_t clk_acc = 0;                 // sub-tick accumulator in 2^-32 tick
uint16_t clk_division = CLK_DIVISION_DEFAULT;
int32_t clk_f8_cnt = CLK_DIVISION_DEFAULT - 24;
uint16_t clk_f8_on = 1;
intr_vector clk_saved_vector = intr_system_timer;

uint16_t clk_busy = 0; // re-entry guard of the tick loop

// How long after the Start the first tick of this play was passed (ns): the lateness of every tick.
uint64_t first_tick_ns = 0;
bool first_tick_passed = false;
uint64_t tick_due_ns = 0; // due time of the bytes the tick being run sends
// The due times of the last ticks of this play, by tick number: a producer late for the clock queues
// entries whose tick has passed, and they are still due at that tick's time.
uint64_t past_due[CLK_DUE_KEPT];
uint32_t ticks_run = 0; // ticks passed since the Start
uint32_t due_back = 0;  // ticks before the one being run that tick_due_ns belongs to
// The period boundary at or before the Start (timer base): song time runs in the periods after it only.
// A run of an earlier period that comes later (a timer asleep through quiet periods, or late) belongs
// to the time before the Start, as it would on the PC-98.
uint64_t started_at_ns = 0;

void no_call() {}
constexpr ClkClient no_client = {no_call, no_call, no_call, nullptr};
const ClkClient* client = &no_client;

__extension__ typedef unsigned __int128 uint128;

constexpr uint32_t RATE_FACTOR = 8;
constexpr uint32_t BASE_COUNT_2457 = 135033; // 54.945 ms at 2.4576 MHz
constexpr uint32_t BASE_COUNT_1996 = 109714; // the same time at 1.9968 MHz
static_assert(BASE_COUNT_2457 / RATE_FACTOR == PIT_CLOCK_COUNT, "the timer's default period is the clock's");
constexpr int64_t US_PER_MINUTE = 60000000;
constexpr uint32_t SECONDS_PER_MINUTE = 60;
constexpr uint64_t NS_PER_S = 1000000000;
constexpr uint32_t SPP_MAX = 0x3FFF; // 14 bits of 16th notes
constexpr uint32_t QUIET_MAX = CLK_INTERRUPTS_PER_SECOND; // interrupts the timer sleeps through at most: one second
constexpr int32_t CLOCKS_PER_QUARTER = 24;
constexpr uint8_t PIT_CNT0_ONESHOT = 0x30; // counter 0, low then high byte, mode 0, binary

void set_mask_bit(uint8_t bit, bool on) {
    uint8_t m = port_in(PORT_PIC_MASK);
    port_out(PORT_PIC_MASK, on ? (m | bit) : (m & ~bit));
}

void program_counter0() {
    port_out(PORT_PIT_CTRL, PIT_CNT0_ONESHOT);
    port_out(PORT_PIT_CNT0, static_cast<uint8_t>(clk_count & 0xFF));
    port_out(PORT_PIT_CNT0, static_cast<uint8_t>(clk_count >> 8));
}

// The effective tempo A/B in beats per minute: the song tempo plus the offset, held to 1..999.
void effective_tempo(uint64_t* a, uint64_t* b) {
    int64_t offset = clk_tempo_offset.load();
    int64_t num, den;
    if (!clk_kept_tempo.in_us) {
        num = static_cast<int64_t>(clk_kept_tempo.value) + offset;
        den = 1;
    } else if (clk_kept_tempo.value == 0) {
        num = CLK_TEMPO_MAX; // no time per quarter at all: as fast as the clock goes
        den = 1;
    } else {
        den = clk_kept_tempo.value;
        num = US_PER_MINUTE + offset * den;
    }
    if (num < CLK_TEMPO_MIN * den) num = CLK_TEMPO_MIN * den;
    if (num > CLK_TEMPO_MAX * den) num = CLK_TEMPO_MAX * den;
    *a = static_cast<uint64_t>(num);
    *b = static_cast<uint64_t>(den);
}

// The time of `units` of song time (2^-32 tick) at the current step, in ns.
uint64_t song_ns(uint64_t units) {
    uint128 num = static_cast<uint128>(units) * clk_count * NS_PER_S;
    return static_cast<uint64_t>(num / (static_cast<uint128>(clk_step) * clk_clock_hz));
}

// The bytes a tick sends are due at their song time. clk_acc grew by clk_step over the period that
// ends at the run's time, so the tick was passed clk_acc / clk_step periods before it. An event of
// tick k goes out when tick k+1 is passed, and a tempo event of tick k sets the speed of tick k+1
// on: the time at which tick k+1 is passed is the song time of tick k plus the time from the Start to
// the first tick (one tick at the tempo the play started with, less what clk_acc carried over from the
// play before). Taking that off leaves the song's own time from the Start, through every tempo change.
void set_tick_due(uint64_t irq_ns) {
    uint64_t passed = irq_ns - std::min(irq_ns, song_ns(clk_acc));
    if (!first_tick_passed) {
        first_tick_ns = passed - std::min(passed, started_at_ns);
        first_tick_passed = true;
    }
    tick_due_ns = passed - std::min(passed, first_tick_ns);
    past_due[ticks_run % CLK_DUE_KEPT] = tick_due_ns;
    ++ticks_run;
    due_back = 0;
    wire_set_due(tick_due_ns);
}

// Re-derives the step from the kept song tempo and the current offset.
void retime() {
    intr_disable();
    uint64_t a, b;
    effective_tempo(&a, &b);
    uint128 num = static_cast<uint128>(clk_division) * a * clk_count * CLK_TICK;
    uint128 den = static_cast<uint128>(b) * SECONDS_PER_MINUTE * clk_clock_hz;
    uint64_t old = clk_step;
    clk_step = static_cast<uint64_t>(num / den);
    // While the song runs, what clk_acc holds beyond the last tick is time that has passed at the old
    // tempo: it is the same time at the new one, so a tempo change lands where the song puts it.
    if (clk_running && old != 0) clk_acc = static_cast<uint64_t>(static_cast<uint128>(clk_acc) * clk_step / old);
    intr_enable();
    if (clk_step != old) timer_kick(); // the next tick that sends falls elsewhere now
}

void send_timing_clock() {
    if (!clk_f8_on) return;
    clk_f8_cnt += CLOCKS_PER_QUARTER;
    while (clk_f8_cnt >= clk_division) {
        clk_f8_cnt -= clk_division;
        midi_out(MIDI_CLOCK);
    }
}

} // namespace

void clk_timer(uint16_t on) {
    clk_reset();
    intr_disable();
    if (on) {
        clk_saved_vector = intr_get_vector(INTR_TIMER_VECTOR);
        intr_set_vector(INTR_TIMER_VECTOR, clk_isr);
        set_mask_bit(PIC_IRQ6, true);
        bool slow = (port_in(PORT_SYS_C) & SYS_C_CLOCK) != 0;
        clk_count = static_cast<uint16_t>((slow ? BASE_COUNT_1996 : BASE_COUNT_2457) / RATE_FACTOR);
        clk_clock_hz = slow ? PIT_CLOCK_1996_HZ : PIT_CLOCK_HZ;
        retime();
        timer_set_quiet(clk_quiet_periods);
        program_counter0();
        set_mask_bit(PIC_IRQ0, false);
    } else {
        set_mask_bit(PIC_IRQ0, true);
        intr_set_vector(INTR_TIMER_VECTOR, clk_saved_vector);
        timer_set_quiet(nullptr);
    }
    intr_enable();
}

void clk_reset() {
    intr_disable();
    clk_flush();
    clk_f8_on = 1;
    clk_running = 0;
    clk_division = CLK_DIVISION_DEFAULT;
    clk_f8_cnt = CLK_DIVISION_DEFAULT - CLOCKS_PER_QUARTER;
    clk_tempo_offset = 0;
    clk_set_tempo(120);
    intr_enable();
}

void clk_flush() {
    clk_busy = 0;
    client->flush();
    midi_forget_running_status();
}

// The song tempo and the step derived from it change together, also against a tempo event that the
// interrupt side dispatches at the same moment (the lock nests there).
void clk_set_tempo(uint16_t bpm) {
    intr_disable();
    clk_kept_tempo = {bpm, 0};
    retime();
    intr_enable();
}

void clk_set_tempo_us(uint32_t us) {
    intr_disable();
    clk_kept_tempo = {us, 1};
    retime();
    intr_enable();
}


void clk_set_division(uint16_t d) {
    intr_disable();
    if (d >= CLK_DIVISION_MIN && d <= CLK_DIVISION_MAX) {
        clk_division = d;
        clk_f8_cnt = d - CLOCKS_PER_QUARTER;
        retime();
    }
    intr_enable();
}

void clk_start_at(uint32_t tick, uint16_t division) {
    intr_disable();
    clk_running = 1;
    first_tick_passed = false;
    ticks_run = 0;
    started_at_ns = timer_boundary_ns();
    uint64_t quarters4 = static_cast<uint64_t>(tick) * 4;
    if (tick == 0 || division == 0 || quarters4 % division != 0) {
        midi_out(MIDI_START);
    } else {
        clk_song_position(static_cast<uint32_t>(std::min<uint64_t>(quarters4 / division, SPP_MAX)));
        midi_out(MIDI_CONTINUE);
    }
    intr_enable();
    timer_kick();
}

void clk_song_position(uint32_t sixteenths) {
    intr_disable();
    uint32_t p = std::min<uint32_t>(sixteenths, SPP_MAX);
    midi_out(MIDI_SONG_POSITION);
    midi_out(static_cast<uint8_t>(p & 0x7F));
    midi_out(static_cast<uint8_t>(p >> 7));
    intr_enable();
}

void clk_stop() {
    intr_disable();
    clk_running = 0;
    clk_flush();
    midi_out(MIDI_STOP);
    intr_enable();
}

void clk_isr() {
    program_counter0();
    if (clk_running && timer_irq_time_ns() > started_at_ns) clk_acc += clk_step;
    port_out(PORT_PIC_CMD, PIC_EOI);
    if (!clk_busy) {
        clk_busy = 1;
        if (clk_running && clk_acc >= CLK_TICK) {
            uint64_t irq_ns = timer_irq_time_ns();
            while (clk_acc >= CLK_TICK) {
                clk_acc -= CLK_TICK;
                clk_ticks.fetch_add(1);
                set_tick_due(irq_ns);
                send_timing_clock();
                client->tick();
            }
            wire_set_due(WIRE_DUE_NOW);
        }
        clk_busy = 0;
    }
    client->interrupt();
}

namespace {

// Ticks from now on until the one that sends the next timing clock (1: the next tick).
uint64_t ticks_to_clock() {
    int64_t left = static_cast<int64_t>(clk_division) - clk_f8_cnt;
    return left <= 0 ? 1 : static_cast<uint64_t>((left + CLOCKS_PER_QUARTER - 1) / CLOCKS_PER_QUARTER);
}

// Interrupts from the last run on until the t-th tick from now is passed: the first interrupt m with
// clk_acc + m step >= t ticks (song time running, interrupts disabled).
uint64_t interrupts_to_tick(uint64_t t) {
    uint128 need = static_cast<uint128>(t) * CLK_TICK - std::min(clk_acc, CLK_TICK - 1);
    return static_cast<uint64_t>((need + clk_step - 1) / clk_step);
}

} // namespace

uint32_t clk_quiet_periods() {
    intr_disable(); // the client may change under the foreground's lock
    if (!client->quiet_ticks) {
        intr_enable();
        return 1;
    }
    uint64_t k = QUIET_MAX;
    if (clk_running && clk_step != 0) {
        uint64_t t = client->quiet_ticks();
        if (clk_f8_on) t = std::min(t, ticks_to_clock());
        if (t != CLK_NEVER) k = std::min(k, interrupts_to_tick(t));
    }
    intr_enable();
    return static_cast<uint32_t>(std::max<uint64_t>(k, 1));
}

uint32_t clk_tick_count() {
    return clk_ticks.load();
}

void clk_rewind() {
    clk_ticks.store(0);
}

bool clk_is_running() {
    return clk_running != 0;
}

ClkTempo clk_song_tempo() {
    intr_disable();
    ClkTempo t = clk_kept_tempo;
    intr_enable();
    return t;
}

int16_t clk_offset() {
    return clk_tempo_offset.load();
}

void clk_set_offset(int16_t offset) {
    clk_tempo_offset.store(offset);
    retime();
}

uint64_t clk_now_ns() {
    return timer_now_ns();
}

uint64_t clk_tick_due_ns() {
    return tick_due_ns;
}

void clk_due_ticks_back(uint32_t back) {
    if (ticks_run == 0) return;
    back = std::min({back, ticks_run - 1, CLK_DUE_KEPT - 1});
    if (back == due_back) return;
    due_back = back;
    tick_due_ns = past_due[(ticks_run - 1 - back) % CLK_DUE_KEPT];
    wire_set_due(tick_due_ns);
}

uint32_t clk_interrupts_until(uint32_t ticks) {
    intr_disable();
    uint64_t k = CLK_NEVER;
    if (clk_running && clk_step != 0) k = std::min<uint64_t>(CLK_NEVER - 1, interrupts_to_tick(ticks));
    intr_enable();
    return static_cast<uint32_t>(std::max<uint64_t>(k, 1));
}

void clk_kick() {
    timer_kick();
}

void clk_set_client(const ClkClient* c) {
    intr_disable();
    client = c ? c : &no_client;
    intr_enable();
}

int clk_wait(int key_fd, uint32_t periods, int input_fd) {
    return timer_wait(key_fd, periods, input_fd);
}

void clk_wake() {
    timer_wake();
}

uint32_t clk_irq_count() {
    return timer_irq_count();
}

void clk_virtual(bool on) {
    timer_virtual(on);
}

ClkState clk_state() {
    intr_disable();
    ClkState s = {clk_count, clk_step, clk_acc, clk_division, clk_f8_cnt, clk_f8_on, clk_saved_vector};
    intr_enable();
    return s;
}

void clk_force_step(uint64_t step) {
    intr_disable();
    clk_step = step;
    intr_enable();
}

void clk_set_acc(uint64_t acc) {
    intr_disable();
    clk_acc = acc;
    intr_enable();
}

void clk_set_timing_clock(uint16_t on) {
    intr_disable();
    clk_f8_on = on;
    intr_enable();
}
