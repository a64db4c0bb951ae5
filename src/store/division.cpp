#include "store/division.h"

#include <cstring>

#include "midibyte/midibyte.h"
#include "store/measure.h"
#include "store/song.h"
#include "store/trkbuf.h"

namespace {

// Reads a variable-length quantity at p (before end); false when the bytes end inside it.
bool read_vlq(const uint8_t*& p, const uint8_t* end, uint32_t* v) {
    uint32_t value = 0;
    for (;;) {
        if (p >= end) return false;
        const uint8_t b = *p++;
        value = value << 7 | (b & 0x7Fu);
        if (!(b & 0x80)) break;
    }
    *v = value;
    return true;
}

void put_vlq(std::vector<uint8_t>& out, uint32_t v) {
    uint8_t tmp[5];
    int n = 0;
    do
        tmp[n++] = static_cast<uint8_t>(v & 0x7F);
    while ((v >>= 7) != 0);
    while (n-- > 0)
        out.push_back(static_cast<uint8_t>(tmp[n] | (n ? 0x80 : 0)));
}

// The end of the event whose first byte after the delta is at p, under running status *run; null
// when the bytes end inside it.
const uint8_t* event_end(const uint8_t* p, const uint8_t* end, uint8_t* run) {
    if (p >= end) return nullptr;
    const uint8_t b = *p;
    if (b == 0xFF || b == 0xF0 || b == 0xF7) {
        *run = 0;
        ++p;
        if (b == 0xFF && p++ >= end) return nullptr; // the meta type
        uint32_t len;
        if (!read_vlq(p, end, &len) || len > static_cast<uint32_t>(end - p)) return nullptr;
        return p + len;
    }
    if (b & 0x80) {
        *run = b;
        ++p;
    }
    if (*run == 0) return nullptr; // a data byte without a status: nothing can be read past it
    const uint32_t data = midibyte_channel_data(*run);
    if (data > static_cast<uint32_t>(end - p)) return nullptr;
    return p + data;
}

} // namespace

std::vector<uint8_t> trk_rescaled(const uint8_t* data, uint32_t len, uint16_t from, uint16_t to) {
    std::vector<uint8_t> out;
    out.reserve(len + len / 8);
    const uint8_t* p = data;
    const uint8_t* end = data + len;
    uint64_t time = 0, written = 0;
    uint8_t run = 0;
    while (p < end) {
        const uint8_t* start = p;
        uint32_t delta;
        const uint8_t* body_end = nullptr;
        if (read_vlq(p, end, &delta)) body_end = event_end(p, end, &run);
        if (!body_end) { // cut off: the rest as it stands
            out.insert(out.end(), start, end);
            break;
        }
        time += delta;
        const uint64_t at = song_rescaled(time, from, to);
        put_vlq(out, static_cast<uint32_t>(at - written));
        written = at;
        out.insert(out.end(), p, body_end);
        p = body_end;
    }
    return out;
}

int song_set_division(uint16_t division) {
    if (division == 0 || division > DIVISION_MAX) return DIVISION_INVALID;
    const uint16_t from = song.division;
    if (from == division) return DIVISION_DONE;
    std::vector<std::vector<uint8_t>> tracks(std::size_t{song.ntrks} + 1);
    std::vector<bool> present(tracks.size());
    uint64_t need = TRKBUF_HDR;
    for (uint32_t t = 1; t <= song.ntrks; ++t) {
        const uint16_t track = static_cast<uint16_t>(t);
        uint8_t* h = trkbuf_find(track);
        if (!h) continue;
        present[t] = true;
        // A song of division 0 (a broken file) has no time to map: its tracks keep their ticks.
        if (from == 0)
            tracks[t].assign(trkbuf_data(h), trkbuf_data(h) + trkbuf_getlen(track));
        else
            tracks[t] = trk_rescaled(trkbuf_data(h), trkbuf_getlen(track), from, division);
        need += TRKBUF_HDR + tracks[t].size();
    }
    if (need > trkbuf_arena_size()) return DIVISION_NO_ROOM;
    trkbuf_drop_all();
    for (uint32_t t = 1; t <= song.ntrks; ++t) {
        if (!present[t]) continue;
        uint8_t* d = trkbuf_alloc(static_cast<uint16_t>(t), static_cast<uint32_t>(tracks[t].size()));
        if (d && !tracks[t].empty()) std::memcpy(d, tracks[t].data(), tracks[t].size());
    }
    song.division = division;
    song_mark_changed();
    meas_build();
    return DIVISION_DONE;
}
