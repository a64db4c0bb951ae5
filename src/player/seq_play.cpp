// The player's foreground: merges the song's tracks into the schedule queue pass by pass, waits for
// room and for the end, and runs the play commands (the whole song, a range, a loop, a take) with
// their keys. What the timer thread does with the queue is in seq_dispatch.cpp.
#include "player/seq.h"

#include <algorithm>
#include <functional>
#include <vector>

#include "midi/clock.h"
#include "midi/midi.h"
#include "player/disp.h"
#include "player/loop.h"
#include "player/pscr.h"
#include "player/take.h"
#include "screen/help.h"
#include "screen/screen.h"
#include "screen/window.h"
#include "store/song.h"
#include "store/trkbuf.h"
#include "store/trkio.h"

namespace {

uint16_t seq_active;      // 1 when the last pass met a track that had not ended
uint16_t seq_grph;        // last sampled GRPH state, kept from one play to the next
int16_t seq_saved_offset; // tempo offset saved while GRPH is held

// Per-track merge state, entries 1..ntrks used.
std::vector<Event> seq_event; // the track's next event
// Data bytes of each track's next event when it is a meta or SysEx event: all of them, where the
// 16-bit length of a queue entry holds at most 65535 (seq_event's length is cut to that).
std::vector<uint32_t> long_bytes;

// The tracks waiting for their next event, by the song time it falls due: a time slot holds the tracks
// due at one time, and the slots wait in a heap by time. A pass serves the tracks of its time in track
// order. Tracks a pass puts back come in that order, and those with the same delta meet in one slot,
// found again through a small table of the slots taken last; so the heap holds times, not tracks, and a
// pass costs what it queues however many tracks the song has. Its tracks are sorted only when slots or
// passes out of order meet at one time. Slots and their lists are kept for later times: a play
// allocates nothing once it runs. A slot waits in the heap as one number, its time above its slot
// number (a waiting slot holds a track, so there are never more than 65535 of them); song time is held
// to 2^48 - 1 ticks (millennia at any tempo).
struct TimeSlot {
    uint64_t at;
    std::vector<uint16_t> tracks;
    bool sorted;  // tracks are in track order
    bool waiting; // in the heap
};
std::vector<TimeSlot> slots;
std::vector<uint16_t> free_slots;
std::vector<uint64_t> waiting; // the waiting slots, a heap by time
std::vector<uint16_t> serving; // the tracks of the pass being served
constexpr uint32_t RECENT = 64;
uint32_t recent[RECENT]; // by time modulo RECENT: a slot taken for that time, plus 1 (0: none)
constexpr uint64_t DUE_AT_MAX = (uint64_t{1} << 48) - 1;
constexpr std::greater<uint64_t> later;

uint64_t next_due() {
    return waiting.front() >> 16;
}

uint16_t slot_of(uint64_t w) {
    return static_cast<uint16_t>(w);
}

void waiting_clear() {
    for (const uint64_t w : waiting) {
        slots[slot_of(w)].waiting = false;
        free_slots.push_back(slot_of(w));
    }
    waiting.clear();
}

// The waiting slot of time at, a new one when the table knows none.
uint16_t slot_at(uint64_t at) {
    if (at > DUE_AT_MAX) at = DUE_AT_MAX;
    uint32_t& r = recent[at % RECENT];
    if (r != 0 && slots[r - 1].waiting && slots[r - 1].at == at) return static_cast<uint16_t>(r - 1);
    uint16_t n;
    if (free_slots.empty()) {
        n = static_cast<uint16_t>(slots.size());
        slots.push_back(TimeSlot{});
    } else {
        n = free_slots.back();
        free_slots.pop_back();
    }
    TimeSlot& slot = slots[n];
    slot.at = at;
    slot.tracks.clear();
    slot.sorted = true;
    slot.waiting = true;
    waiting.push_back(at << 16 | n);
    std::push_heap(waiting.begin(), waiting.end(), later);
    r = n + 1u;
    return n;
}

void wait_at(uint64_t at, uint16_t t) {
    TimeSlot& slot = slots[slot_at(at)];
    if (!slot.tracks.empty() && t < slot.tracks.back()) slot.sorted = false;
    slot.tracks.push_back(t);
}

// Takes every slot of time at out of the heap; their tracks, in track order, into serving.
void take_due(uint64_t at) {
    serving.clear();
    bool sorted = true;
    for (bool first = true; !waiting.empty() && next_due() == at; first = false) {
        std::pop_heap(waiting.begin(), waiting.end(), later);
        const uint16_t n = slot_of(waiting.back());
        waiting.pop_back();
        TimeSlot& slot = slots[n];
        slot.waiting = false;
        free_slots.push_back(n);
        if (first) {
            std::swap(serving, slot.tracks);
            sorted = slot.sorted;
        } else {
            serving.insert(serving.end(), slot.tracks.begin(), slot.tracks.end());
            sorted = false;
        }
    }
    if (!sorted) std::sort(serving.begin(), serving.end());
}
uint64_t seq_now; // song time of the last pass

uint32_t seq_pending; // ticks since the last queued entry: the next entry's delta
uint32_t seq_next;    // ticks from the last pass to the next due event
uint32_t seq_elapsed; // song time reached by the passes (range play)
uint16_t seq_stop;    // 1 when the user asked to stop
uint16_t seq_chase;   // events sent ahead of the start position (range play)

// Loop play: on while it plays, the range's start, and the ticks queued so far, which tell when a pass
// begins to sound.
bool looping;
uint32_t loop_start;
uint32_t queued_ticks;

// Range play's song time against the clock: from the clock's tick at_clock on, the song plays from
// start. Set by the first pass that reaches the start.
struct RangeTime {
    uint32_t start;
    uint32_t at_clock;
    bool reached;
};
RangeTime range_time;
SeqFollow follow; // the caller following a range play, or nullptr

constexpr uint32_t DELTA_MAX = 0xFFFF;
constexpr uint32_t PASS_START = 0xFFFFFFFEu;
// Tempo offset while GRPH is held.
constexpr int16_t GRPH_OFFSET = 200;
// In range play, a pause of division/6 ticks goes before every SysEx and every 71st other event sent
// ahead of the start, so that the interface and the synthesizer keep up with the burst.
constexpr uint16_t CHASE_SYSEX = 71;
constexpr uint16_t CHASE_LIMIT = 70;
// Interrupts a wait without the play screen may last (one second) when nothing else ends it.
constexpr uint32_t IDLE_WAIT = CLK_INTERRUPTS_PER_SECOND;
// A watched play looks at its watch about ten times a second, loop play at its pass number and a
// followed range play at its position.
constexpr uint32_t WATCH_WAIT = 15;

// The watch of a play without a screen; nullptr otherwise.
const SeqWatch* watch = nullptr;

// A take is being recorded (seq_play_take): ESC ends it at take_end_ns, C turns the click off or on.
bool taking = false;
uint64_t take_end_ns = 0;
int take_input_fd = -1; // what comes in wakes the take's waits, for its follower to take in

void take_key(uint16_t key) {
    if (key == KEY_ESC) {
        take_end_ns = clk_now_ns();
        seq_stop = 1;
    } else if (key == 'C' || key == 'c') {
        take_toggle_click();
    }
}

// Blocks until a key arrives, the dispatcher has made room or emptied the queue, or the play screen is
// due to be painted, whichever comes first. Range play has no screen: then only keys and the queue
// end the wait (the period count is a safety net).
// The wait found the terminal with nothing to read: the keys' look right after it is spared (a key that
// comes in between ends the next wait at once).
bool terminal_quiet = false;

void wait_for_interrupt() {
    terminal_quiet = clk_wait(key_input_fd(),
                              seq_screen_shown()                     ? pscr_paint_due()
                              : watch || looping || follow || taking ? WATCH_WAIT
                                                                     : IDLE_WAIT,
                              taking ? take_input_fd : -1) == 0;
}

// Where the play starts in the song: clock followers are told (Song Position Pointer) when it is not
// the beginning.
uint32_t play_from = 0;

// Starts song time unless it runs already: after the first pass, or as soon as that pass fills the
// queue (hundreds of events at tick 0), since only a running clock makes room in it.
void start_clock_once() {
    if (!clk_is_running()) clk_start_at(play_from, song.division);
}

// Loop play's pass number in its window, brought up to the pass playing.
void show_pass();

// The caller following a range play looks at the position reached.
void show_follow() {
    if (follow) follow(seq_position());
}

// Puts one entry at the write index, waiting while the queue is full. Returns 0 when a stop request
// ended the wait (the entry is dropped: a stopped play flushes the queue anyway).
int16_t put_entry(const SeqEntry& e) {
    while (seq_queue_full()) {
        start_clock_once();
        pscr_refresh();
        show_pass();
        show_follow();
        seq_poll_keys();
        if (seq_stop) return 0;
        wait_for_interrupt();
    }
    queued_ticks += e.delta;
    bool was_empty = !seq_queue_busy();
    seq_queue_put(e);
    if (was_empty) clk_kick(); // the clock may be asleep past this entry's time
    return 1;
}

bool has_block(uint16_t t) {
    return trkbuf_find(t) != nullptr;
}

// Reads track t's next event into seq_event; the reader's result.
int read_next(uint16_t t) {
    Event& e = seq_event[t];
    const int r = trk_get_event(t, &e);
    long_bytes[t] = e.length;
    if (el_is_long(e.status) && e.length > DELTA_MAX) el_set_long(&e, DELTA_MAX, e.data);
    return r;
}

// Queues track t's next event. A SysEx longer than an entry's 16-bit length goes out whole, read from
// the track: its first 65535 bytes in its own entry, the rest right behind it in F7h entries of delta 0,
// which send their bytes as they stand.
void queue_next(uint16_t t) {
    const Event& e = seq_event[t];
    seq_enqueue(t, &e);
    if (e.status != MIDI_SYSEX && e.status != MIDI_SYSEX_END) return;
    for (uint32_t sent = e.length; sent < long_bytes[t];) {
        const uint32_t n = long_bytes[t] - sent < DELTA_MAX ? long_bytes[t] - sent : DELTA_MAX;
        const SeqEntry rest = {0,
                               MIDI_SYSEX_END,
                               static_cast<uint8_t>(n >> 8),
                               static_cast<uint8_t>(n),
                               t,
                               e.data + sent};
        if (!put_entry(rest)) return;
        sent += n;
    }
}

// Takes the track's next event into seq_event; the end-of-track event is queued at once, right behind
// the track's last event, and ends the track (false).
bool advance_track(uint16_t t) {
    if (read_next(t) != 1) return true;
    queue_next(t);
    return false;
}

// Puts the track back among the waiting ones, due its next event's delta after the pass's time.
void wait_next(uint16_t t) {
    wait_at(seq_now + seq_event[t].delta, t);
}

// Starts a pass: song time moves on to the earliest waiting event. Returns the step.
uint32_t begin_pass() {
    seq_active = waiting.empty() ? 0 : 1;
    const uint32_t step = seq_next;
    seq_next = PASS_START;
    seq_now += step;
    return step;
}

// Ends a pass: the step to the next one.
void end_pass() {
    if (!waiting.empty()) seq_next = static_cast<uint32_t>(next_due() - seq_now);
}

// Range play's choice for the events of a pass: the chosen track (0 = all), whether the pass lies
// before the start position, and the pause of the burst sent ahead of it.
struct RangePass {
    uint16_t f;
    bool before;
    uint16_t q;
};

// Queues (or in range play drops) track t's due event.
void serve(uint16_t t, const RangePass* range) {
    const Event& e = seq_event[t];
    if (!range) {
        queue_next(t);
    } else if (midibyte_kind(e.status) == MIDI_NOTE_ON) {
        if (!range->before && (range->f == 0 || range->f == t)) queue_next(t);
    } else {
        if (range->before) {
            seq_chase += e.status == MIDI_SYSEX ? CHASE_SYSEX : 1;
            if (seq_chase > CHASE_LIMIT) {
                seq_pending += range->q;
                seq_chase = 0;
            }
        }
        queue_next(t);
    }
}

// Serves every track due at the pass's time, in track order, each with all its events due then in
// file order.
void serve_due(const RangePass* range) {
    // The tracks served go on to later times, never to this one.
    take_due(seq_now);
    for (const uint16_t t : serving) {
        bool more;
        do {
            serve(t, range);
            more = advance_track(t);
        } while (more && seq_event[t].delta == 0);
        if (more) wait_next(t);
    }
    end_pass();
}

// Follows GRPH (held: the tempo plays the GRPH offset); called right after the keys' look at the
// terminal (or the wait that found nothing there), whose state it reads.
void take_grph() {
    uint16_t grph = key_grph_seen() ? 1 : 0;
    if (grph == seq_grph) return;
    seq_grph = grph;
    if (grph) {
        seq_saved_offset = clk_offset();
        clk_set_offset(GRPH_OFFSET);
    } else {
        clk_set_offset(seq_saved_offset);
    }
    if (seq_screen_shown()) pscr_show_offset();
}

bool playing = false;
bool played_out = false; // the queue ran empty without a stop
ScrExitHook hook_before_play = nullptr;

// The clock's reset leaves the player's own state to the player: the GRPH offset and the play
// screen's live values go back with it.
void reset_with_clock() {
    seq_saved_offset = 0;
    pscr_reset();
}

// Stops the clock and releases every note: the end of every play, and what runs when SIGTERM or SIGHUP
// ends the program in the middle of one. A play that ran to its end leaves its last notes to sound at
// their time, with Stop and the notes off behind them; one stopped in the middle takes back what the
// wire holds scheduled, so that nothing sounds after the notes off.
void stop_play() {
    if (!playing) return;
    playing = false;
    if (!played_out) midi_wire_cancel();
    played_out = false;
    clk_stop();
    seq_notes_off();
    clk_timer(0);
    clk_set_client(nullptr);
    reset_with_clock();
    midi_flush(); // a capture file shows the whole play now, not at the next play or the exit
    scr_exit_hook(hook_before_play);
}

// SIGTERM or SIGHUP in the middle of a play ends the program right after this: release the notes, then
// end as outside a play (the hook the play stood in for), or reset the interface as a normal exit does
// (which also closes a capture file whole).
void end_by_signal() {
    stop_play();
    if (hook_before_play)
        hook_before_play();
    else
        midi_open(0, midi_if_type());
}

void start_play() {
    playing = true;
    hook_before_play = scr_exit_hook(end_by_signal);
    clk_set_client(&seq_clock_client);
    clk_timer(1);
    reset_with_clock();
}

// What the wire failed to do during the play (a capture file that stopped, events an ALSA sink lost)
// is said once, on row 2, until a key is pressed; the row is put back after.
void report_wire_failure() {
    const char* why = midi_wire_failure();
    if (!*why) return;
    pscr_notice(); // what the sender found while it caught up with the last bytes (a device stopped)
    key_flush();   // keys typed during the play do not take the line away unread
    msg_row(2, why);
}

// Plays out what the passes queue.
void drain_queue() {
    while (seq_queue_busy() && !seq_stop) {
        pscr_refresh();
        show_pass();
        show_follow();
        seq_poll_keys();
        if (!seq_stop) wait_for_interrupt();
    }
}

// The help over the play screen, while it is shown.
HelpOpen play_help;
bool play_help_shown;

void close_play_help() {
    if (!play_help_shown) return;
    help_close(&play_help);
    play_help_shown = false;
    seq_set_screen(true);
}

// Plays out what the passes queue, then stops with every note released.
void finish_play() {
    drain_queue();
    played_out = !seq_stop;
    close_play_help(); // the play screen the play leaves behind shows again
    show_follow(); // where the play ended
    pscr_refresh(); // what the last tick sent stays on the screen the play leaves behind
    stop_play();
    report_wire_failure();
}

// The whole song from its start until it ends or a stop, with the play screen or without it.
void play_song(bool screen) {
    play_from = 0;
    start_play();
    if (screen) pscr_draw();
    seq_prepare();
    seq_set_screen(screen);
    clk_set_division(song.division);
    clk_set_tempo(120);
    seq_reset_ctrl();
    seq_fill();
    pscr_refresh();
    start_clock_once();
    while (seq_active && !seq_stop) {
        seq_poll_keys();
        seq_fill();
    }
}

} // namespace

void seq_prepare() {
    seq_pending = 0;
    seq_elapsed = 0;
    clk_rewind();
    seq_next = 0;
    seq_set_screen(false);
    seq_stop = 0;
    seq_active = 1;
    seq_chase = 0;
    queued_ticks = 0;
    range_time = {0, 0, false};
    seq_now = 0;
    waiting_clear();
    seq_event.assign(std::size_t{song.ntrks} + 1, Event{});
    long_bytes.assign(std::size_t{song.ntrks} + 1, 0);
    for (uint32_t t = 1; t <= song.ntrks; ++t) {
        const uint16_t track = static_cast<uint16_t>(t);
        if (!has_block(track)) continue;
        trk_rewind(track);
        if (read_next(track) != 1) wait_next(track);
    }
    clk_reset();
    reset_with_clock();
}

void seq_enqueue(uint16_t track, const Event* ev) {
    // A gap wider than a 16-bit delta goes ahead as empty entries of 65535 ticks each.
    while (seq_pending > DELTA_MAX) {
        if (!put_entry({static_cast<uint16_t>(DELTA_MAX), SEQ_GAP, 0, 0, track, nullptr})) return;
        seq_pending -= DELTA_MAX;
    }
    SeqEntry e = {static_cast<uint16_t>(seq_pending), ev->status, ev->data1, ev->data2, track, ev->data};
    seq_pending = 0;
    if (looping) loop_note(ev, seq_elapsed < loop_start);
    put_entry(e);
}

void seq_fill() {
    seq_pending += begin_pass();
    serve_due(nullptr);
}

void seq_fill_range(uint16_t f, uint32_t start, uint32_t end) {
    RangePass range = {f, true, static_cast<uint16_t>(song.division / 6)};
    const uint32_t reached = seq_elapsed;
    const uint32_t step = begin_pass();
    seq_elapsed += step;
    if (seq_elapsed >= start) {
        if (seq_elapsed > end) {
            seq_active = 0;
            return;
        }
        // The first events from the start on wait only the time from the start position, not the
        // whole rest since the last event before it: a measure after a long rest plays at once.
        if (!range_time.reached) range_time = {start, queued_ticks + seq_pending, true};
        seq_pending += reached < start ? seq_elapsed - start : step;
        range.before = false;
    }
    serve_due(&range);
}

void seq_reset_ctrl() {
    intr_disable();
    for (uint8_t n = 0; n < 16; ++n)
        midi_send(MIDI_CONTROL + n, CC_RESET_ALL, 0x00);
    intr_enable();
}

void seq_notes_off() {
    intr_disable();
    for (uint8_t n = 0; n < 16; ++n) {
        midi_send(MIDI_CONTROL + n, CC_HOLD, 0x00);
        midi_send(MIDI_CONTROL + n, CC_ALL_NOTES_OFF, 0x00);
    }
    intr_enable();
}

void seq_poll_keys() {
    const bool quiet = terminal_quiet;
    terminal_quiet = false;
    if (watch) {
        if (watch->show) watch->show();
        if (watch->stop && watch->stop()) seq_stop = 1;
        return;
    }
    if ((quiet ? key_peek_taken() : key_peek()) == 0) {
        if (!taking) take_grph(); // a take keeps the song's tempo, which its times are read by
        return;
    }
    uint16_t key = key_get();
    if (taking) {
        take_key(key);
        return;
    }
    if (play_help_shown) {
        if (!help_key(&play_help, key)) close_play_help();
        return;
    }
    if (seq_screen_shown() && key == KEY_HELP) {
        // The song plays on under the help; the play screen is drawn again from its display ring
        // once the help is closed.
        help_open(&play_help, HELP_PLAY);
        play_help_shown = true;
        seq_set_screen(false);
    } else if (!seq_screen_shown() || key == KEY_ESC || key == KEY_SPACE)
        seq_stop = 1;
    else if (key == KEY_UP || key == KEY_DOWN || key == KEY_LEFT || key == KEY_RIGHT)
        pscr_cursor_key(key);
    else if (key != KEY_HOME && key != KEY_END) // no meaning on the play screen: dropped
        pscr_value_key(key);
}

void seq_play_all() {
    if (song.ntrks == 0) return;
    play_song(true);
    finish_play();
}

int16_t seq_play_unseen(const SeqWatch* w) {
    if (song.ntrks == 0) return 1;
    static constexpr SeqWatch none = {nullptr, nullptr};
    watch = w ? w : &none;
    play_song(false);
    drain_queue();
    stop_play();
    watch = nullptr;
    return seq_stop ? 0 : 1;
}

void seq_play_range(uint16_t track, uint32_t start, uint32_t end, SeqFollow follower) {
    play_from = start;
    start_play();
    seq_prepare();
    range_time.start = start;
    follow = follower;
    clk_set_division(song.division);
    clk_set_tempo(120);
    seq_reset_ctrl();
    seq_fill_range(track, start, end);
    pscr_refresh();
    show_follow();
    start_clock_once();
    while (seq_active && !seq_stop) {
        seq_poll_keys();
        seq_fill_range(track, start, end);
    }
    finish_play();
    follow = nullptr;
}

uint32_t seq_position() {
    const uint32_t ticks = clk_tick_count();
    if (seq_screen_shown()) return ticks;
    if (!range_time.reached || ticks < range_time.at_clock) return range_time.start;
    return range_time.start + (ticks - range_time.at_clock);
}

namespace {

// Loop play's window and passes: the pass whose first tick has sounded shows; each later pass begins
// when the ticks queued before its wrap have gone out.
constexpr uint16_t MARKS = 16;
struct PassMark {
    uint32_t tick; // queued ticks at the wrap
    uint32_t pass;
};
PassMark marks[MARKS];
uint16_t marks_rd;
uint16_t marks_wr;
WinRec loop_win;
uint32_t shown_pass;
uint32_t last_pass; // passes to play, 0 for no limit
uint32_t queued_pass;
uint16_t loop_track;
uint32_t loop_end;
bool chasing;                    // the events ahead of the start are still being sent
constexpr uint16_t PASS_DX = 30; // the pass number's column in the window
constexpr uint16_t PASS_W = 5;

void show_pass() {
    if (!looping) return;
    uint32_t pass = shown_pass;
    while (marks_rd != marks_wr && clk_tick_count() >= marks[marks_rd].tick) {
        pass = marks[marks_rd].pass;
        marks_rd = static_cast<uint16_t>((marks_rd + 1) % MARKS);
    }
    if (pass == shown_pass || !loop_win.saved) return;
    shown_pass = pass;
    scr_attr(ATTR_GREEN);
    scr_ludec(loop_win.left + PASS_DX, loop_win.top + 1, pass, PASS_W);
    scr_refresh();
}

void put_wrap_event(uint16_t track, const Event* ev) {
    seq_enqueue(track, ev);
}

// Every track at its first event at or after from, as a range pass reaches it, nothing queued.
void seek_start(uint32_t from) {
    waiting_clear();
    seq_now = from;
    for (uint32_t t = 1; t <= song.ntrks; ++t) {
        const uint16_t track = static_cast<uint16_t>(t);
        if (!has_block(track)) continue;
        trk_rewind(track);
        uint64_t at = 0;
        while (read_next(track) != 1) {
            at += seq_event[track].delta;
            if (at < from) continue;
            wait_at(at, track);
            break;
        }
    }
    seq_next = PASS_START;
    end_pass();
    seq_elapsed = from;
    seq_active = 1;
}

bool tracks_left() {
    return !waiting.empty();
}

// The end of a pass: its notes end on the tick after the range's end, and the next pass begins there.
void wrap(uint32_t reached) {
    seq_pending += loop_end + 1 - (reached > loop_start ? reached : loop_start);
    const bool again = last_pass == 0 || queued_pass < last_pass;
    loop_wrap(false, put_wrap_event); // the pass's notes end
    if (!again) {
        seq_active = 0;
        return;
    }
    // The timing clock runs on; followers are told the song is back at the start, where they can.
    const uint64_t quarters4 = uint64_t{loop_start} * 4;
    if (song.division != 0 && quarters4 % song.division == 0) {
        const uint64_t sixteenths = quarters4 / song.division;
        Event spp{};
        spp.status = MIDI_SONG_POSITION;
        spp.data1 = static_cast<uint8_t>(sixteenths & 0x7F);
        spp.data2 = static_cast<uint8_t>(sixteenths >> 7 & 0x7F);
        put_wrap_event(1, &spp);
    }
    loop_wrap(true, put_wrap_event); // the state at the start
    ++queued_pass;
    marks[marks_wr] = {queued_ticks + static_cast<uint32_t>(seq_pending), queued_pass};
    if ((marks_wr + 1) % MARKS != marks_rd) marks_wr = static_cast<uint16_t>((marks_wr + 1) % MARKS);
    seek_start(loop_start);
}

// Pass 1 begins as every later pass does, right after what was sent ahead of the start.
void begin_first_pass() {
    loop_wrap(true, put_wrap_event);
    seek_start(loop_start);
}

// One pass of loop play: while chasing, a pass of range play that ends before the start (sending what
// lies ahead of it); then a pass of range play, or the wrap when the song time passes the range's end
// or no track has an event left before it.
void fill_loop() {
    if (chasing) {
        if (tracks_left()) {
            seq_fill_range(loop_track, loop_start, loop_start - 1);
            if (seq_active) return;
        }
        chasing = false;
        begin_first_pass();
        return;
    }
    const uint32_t reached = seq_elapsed;
    if (tracks_left()) {
        seq_fill_range(loop_track, loop_start, loop_end);
        if (seq_active) return;
    }
    wrap(reached);
}

} // namespace

void seq_play_loop(uint16_t track, uint32_t start, uint32_t end, uint32_t passes) {
    msg_open(&loop_win,
             track != 0 ? "Now looping this track! pass     1" : "Now looping all track!  pass     1");
    scr_refresh();
    play_from = start;
    start_play();
    seq_prepare();
    clk_set_division(song.division);
    clk_set_tempo(120);
    seq_reset_ctrl();
    loop_reset();
    looping = true;
    loop_track = track;
    loop_start = start;
    loop_end = end;
    last_pass = passes;
    queued_pass = 1;
    shown_pass = 1;
    marks_rd = marks_wr = 0;
    chasing = start > 0;
    if (!chasing) begin_first_pass();
    fill_loop();
    start_clock_once();
    while (seq_active && !seq_stop) {
        seq_poll_keys();
        show_pass();
        fill_loop();
    }
    finish_play();
    looping = false;
    win_close(loop_win);
}

namespace {

// The tempo of the count-in, queued right before the mark.
uint8_t countin_tempo[3];

// Queues the count-in: the tempo in force at the start, the mark of the take's song time, and one
// measure of rest before the start's events.
void queue_countin(uint32_t start) {
    const uint32_t us = take_start_us();
    countin_tempo[0] = static_cast<uint8_t>(us >> 16);
    countin_tempo[1] = static_cast<uint8_t>(us >> 8);
    countin_tempo[2] = static_cast<uint8_t>(us);
    Event tempo{};
    tempo.status = META_TEMPO;
    el_set_long(&tempo, 3, countin_tempo);
    seq_enqueue(1, &tempo);
    Event mark{};
    mark.status = SEQ_MARK;
    seq_enqueue(1, &mark);
    seq_pending += take_countin();
    range_time = {start, queued_ticks + seq_pending, true};
}

} // namespace

uint64_t seq_play_take(uint32_t start, SeqFollow follower, int input_fd) {
    take_begin(start);
    play_from = start;
    start_play();
    clk_set_client(&seq_take_clock_client);
    seq_prepare();
    range_time.start = start;
    follow = follower;
    taking = true;
    take_end_ns = 0;
    take_input_fd = input_fd;
    clk_set_division(song.division);
    clk_set_tempo(120);
    seq_reset_ctrl();
    // What lies ahead of the start goes out first, as range play sends it.
    while (start > 0 && tracks_left() && !seq_stop) {
        seq_fill_range(0, start, start - 1);
        if (!seq_active) break;
    }
    if (!seq_stop) {
        seek_start(start);
        queue_countin(start);
        show_follow();
        start_clock_once();
    }
    while (!seq_stop) {
        seq_poll_keys();
        if (tracks_left()) {
            seq_fill_range(0, start, SEQ_ENDED);
            continue;
        }
        // The song has ended: the take goes on, with the click, until ESC.
        show_follow();
        if (!seq_stop) wait_for_interrupt();
    }
    if (take_end_ns == 0) take_end_ns = clk_now_ns();
    finish_play();
    follow = nullptr;
    taking = false;
    take_input_fd = -1;
    return take_end_ns;
}

SeqGrph seq_grph_state() {
    return {seq_grph, seq_saved_offset};
}

void seq_set_grph_state(SeqGrph g) {
    seq_grph = g.grph;
    seq_saved_offset = g.saved_offset;
}

uint16_t seq_tracks_left() {
    return seq_active;
}
