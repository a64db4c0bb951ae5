#include "player/take.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include "midi/clock.h"
#include "midi/midi.h"
#include "player/tempo.h"
#include "store/event.h"
#include "store/measure.h"
#include "store/song.h"

namespace {

// A message as it came in.
struct Arrival {
    uint64_t at_ns;
    uint8_t status, data1, data2;
    uint32_t sysex;
    uint16_t length;
};

std::vector<Arrival> arrivals;
std::vector<uint8_t> arrival_bytes;
std::vector<TakeEvent> events;
std::vector<uint8_t> event_bytes;
uint32_t dropped = 0;
uint32_t end_tick = 0;

// The take's start and its count-in: one measure of countin ticks, beats of beat_ticks, at start_us.
uint32_t start = 0;
uint32_t countin = 0;
uint32_t beat_ticks = 1;
uint32_t start_us = TEMPO_DEFAULT_US;
uint32_t click_length = 1; // ticks from a click to its note-off

// Set by the interrupt side at the mark, read by the foreground after the take.
std::atomic<bool> marked{false};
std::atomic<uint32_t> mark_clock{0};
std::atomic<uint64_t> mark_ns{0};

// The click: on or off (a key), and its pending note-off (interrupt side).
std::atomic<bool> clicking{true};
bool click_sounding = false;
uint32_t click_off_at = 0; // ticks after the mark

constexpr uint32_t QUARTERS_PER_MEASURE = 4; // a count-in without a time signature to go by

// The song tick of the note a message of song time `heard` (timer base, latency taken off) belongs to.
uint32_t tick_of_heard(uint64_t heard) {
    const uint64_t at_start = mark_ns.load() + tmap_ns_of(countin, start_us, song.division);
    if (heard >= at_start) return tmap_tick_at(tmap_ns_at(start, song.division) + (heard - at_start), song.division);
    const uint64_t back = tmap_ticks_of(at_start - heard, start_us, song.division);
    return back < start ? static_cast<uint32_t>(start - back) : 0;
}

uint64_t heard_of(uint64_t at_ns) {
    const uint64_t latency = midi_wire_latency_ns();
    return at_ns > latency ? at_ns - latency : 0;
}

bool is_note_off(const Arrival& a) {
    return midibyte_kind(a.status) == MIDI_NOTE_OFF || (midibyte_kind(a.status) == MIDI_NOTE_ON && a.data2 == 0);
}

// Data bytes of a channel message of status s: 1 for program change and channel pressure, else 2.
bool has_two_data(uint8_t s) {
    return (s & 0xE0) != 0xC0;
}

} // namespace

void take_begin(uint32_t from) {
    arrivals.clear();
    arrival_bytes.clear();
    events.clear();
    event_bytes.clear();
    dropped = 0;
    end_tick = from;
    start = from;
    tmap_build();
    start_us = tmap_us_at(from);
    MeasEntry m{};
    meas_entry(from, &m);
    const uint32_t quarter = song.division ? song.division : 1;
    countin = m.tpm != 0 && m.num != 0 ? m.tpm : QUARTERS_PER_MEASURE * quarter;
    beat_ticks = m.tpm != 0 && m.num != 0 ? std::max<uint32_t>(1, m.tpm / m.num) : quarter;
    click_length = std::max<uint32_t>(1, std::min<uint32_t>(beat_ticks / 2, quarter / 8));
    marked.store(false);
    clicking.store(true);
    click_sounding = false;
}

uint32_t take_countin() {
    return countin;
}

uint32_t take_start_us() {
    return start_us;
}

void take_mark() {
    mark_clock.store(clk_tick_count());
    mark_ns.store(clk_tick_due_ns());
    marked.store(true);
}

void take_click() {
    if (!marked.load(std::memory_order_acquire)) return;
    const uint32_t k = clk_tick_count() - mark_clock.load(std::memory_order_relaxed);
    if (click_sounding && k >= click_off_at) {
        midi_send(TAKE_CLICK_STATUS, TAKE_CLICK_KEY, 0);
        click_sounding = false;
    }
    if (!clicking.load(std::memory_order_relaxed)) return;
    bool beat;
    bool accent;
    if (k < countin) {
        beat = k % beat_ticks == 0;
        accent = k == 0;
    } else {
        MeasPos p{};
        meas_pos(start + (k - countin), &p);
        beat = p.tick == 0;
        accent = beat && p.beat == 1;
    }
    if (!beat) return;
    midi_send(TAKE_CLICK_STATUS, TAKE_CLICK_KEY, accent ? TAKE_CLICK_ACCENT : TAKE_CLICK_BEAT);
    click_sounding = true;
    click_off_at = k + click_length;
}

uint32_t take_quiet_ticks() {
    if (!marked.load(std::memory_order_acquire)) return CLK_NEVER;
    return clicking.load(std::memory_order_relaxed) || click_sounding ? 1 : CLK_NEVER;
}

void take_toggle_click() {
    clicking.store(!clicking.load());
}

bool take_click_on() {
    return clicking.load();
}

void take_put(uint64_t at_ns, uint8_t status, uint8_t data1, uint8_t data2, const uint8_t* sysex, size_t length) {
    if (arrivals.size() >= TAKE_MAX_MESSAGES || (status == MIDI_SYSEX && length >= UINT16_MAX)) {
        ++dropped;
        return;
    }
    Arrival a{at_ns, status, data1, data2, 0, 0};
    if (status == MIDI_SYSEX) {
        a.sysex = static_cast<uint32_t>(arrival_bytes.size());
        a.length = static_cast<uint16_t>(length);
        if (length) arrival_bytes.insert(arrival_bytes.end(), sysex, sysex + length);
    }
    arrivals.push_back(a);
}

size_t take_finish(uint64_t at_ns, uint8_t channel) {
    events.clear();
    event_bytes.clear();
    if (!marked.load()) return 0;
    const uint64_t from = mark_ns.load();
    const uint64_t until = heard_of(at_ns);
    end_tick = tick_of_heard(until);
    std::stable_sort(arrivals.begin(), arrivals.end(),
                     [](const Arrival& a, const Arrival& b) { return a.at_ns < b.at_ns; });
    // The note sounding on each input channel and key: the index of its note-on among the events.
    constexpr size_t NONE = SIZE_MAX;
    std::vector<size_t> held(16 * 128, NONE);
    auto close = [&](size_t i, uint32_t tick) {
        events[i].gate = std::max<uint32_t>(1, tick - events[i].tick); // a note always has its note-off
    };
    for (const Arrival& a : arrivals) {
        const uint64_t heard = heard_of(a.at_ns);
        if (heard < from || heard > until) continue; // before the count-in, or after the end
        const uint32_t tick = tick_of_heard(heard);
        if (a.status == MIDI_SYSEX) {
            TakeEvent e{tick, MIDI_SYSEX, 0, 0, 0, static_cast<uint32_t>(event_bytes.size()),
                        static_cast<uint16_t>(a.length + 1)};
            event_bytes.insert(event_bytes.end(), arrival_bytes.begin() + a.sysex,
                               arrival_bytes.begin() + a.sysex + a.length);
            event_bytes.push_back(MIDI_SYSEX_END);
            events.push_back(e);
            continue;
        }
        if (a.status < 0x80 || a.status >= 0xF0) continue;
        const size_t key = (a.status & 0x0F) * 128u + (a.data1 & 0x7F);
        if (is_note_off(a)) {
            if (held[key] != NONE) close(held[key], tick);
            held[key] = NONE; // a note-off of a key held from before the take has nothing to end
            continue;
        }
        const uint8_t s = static_cast<uint8_t>(midibyte_kind(a.status) | (channel & 0x0F));
        if (midibyte_kind(a.status) == MIDI_NOTE_ON && held[key] != NONE) close(held[key], tick); // struck again
        const uint8_t d2 = has_two_data(a.status) ? a.data2 : EV_NO_DATA;
        events.push_back({tick, s, a.data1, d2, 0, 0, 0});
        if (midibyte_kind(a.status) == MIDI_NOTE_ON) held[key] = events.size() - 1;
    }
    for (size_t i : held)
        if (i != NONE) close(i, end_tick);
    for (const TakeEvent& e : events)
        end_tick = std::max(end_tick, e.tick + e.gate);
    return events.size();
}

const TakeEvent* take_events() {
    return events.data();
}

const uint8_t* take_bytes() {
    return event_bytes.data();
}

uint32_t take_end_tick() {
    return end_tick;
}

uint32_t take_dropped() {
    return dropped;
}
