#pragma once
// What a track plays, read back from its bytes: every note with its channel, key, velocity, start and
// length, every other event with its time and bytes, and the time of the end of track. Two tracks that
// play the same compare equal, however their note-offs are written (80h or 90h with velocity 0,
// running status or not) and in whatever order events of the same tick come.

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <tuple>
#include <vector>

#include "store/editlist.h"
#include "store/trkio.h"

struct Played {
    uint32_t time;
    uint8_t status, data1, data2;
    uint32_t length;           // notes: ticks to the note-off (to the end of track without one)
    std::vector<uint8_t> data; // meta and SysEx bytes
    auto key() const { return std::tie(time, status, data1, data2, length, data); }
    bool operator<(const Played& o) const { return key() < o.key(); }
    bool operator==(const Played& o) const { return key() == o.key(); }
};

inline std::ostream& operator<<(std::ostream& os, const Played& p) {
    return os << "{t" << p.time << " " << std::hex << int(p.status) << " " << int(p.data1) << " "
              << int(p.data2) << std::dec << " len " << p.length << " +" << p.data.size() << "}";
}

struct TrackPlay {
    std::vector<Played> events; // sorted
    uint32_t end;               // time of the end of track
    bool operator==(const TrackPlay& o) const { return events == o.events && end == o.end; }
};

inline std::ostream& operator<<(std::ostream& os, const TrackPlay& t) {
    os << "end " << t.end << ":";
    for (const Played& p : t.events)
        os << " " << p;
    return os;
}

// A note-off ends the oldest sounding note of its key and channel; a note-on of a key that sounds
// ends the older note first, as a synthesizer hears it.
inline TrackPlay what_plays(uint16_t trk) {
    TrackPlay out{};
    std::vector<Played> sounding;
    auto end_note = [&](uint8_t status, uint8_t key, uint32_t t) {
        auto it = std::find_if(sounding.begin(), sounding.end(),
                               [&](const Played& n) { return n.status == status && n.data1 == key; });
        if (it == sounding.end()) return;
        it->length = t - it->time;
        out.events.push_back(*it);
        sounding.erase(it);
    };
    trk_rewind(trk);
    Event ev{};
    for (int r = 0; r != 1;) {
        r = trk_get_event(trk, &ev);
        if (r == 2) break;
        const uint32_t t = trk_cursor(trk).abs_time;
        const uint8_t kind = ev.status & 0xF0;
        const uint8_t on = static_cast<uint8_t>(0x90 | (ev.status & 0x0F));
        if (r == 1) {
            out.end = t;
        } else if (kind == 0x80 || (kind == 0x90 && ev.data2 == 0)) {
            end_note(on, ev.data1, t);
        } else if (kind == 0x90) {
            end_note(on, ev.data1, t);
            sounding.push_back({t, ev.status, ev.data1, ev.data2, 0, {}});
        } else if (el_is_long(ev.status)) {
            out.events.push_back({t, ev.status, 0, 0, 0, std::vector<uint8_t>(ev.data, ev.data + ev.length)});
        } else {
            out.events.push_back({t, ev.status, ev.data1, ev.data2, 0, {}});
        }
    }
    while (!sounding.empty()) // a note without its note-off sounds to the end of track
        end_note(sounding.front().status, sounding.front().data1, out.end);
    std::sort(out.events.begin(), out.events.end());
    return out;
}
