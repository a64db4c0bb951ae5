/*
 * Converts between ticks and nanoseconds across the song's tempo changes. tmap_build gathers the
 * changes and the song's end into state shared by the whole file, and the lookups read that state,
 * so it must run again after an edit that moves either. tmap_ns_at and tmap_tick_at walk the
 * sorted changes segment by segment and leave each stretch of one tempo to tmap_ns_of or
 * tmap_ticks_of.
 */
#include "player/tempo.h"

#include <algorithm>

#include "midi/clock.h"
#include "store/song.h"
#include "store/trkbuf.h"
#include "store/trkio.h"

namespace {

__extension__ typedef unsigned __int128 uint128;

std::vector<TempoChange> changes;
uint32_t song_end = 0;

// The length of a quarter note as the clock plays a tempo: num / den nanoseconds, held to 1..999 BPM.
struct Quarter {
    uint64_t num;
    uint64_t den;
};
constexpr uint64_t NS_PER_MINUTE = 60000000000ull;
constexpr uint32_t US_PER_MINUTE = 60000000;

// A fraction keeps the limits exact, as 60000000000 / 999 is no whole number. A us of 0 counts as
// the fastest tempo; 60060 is held to it as well (60060 * 999 = 59999940), while 60061 passes
// unchanged.
Quarter quarter_of(uint32_t us) {
    if (us == 0 || uint64_t{us} * CLK_TEMPO_MAX < US_PER_MINUTE) return {NS_PER_MINUTE, CLK_TEMPO_MAX};
    if (us > US_PER_MINUTE) return {NS_PER_MINUTE, CLK_TEMPO_MIN};
    return {uint64_t{us} * 1000, 1};
}

} // namespace

uint64_t tmap_ns_of(uint32_t ticks, uint32_t us, uint16_t division) {
    if (division == 0) return 0;
    const Quarter q = quarter_of(us);
    return static_cast<uint64_t>(static_cast<uint128>(ticks) * q.num / (uint128{q.den} * division));
}

uint64_t tmap_ticks_of(uint64_t ns, uint32_t us, uint16_t division) {
    if (division == 0) return 0;
    const Quarter q = quarter_of(us);
    const uint128 scaled = static_cast<uint128>(ns) * q.den * division;
    // Adds half the divisor to round to the nearest tick: at 500000 us and division 480, 520833 ns
    // gives 0 and 520834 gives 1.
    return static_cast<uint64_t>((scaled * 2 + q.num) / (uint128{q.num} * 2));
}

void tmap_build() {
    changes.clear();
    song_end = 0;
    for (uint32_t u = 1; u <= song.ntrks; ++u) {
        const uint16_t t = static_cast<uint16_t>(u);
        if (!trkbuf_find(t)) continue;
        trk_rewind(t);
        Event ev;
        while (trk_get_event(t, &ev) == 0)
            // A tempo too short to hold its three bytes is ignored, as the player ignores it.
            if (ev.status == META_TEMPO && ev.length >= 3)
                changes.push_back({trk_cursor(t).abs_time,
                                   static_cast<uint32_t>(ev.data[0] << 16 | ev.data[1] << 8 | ev.data[2])});
        song_end = std::max(song_end, trk_cursor(t).abs_time);
    }
    // Must be stable: of several changes at one tick the last in track order wins in the lookups.
    std::stable_sort(changes.begin(), changes.end(),
                     [](const TempoChange& a, const TempoChange& b) { return a.tick < b.tick; });
}

const std::vector<TempoChange>& tmap_changes() {
    return changes;
}

uint32_t tmap_song_end() {
    return song_end;
}

uint32_t tmap_us_at(uint32_t tick) {
    uint32_t us = TEMPO_DEFAULT_US;
    for (const TempoChange& c : changes) {
        if (c.tick > tick) break;
        us = c.us;
    }
    return us;
}

uint64_t tmap_ns_at(uint32_t tick, uint16_t division) {
    if (division == 0) return 0;
    uint64_t ns = 0;
    uint32_t at = 0;
    uint32_t us = TEMPO_DEFAULT_US;
    for (const TempoChange& c : changes) {
        if (c.tick >= tick) break;
        ns += tmap_ns_of(c.tick - at, us, division);
        at = c.tick;
        us = c.us;
    }
    return ns + tmap_ns_of(tick - at, us, division);
}

// Sums the segments with the same rounding as tmap_ns_at. At division 480 with one change, to
// 250000 us at tick 480, 750000000 ns leaves 250000000 after the first segment: 480 + 480 = 960.
uint32_t tmap_tick_at(uint64_t ns, uint16_t division) {
    if (division == 0) return 0;
    uint64_t seg_ns = 0; // where the segment of tempo us starts
    uint32_t at = 0;
    uint32_t us = TEMPO_DEFAULT_US;
    for (const TempoChange& c : changes) {
        const uint64_t end_ns = seg_ns + tmap_ns_of(c.tick - at, us, division);
        if (ns < end_ns) break;
        seg_ns = end_ns;
        at = c.tick;
        us = c.us;
    }
    const uint64_t t = at + tmap_ticks_of(ns - seg_ns, us, division);
    return t > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(t);
}
