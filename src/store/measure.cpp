#include "store/measure.h"

#include <algorithm>
#include <cstring>

#include "store/editlist.h"
#include "store/song.h"
#include "store/trkio.h"

MeasEntry meas_map[MEAS_MAP_SIZE];

namespace {

constexpr uint32_t END_TICK = 0xFFFFFFFFu;
constexpr uint16_t END_MEAS = 0xFFFF;

bool is_terminator(const MeasEntry& e) {
    return e.tick == END_TICK && e.meas == END_MEAS;
}

// Ticks per measure; 0 when the signature cannot be converted (den 0). Taken in 32 bits: at
// division 1920 a 9/8 measure is 8640 ticks, where a 16-bit product would wrap and give 448.
uint32_t ticks_per_measure(uint16_t num, uint16_t den) {
    return den ? song.division * num * 4u / den : 0;
}

// 2 to the power of a denominator exponent in 16 bits: 0 from exponent 16 on.
uint16_t beat_value(uint8_t exponent) {
    return exponent < 16 ? static_cast<uint16_t>(1u << exponent) : 0;
}

// The first time after `time` that is a beat line, a measure line or the start of a segment.
uint32_t next_line(uint32_t time) {
    int i = 0;
    while (i < MEAS_MAP_SIZE && !is_terminator(meas_map[i]) && meas_map[i].tick <= time)
        ++i;
    const MeasEntry& e = meas_map[i > 0 ? i - 1 : 0];
    uint64_t next = i < MEAS_MAP_SIZE ? meas_map[i].tick : END_TICK; // the next segment, or the end
    uint32_t rem = time - e.tick;
    if (e.tpm) {
        rem %= e.tpm;
        next = std::min<uint64_t>(next, uint64_t{time} + (e.tpm - rem));
    }
    uint32_t beat_len = e.den ? song.division * 4u / e.den : 0;
    if (beat_len) next = std::min<uint64_t>(next, uint64_t{time} + (beat_len - rem % beat_len));
    return static_cast<uint32_t>(std::min<uint64_t>(next, END_TICK));
}

} // namespace

void meas_reset() {
    std::memset(meas_map, 0, sizeof meas_map);
}

// Track 1 without a block reads as its end at once: the map is entry 0 and the terminator.
void meas_build() {
    trk_rewind(1);
    meas_map[0] = MeasEntry{0, 4, 4, ticks_per_measure(4, 4), 1};
    uint32_t time = 0;
    uint32_t since = 0;
    uint16_t meas = 1;
    uint32_t tpm = meas_map[0].tpm;
    int i = 1;
    Event ev{};
    for (;;) {
        // Only the time signatures count: the channel messages between them are passed over at once.
        uint32_t skipped = trk_skip_channel(1, &ev);
        time += skipped;
        since += skipped;
        if (trk_get_event(1, &ev) != 0) break;
        time += ev.delta;
        since += ev.delta;
        // A time signature too short to hold numerator and denominator is passed over.
        if (ev.status != META_TIME_SIG || ev.length < 2) continue;
        uint16_t n = ev.data[0];
        uint16_t d = beat_value(ev.data[1]);
        if (n == meas_map[i - 1].num && d == meas_map[i - 1].den) continue;
        // A segment that cannot be converted (0 ticks per measure) counts as one endless measure.
        if (tpm) meas = static_cast<uint16_t>(meas + since / tpm);
        since = 0;
        meas_map[i] = MeasEntry{time, n, d, ticks_per_measure(n, d), meas};
        tpm = meas_map[i].tpm;
        if (i + 1 < MEAS_MAP_SIZE) ++i;
    }
    meas_map[i] = MeasEntry{END_TICK, 0, 0, 0, END_MEAS};
}

void meas_bounds(uint32_t time, uint32_t* start, uint32_t* next) {
    MeasEntry e{};
    meas_entry(time, &e);
    if (e.tpm == 0) {
        *start = e.tick;
        *next = END_TICK;
        return;
    }
    *start = e.tick + (time - e.tick) / e.tpm * e.tpm;
    const uint64_t n = uint64_t{*start} + e.tpm;
    *next = n > END_TICK ? END_TICK : static_cast<uint32_t>(n);
}

void meas_entry(uint32_t time, MeasEntry* out) {
    int i = 0;
    while (i < MEAS_MAP_SIZE && !is_terminator(meas_map[i]) && meas_map[i].tick <= time)
        ++i;
    *out = meas_map[i > 0 ? i - 1 : 0];
}

void meas_pos(uint32_t time, MeasPos* out) {
    MeasEntry e;
    meas_entry(time, &e);
    uint32_t rel = time - e.tick;
    // Zero ticks per measure or a zero beat length cannot divide: the segment is one endless
    // measure, the measure one endless beat.
    uint32_t meas = e.meas;
    uint32_t rem = rel;
    if (e.tpm) {
        meas += rel / e.tpm;
        rem = rel % e.tpm;
    }
    uint32_t beat_len = e.den ? song.division * 4u / e.den : 0;
    uint32_t beat = 1;
    uint32_t tick = rem;
    if (beat_len) {
        beat = rem / beat_len + 1;
        tick = rem - (beat - 1) * beat_len;
    }
    *out = MeasPos{static_cast<uint16_t>(meas), static_cast<uint16_t>(beat), static_cast<uint16_t>(tick)};
}

uint32_t meas_next_beat(uint32_t time) {
    MeasPos from;
    meas_pos(time, &from);
    // Inside a segment every next line moves the position; at a segment's start it may not (a
    // signature change on the measure line).
    for (int i = 0; i < MEAS_MAP_SIZE; ++i) {
        time = next_line(time);
        if (time == END_TICK) break;
        MeasPos at;
        meas_pos(time, &at);
        if (at.meas != from.meas || at.beat != from.beat) return time;
    }
    return END_TICK;
}

uint32_t meas_find_cell(uint16_t m) {
    int i = 0;
    while (i < MEAS_MAP_SIZE - 1 && !is_terminator(meas_map[i]) && meas_map[i].meas <= m)
        ++i;
    if (i > 0) --i;
    uint32_t cell = el_find_time(meas_map[i].tick);
    if (cell == 0) return 0;
    uint32_t t = el_time_of(cell);
    for (;;) {
        MeasPos pos;
        meas_pos(t, &pos);
        if (pos.meas >= m) return cell;
        cell = el_next(cell);
        if (cell == 0) return 0;
        t += el_delta(cell);
    }
}
