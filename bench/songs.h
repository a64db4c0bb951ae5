#pragma once
// Songs the benchmarks load and save, built in memory: notes with running status and a controller now
// and then.
#include <cstddef>
#include <cstdint>
#include <vector>

using Bytes = std::vector<uint8_t>;

inline void put32(Bytes& b, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8)
        b.push_back(static_cast<uint8_t>(v >> s));
}

inline void put_chunk(Bytes& b, const char* id, const Bytes& body) {
    b.insert(b.end(), id, id + 4);
    put32(b, static_cast<uint32_t>(body.size()));
    b.insert(b.end(), body.begin(), body.end());
}

// About size bytes of notes, then the end of track; on channel ch, or on all 16 channels by turns (a
// format-0 track).
inline Bytes track_body(uint8_t ch, size_t size, bool all_channels) {
    Bytes t;
    t.reserve(size + 16);
    uint32_t i = 0;
    while (t.size() + 4 < size) {
        uint8_t c = all_channels ? static_cast<uint8_t>((ch + i / 7) & 0x0F) : ch;
        t.insert(t.end(), {static_cast<uint8_t>(i % 3 ? 0x00 : 0x18), static_cast<uint8_t>(0x90 | c),
                           static_cast<uint8_t>(36 + i % 48), static_cast<uint8_t>(i % 5 ? 100 : 0)});
        if (i % 64 == 0)
            t.insert(t.end(), {0x00, static_cast<uint8_t>(0xB0 | c), 0x0B, static_cast<uint8_t>(i & 0x7F)});
        i++;
    }
    t.insert(t.end(), {0x00, 0xFF, 0x2F, 0x00});
    return t;
}

// A song of about total bytes at division 480: format 0, one track of all channels; format 1, ntrks
// tracks of notes, the first of them a conductor track (tempo, time signature) as sequencers write them
// when conductor is set.
inline Bytes song_file(uint16_t format, uint16_t ntrks, size_t total, bool conductor = false) {
    Bytes f;
    put_chunk(f, "MThd", {0, static_cast<uint8_t>(format), 0, static_cast<uint8_t>(ntrks), 0x01, 0xE0});
    if (format == 0) {
        put_chunk(f, "MTrk", track_body(0, total, true));
        return f;
    }
    uint16_t first = 0;
    if (conductor) {
        put_chunk(f, "MTrk",
                  {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08,
                   0x00, 0xFF, 0x2F, 0x00});
        first = 1;
    }
    for (uint16_t t = first; t < ntrks; t++)
        put_chunk(f, "MTrk", track_body(static_cast<uint8_t>(t - first), total / (ntrks - first), false));
    return f;
}
