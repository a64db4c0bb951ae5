#include "eventedit/range.h"

#include <algorithm>
#include <memory>
#include <new>

#include "store/editlist.h"
#include "store/measure.h"

namespace {

constexpr uint8_t DRUM_CHANNEL = 9; // channel 10 in the low nibble

uint8_t kind_of(uint8_t status) {
    return status >= 0x80 && status < 0xF0 ? midibyte_kind(status) : 0;
}

bool is_note_on(uint8_t status) {
    return kind_of(status) == MIDI_NOTE_ON;
}

bool transposable(uint8_t status, bool drums) {
    const uint8_t k = kind_of(status);
    if (k != 0x80 && k != 0x90 && k != 0xA0) return false;
    return drums || (status & 0x0F) != DRUM_CHANNEL;
}

int32_t clamp(int32_t v, int32_t lo, int32_t hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

void note_change(RngResult* r, uint32_t c) {
    if (r->changed++ == 0) r->first = c;
}

// Applies change to every event of first..last; an event it changed (true) is stored back.
template <typename Change> RngResult for_each_in(uint32_t first, uint32_t last, Change change) {
    RngResult r{};
    for (uint32_t c = first; c != 0; c = el_next(c)) {
        Event ev{};
        el_unpack(c, &ev);
        if (change(&ev, &r)) {
            el_pack(c, &ev);
            note_change(&r, c);
        }
        if (c == last) break;
    }
    return r;
}

// The grid line nearest time t: lines run every grid ticks from the start of t's measure, and the
// next measure's start is one too. Halfway between two lines the later one is taken.
uint32_t nearest_line(uint32_t t, uint32_t grid) {
    uint32_t ms = 0;
    uint32_t next = 0;
    meas_bounds(t, &ms, &next);
    const uint32_t a = ms + (t - ms) / grid * grid;
    const uint64_t b64 = static_cast<uint64_t>(a) + grid;
    const uint32_t b = b64 > next ? next : static_cast<uint32_t>(b64);
    return static_cast<uint64_t>(t - a) * 2 < static_cast<uint64_t>(b - a) ? a : b;
}

// Time t moved toward target by strength percent; a half tick rounds toward the target.
uint32_t toward(uint32_t t, uint32_t target, uint16_t strength) {
    const uint64_t d = target > t ? target - t : t - target;
    const uint32_t move = static_cast<uint32_t>((d * strength + 50) / 100);
    return target > t ? t + move : t - move;
}

// Bounds a quantized note stays within: the start of the range's first measure and the end of
// track.
struct Bounds {
    uint32_t floor;
    uint32_t ceiling;
};

// The quantized start and gate of a note at t with gate.
void quantized(uint32_t t, uint32_t gate, const RngQuantize& q, const Bounds& b, uint32_t* start,
               uint32_t* new_gate) {
    const uint32_t line = nearest_line(t, q.grid);
    *start = std::clamp(toward(t, line, q.strength), b.floor, std::max(b.floor, b.ceiling));
    *new_gate = gate;
    if (!q.ends || gate == 0) return;
    const uint32_t end = t + gate;
    uint32_t end_line = nearest_line(end, q.grid);
    if (end_line <= line) end_line = line + q.grid; // a note keeps at least one grid step
    uint32_t e = toward(end, end_line, q.strength);
    e = std::min(e, std::max(b.ceiling, end));
    *new_gate = e > *start ? e - *start : 1;
}

uint32_t delta_of(uint32_t c) {
    Event ev{};
    el_unpack(c, &ev);
    return ev.delta;
}

// The time of the end of track: the end-of-track event from cell c on, else the last cell.
uint32_t end_of_track(uint32_t c, uint32_t t) {
    for (;;) {
        Event ev{};
        el_unpack(c, &ev);
        if (ev.status == META_EOT || ev.next == 0) return t;
        c = ev.next;
        t += delta_of(c);
    }
}

Bounds bounds_of(uint32_t first, uint32_t t_first) {
    uint32_t ms = 0;
    uint32_t next = 0;
    meas_bounds(t_first, &ms, &next);
    return {ms, end_of_track(first, t_first)};
}

// A cell of the span (kept in list order until sorted) with its time, and whether it belongs to the
// range.
struct Item {
    uint32_t cell;
    uint32_t time;
    bool in_range;
    bool moved; // the quantize set its time or gate
};

void set_links(uint32_t c, uint32_t prev, uint32_t next, uint32_t delta) {
    Event ev{};
    el_unpack(c, &ev);
    ev.prev = prev;
    ev.next = next;
    ev.delta = delta;
    el_pack(c, &ev);
}

} // namespace

RngResult rng_transpose(uint32_t first, uint32_t last, int16_t semis, bool drums) {
    return for_each_in(first, last, [&](Event* ev, RngResult* r) {
        if (semis == 0 || !transposable(ev->status, drums)) return false;
        const int32_t key = ev->data1 + semis;
        if (key < 0 || key > 127) {
            ++r->left;
            return false;
        }
        ev->data1 = static_cast<uint8_t>(key);
        return true;
    });
}

uint8_t rng_scaled_velocity(uint8_t v, uint16_t percent) {
    return static_cast<uint8_t>(clamp(v * percent / 100, 1, 127));
}

RngResult rng_velocity(uint32_t first, uint32_t last, uint8_t mode, int16_t value) {
    return for_each_in(first, last, [&](Event* ev, RngResult*) {
        if (!is_note_on(ev->status)) return false;
        int32_t v = ev->data2;
        if (mode == RNG_VEL_SET) v = value;
        if (mode == RNG_VEL_SCALE) v = rng_scaled_velocity(ev->data2, static_cast<uint16_t>(value));
        if (mode == RNG_VEL_ADD) v += value;
        v = clamp(v, 1, 127);
        if (v == ev->data2) return false;
        ev->data2 = static_cast<uint8_t>(v);
        return true;
    });
}

uint32_t rng_grid(uint16_t division, uint16_t den, bool triplet) {
    const uint32_t whole = 4u * division;
    const uint32_t num = triplet ? whole * 2 : whole;
    const uint32_t div = triplet ? den * 3u : den;
    const uint32_t g = (num + div / 2) / div;
    return g == 0 ? 1 : g;
}

void rng_quantize_span(uint32_t first, uint32_t last, const RngQuantize& q, uint32_t* span_first,
                       uint32_t* count) {
    const uint32_t t_first = el_time_of(first);
    const Bounds b = bounds_of(first, t_first);
    uint32_t lo = t_first;
    uint32_t hi = t_first;
    uint32_t t = t_first;
    uint32_t n = 0;
    uint32_t c = first;
    for (;; c = el_next(c)) {
        Event ev{};
        el_unpack(c, &ev);
        if (c != first) t += ev.delta;
        ++n;
        hi = std::max(hi, t);
        if (is_note_on(ev.status)) {
            uint32_t s = 0;
            uint32_t g = 0;
            quantized(t, ev.gate, q, b, &s, &g);
            lo = std::min(lo, s);
            hi = std::max(hi, s);
        }
        if (c == last || ev.next == 0) break;
    }
    // Back over the events a note moves before, forward over those it moves past; never the end of
    // track, which stays last.
    uint32_t a = first;
    for (uint32_t ta = t_first; el_prev(a) != el_head && el_prev(a) != 0;) {
        const uint32_t tp = ta - delta_of(a);
        if (tp <= lo) break;
        a = el_prev(a);
        ta = tp;
        ++n;
    }
    for (uint32_t z = el_next(c); z != 0; z = el_next(z)) {
        Event ev{};
        el_unpack(z, &ev);
        t += ev.delta;
        if (ev.status == META_EOT || t >= hi) break;
        ++n;
    }
    *span_first = a;
    *count = n;
}

RngResult rng_quantize(uint32_t first, uint32_t last, const RngQuantize& q, uint32_t* span_first,
                       uint32_t* range_first, uint32_t* range_last) {
    RngResult r{};
    uint32_t n = 0;
    rng_quantize_span(first, last, q, span_first, &n);
    *range_first = first;
    *range_last = last;
    std::unique_ptr<Item[]> items(new (std::nothrow) Item[n]);
    if (!items) return r;
    const uint32_t t_first = el_time_of(first);
    const Bounds b = bounds_of(first, t_first);
    const uint32_t before = el_prev(*span_first);
    uint32_t t = el_time_of(*span_first);
    const uint32_t t_before = t - delta_of(*span_first);
    bool in_range = false;
    uint32_t c = *span_first;
    for (uint32_t i = 0; i < n; ++i, c = el_next(c)) {
        Event ev{};
        el_unpack(c, &ev);
        if (i != 0) t += ev.delta;
        if (c == first) in_range = true;
        items[i] = {c, t, in_range, false};
        if (in_range && is_note_on(ev.status)) {
            uint32_t s = 0;
            uint32_t g = 0;
            quantized(t, ev.gate, q, b, &s, &g);
            if (s != t || g != ev.gate) {
                ++r.changed;
                items[i].time = s;
                items[i].moved = true;
                ev.gate = g;
                el_pack(c, &ev);
            }
        }
        if (c == last) in_range = false;
        if (i + 1 == n) break;
    }
    const uint32_t after = el_next(c);
    const uint32_t t_after = after != 0 ? t + delta_of(after) : 0;
    if (r.changed == 0) return r;
    std::stable_sort(items.get(), items.get() + n,
                     [](const Item& x, const Item& y) { return x.time < y.time; });
    uint32_t prev_time = t_before;
    for (uint32_t i = 0; i < n; ++i) {
        set_links(items[i].cell, i == 0 ? before : items[i - 1].cell, i + 1 == n ? after : items[i + 1].cell,
                  items[i].time - prev_time);
        prev_time = items[i].time;
    }
    Event ev{};
    el_unpack(before, &ev);
    ev.next = items[0].cell;
    el_pack(before, &ev);
    if (after != 0) set_links(after, items[n - 1].cell, el_next(after), t_after - prev_time);
    *span_first = items[0].cell;
    bool first_seen = false;
    for (uint32_t i = 0; i < n; ++i) {
        if (!items[i].in_range) continue;
        if (!first_seen) *range_first = items[i].cell;
        first_seen = true;
        *range_last = items[i].cell;
    }
    for (uint32_t i = 0; i < n && r.first == 0; ++i)
        if (items[i].moved) r.first = items[i].cell;
    return r;
}
