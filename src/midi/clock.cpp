/*
 * Play clock
 *
 * The clock turns timer interrupts into song ticks. Counter 0 of the 8253 raises request 0 of the
 * 8259 every 6.868 ms (16879 counts of 2.4576 MHz, or 13714 of 1.9968 MHz); the interrupt arrives on
 * vector 08h, where clk_isr sits for the length of a play command. Each run adds clk_step, the song
 * time of one period in 1/32 tick, to the accumulator clk_acc, and every whole tick in it advances the
 * song position, sends the timing clock and lets the sequencer dispatch what has fallen due.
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
 *      | clk_start(): clk_running = 1, Start (FAh)
 *      v
 *   RUNNING    each interrupt: clk_acc += clk_step; for each whole tick (clk_acc >= 32):
 *      |         clk_acc -= 32, clk_ticks++, a timing clock (F8h) every clk_f8_div ticks, then the
 *      |         queue entries due at this tick. The F8h of a tick goes out before its events.
 *      |       Tempo events (from the dispatch) and tempo keys (from the foreground) call
 *      |       clk_set_tempo, which re-derives clk_step and restarts the timing-clock phase.
 *      | clk_stop(): clk_running = 0, flush queue and display ring, Stop (FCh)
 *      v
 *   STOPPED    installed, not running; the player sends hold off and all notes off.
 *      |
 *      | clk_timer(0): reset, mask request 0, put the saved vector back (request 6 stays masked)
 *      v
 *   IDLE
 *
 * clk_reset (called by both clk_timer calls and by the player's prepare) flushes, stops, and puts
 * division 96, tempo 120, offset 0 and the timing clock back on; it clears the player's GRPH offset
 * and the play screen's live values. clk_acc is never cleared: a remainder below one tick carries over
 * from one play to the next.
 *
 * Step: clk_step = division * T * 32 / (8 * 1060), T = tempo + offset held to 1..999. The interrupt
 * rate is 8 times that of the base counts 135033/109714 (54.945 ms), and 1060 calibrates the tempo, so
 * a song runs at about 145.6 * clk_step / 32 ticks per second, that is division * T / 58.2. Every
 * division from 1 to 3840 is taken (3840 at 999 BPM gives a step of 14476); others, SMPTE divisions
 * (top bit set) among them, play with 96. A step of 0 (tiny division at a tempo of 1 or 2) stands
 * still while the player keeps polling the keyboard.
 *
 * Exclusion: "interrupts disabled" is the interrupt lock of midi/platform/ports.h. The timer thread
 * holds it for each whole run of clk_isr, so the tick loop never nests; after an overrun the timer runs
 * the handler once per missed period instead, which is what the nested runs of the PC-98 add up to
 * (the busy guard is kept, for the flush clears it). Every foreground change of clock state takes the
 * lock: clk_timer, clk_reset, clk_set_division, clk_start, clk_stop, and the caller around a
 * foreground clk_set_tempo. clk_ticks, clk_song_tempo and clk_tempo_offset are atomics, as the play
 * screen and the GRPH and tempo keys read and write them without the lock. The interrupt side touches
 * only ports, memory and integer arithmetic.
 */
#include "midi/clock.h"

#include "midi/midi.h"
#include "player/pscr.h"
#include "player/seq.h"

uint16_t clk_count = 0;
uint32_t clk_step = 0;
int32_t clk_acc = 0;
std::atomic<uint32_t> clk_ticks{0};
uint16_t clk_running = 0;
uint16_t clk_busy = 0;
uint16_t clk_division = CLK_DIVISION_DEFAULT;
std::atomic<uint16_t> clk_song_tempo{120};
std::atomic<int16_t> clk_tempo_offset{0};
uint16_t clk_f8_div = CLK_DIVISION_DEFAULT / 24;
uint16_t clk_f8_cnt = CLK_DIVISION_DEFAULT / 24;
uint16_t clk_f8_on = 1;
port_vector clk_saved_vector = port_system_timer;

namespace {

constexpr uint32_t RATE_FACTOR = 8;
constexpr uint32_t BASE_COUNT_2457 = 135033; // 54.945 ms at 2.4576 MHz
constexpr uint32_t BASE_COUNT_1996 = 109714; // the same time at 1.9968 MHz
constexpr uint32_t TEMPO_CALIBRATION = 1060;
constexpr int32_t UNITS_PER_TICK = 32;
constexpr uint16_t CLOCKS_PER_QUARTER = 24;
constexpr uint8_t MIDI_CLOCK = 0xF8, MIDI_START = 0xFA, MIDI_STOP = 0xFC;
constexpr uint8_t TIMER_VECTOR = 0x08;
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

void send_timing_clock() {
    if (!clk_f8_on) return;
    uint16_t old = clk_f8_cnt++;
    if (old >= static_cast<uint16_t>(clk_f8_div - 1)) {
        clk_f8_cnt = 0;
        midi_out(MIDI_CLOCK);
    }
}

} // namespace

void clk_timer(uint16_t on) {
    clk_reset();
    port_cli();
    if (on) {
        clk_saved_vector = port_get_vector(TIMER_VECTOR);
        port_set_vector(TIMER_VECTOR, clk_isr);
        set_mask_bit(PIC_IRQ6, true);
        uint32_t base = (port_in(PORT_SYS_C) & SYS_C_CLOCK) ? BASE_COUNT_1996 : BASE_COUNT_2457;
        clk_count = static_cast<uint16_t>(base / RATE_FACTOR);
        program_counter0();
        set_mask_bit(PIC_IRQ0, false);
    } else {
        set_mask_bit(PIC_IRQ0, true);
        port_set_vector(TIMER_VECTOR, clk_saved_vector);
    }
    port_sti();
}

void clk_reset() {
    port_cli();
    clk_flush();
    clk_f8_on = 1;
    clk_running = 0;
    clk_division = CLK_DIVISION_DEFAULT;
    clk_tempo_offset = 0;
    seq_saved_offset = 0;
    clk_set_tempo(120);
    pscr_reset();
    port_sti();
}

void clk_flush() {
    clk_busy = 0;
    seq_flush();
    midi_run_status = 0;
}

void clk_set_tempo(uint16_t bpm) {
    clk_song_tempo = bpm;
    int32_t t = static_cast<int32_t>(bpm) + clk_tempo_offset.load();
    if (t < CLK_TEMPO_MIN) t = CLK_TEMPO_MIN;
    if (t > CLK_TEMPO_MAX) t = CLK_TEMPO_MAX;
    clk_step = static_cast<uint32_t>(clk_division) * static_cast<uint32_t>(t) * UNITS_PER_TICK /
               (RATE_FACTOR * TEMPO_CALIBRATION);
    // At least one tick per timing clock, for divisions below 24.
    clk_f8_div = clk_division >= CLOCKS_PER_QUARTER ? clk_division / CLOCKS_PER_QUARTER : 1;
    clk_f8_cnt = clk_f8_div;
}

void clk_set_division(uint16_t d) {
    port_cli();
    if (d >= CLK_DIVISION_MIN && d <= CLK_DIVISION_MAX) {
        clk_division = d;
        clk_set_tempo(clk_song_tempo);
    }
    port_sti();
}

void clk_start() {
    port_cli();
    clk_running = 1;
    midi_out(MIDI_START);
    port_sti();
}

void clk_stop() {
    port_cli();
    clk_running = 0;
    clk_flush();
    midi_out(MIDI_STOP);
    port_sti();
}

void clk_isr() {
    program_counter0();
    if (clk_running) clk_acc += static_cast<int32_t>(clk_step);
    port_out(PORT_PIC_CMD, PIC_EOI);
    if (!clk_busy) {
        clk_busy = 1;
        if (clk_running) {
            while (clk_acc >= UNITS_PER_TICK) {
                clk_acc -= UNITS_PER_TICK;
                clk_ticks.fetch_add(1);
                send_timing_clock();
                if (seq_queue_busy()) seq_dispatch();
            }
        }
        clk_busy = 0;
    }
    pscr_decay();
}
