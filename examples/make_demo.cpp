// Writes examples/demo.mid, the demo song of this project: "Haru no komichi" (春の小径), about 40 s
// in three sections (4/4 at 120 BPM, a 3/4 waltz at 132 BPM, 4/4 at 108 BPM slowing to the end), five
// tracks on four channels. The song goes through the program's own track writer and saver.
//   make_demo <output.mid>
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "dos/heap.h"
#include "smf/smf.h"
#include "store/division.h"
#include "store/store.h"
#include "store/trkbuf.h"
#include "store/trkio.h"

namespace {

constexpr uint16_t DIVISION = 480;

// An event at an absolute time; data holds a meta or SysEx event's bytes.
struct Timed {
    uint32_t time;
    uint32_t order; // keeps events of one time in the order they were added
    Event ev;
    std::vector<uint8_t> data;
};

using Track = std::vector<Timed>;

void add(Track& t, uint32_t time, uint8_t status, uint8_t d1, uint8_t d2 = EV_NO_DATA) {
    Timed e{time, static_cast<uint32_t>(t.size()), Event{}, {}};
    e.ev.status = status;
    e.ev.data1 = d1;
    e.ev.data2 = d2;
    t.push_back(e);
}

void add_long(Track& t, uint32_t time, uint8_t status, std::vector<uint8_t> data) {
    Timed e{time, static_cast<uint32_t>(t.size()), Event{}, std::move(data)};
    e.ev.status = status;
    e.ev.length = static_cast<uint16_t>(e.data.size());
    t.push_back(e);
}

void add_text(Track& t, uint32_t time, uint8_t type, const char* text) {
    add_long(t, time, type, std::vector<uint8_t>(text, text + std::char_traits<char>::length(text)));
}

void add_tempo(Track& t, uint32_t time, uint32_t bpm) {
    uint32_t us = 60000000u / bpm;
    add_long(t, time, 0x51,
             {static_cast<uint8_t>(us >> 16), static_cast<uint8_t>(us >> 8), static_cast<uint8_t>(us)});
}

void add_note(Track& t, uint32_t time, uint8_t ch, uint8_t key, uint8_t vel, uint32_t len) {
    add(t, time, 0x90 | ch, key, vel);
    add(t, time + len, 0x90 | ch, key, 0);
}

// Puts the track's events in time order (note-offs before note-ons of the same time) into the writer.
void put_all(uint16_t trk, Track& t, uint32_t end) {
    std::stable_sort(t.begin(), t.end(), [](const Timed& a, const Timed& b) {
        if (a.time != b.time) return a.time < b.time;
        bool a_off = (a.ev.status & 0xF0) == 0x90 && a.ev.data2 == 0;
        bool b_off = (b.ev.status & 0xF0) == 0x90 && b.ev.data2 == 0;
        if (a_off != b_off) return a_off;
        return a.order < b.order;
    });
    uint32_t now = 0;
    for (Timed& e : t) {
        e.ev.delta = e.time - now;
        now = e.time;
        e.ev.data = e.data.empty() ? nullptr : e.data.data();
        trk_put_event(trk, &e.ev);
    }
    Event eot{};
    eot.status = 0x2F;
    eot.delta = end - now;
    trk_put_event(trk, &eot);
}

// Counts, allocates and writes one track, as every producer of track bytes does.
bool store_track(uint16_t trk, Track& t, uint32_t end) {
    trk_rewind_counting(trk);
    put_all(trk, t, end);
    if (!trkbuf_alloc(trk, trk_cursor(trk).wr_count)) return false;
    trk_rewind(trk);
    put_all(trk, t, end);
    return true;
}

// One measure of the song: its start, length, beats and chord.
struct Measure {
    uint32_t start;
    uint16_t beats;
    uint8_t root; // MIDI key of the chord's root, around middle C
    bool minor;
};

constexpr uint32_t Q = DIVISION; // a quarter note

std::vector<Measure> song_measures() {
    // C Am F G twice; a waltz Am Dm G C F E; F G Em Am F C.
    const struct {
        uint16_t beats;
        const char* chords;
    } sections[] = {{4, "CaFGCaFG"}, {3, "adGCFE"}, {4, "FGeaFC"}};
    std::vector<Measure> out;
    uint32_t time = 0;
    for (const auto& s : sections)
        for (const char* c = s.chords; *c; c++) {
            static const uint8_t roots[] = {57, 59, 60, 62, 64, 65, 67}; // A B C D E F G
            char up = static_cast<char>(*c & ~0x20);
            out.push_back({time, s.beats, roots[up - 'A'], *c != up});
            time += s.beats * Q;
        }
    return out;
}

uint8_t tone(const Measure& m, int step) { // 0 root, 1 third, 2 fifth
    static const uint8_t major[] = {0, 4, 7}, minor[] = {0, 3, 7};
    return static_cast<uint8_t>(m.root + (m.minor ? minor : major)[step]);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_demo <output.mid>\n");
        return 2;
    }
    store_reset(HEAP_DEFAULT_CAPACITY);
    std::vector<Measure> ms = song_measures();
    const uint32_t waltz = ms[8].start, last = ms[14].start, end = ms.back().start + 4 * Q + 2 * Q;
    Track conductor, melody, bass, strings, drums;

    // Title in Shift-JIS, then the name shown for track 1; GM on; the tempo and time-signature map.
    add_text(conductor, 0, 0x03, "zkt demo \x8F\x74\x82\xCC\x8F\xAC\x8C\x61");
    add_text(conductor, 0, 0x03, "Conductor");
    add_text(conductor, 0, 0x02, "(C) zkt developers, free to use");
    add_long(conductor, 0, 0xF0, {0x7E, 0x7F, 0x09, 0x01, 0xF7});
    add_long(conductor, 0, 0x58, {4, 2, 24, 8});
    add_long(conductor, 0, 0x59, {0, 0});
    add_tempo(conductor, 0, 120);
    add_long(conductor, waltz, 0x58, {3, 2, 24, 8});
    add_long(conductor, waltz, 0x59, {0, 1});
    add_tempo(conductor, waltz, 132);
    add_long(conductor, last, 0x58, {4, 2, 24, 8});
    add_long(conductor, last, 0x59, {0, 0});
    add_tempo(conductor, last, 108);
    for (uint32_t i = 1; i <= 4; i++)
        add_tempo(conductor, ms.back().start + i * Q, 108 - i * 7);
    add_text(conductor, end - 2 * Q, 0x06, "Fine");

    // Channel set-up at the start of each track: program, volume, pan, reverb.
    struct Part {
        Track* t;
        uint8_t ch, program, volume, pan;
        const char* name;
    } parts[] = {{&melody, 0, 0, 100, 72, "\x83\x73\x83\x41\x83\x6D Melody"},
                 {&bass, 1, 33, 96, 56, "\x83\x78\x81\x5B\x83\x58 Bass"},
                 {&strings, 2, 48, 70, 64, "\x83\x58\x83\x67\x83\x8A\x83\x93\x83\x4F\x83\x58 Strings"},
                 {&drums, 9, 0, 90, 64, "\x83\x68\x83\x89\x83\x80 Drums"}};
    for (const Part& p : parts) {
        add_text(*p.t, 0, 0x03, p.name);
        add(*p.t, 0, 0xB0 | p.ch, 0, 0); // bank select
        add(*p.t, 0, 0xC0 | p.ch, p.program);
        add(*p.t, 0, 0xB0 | p.ch, 7, p.volume);
        add(*p.t, 0, 0xB0 | p.ch, 10, p.pan);
        add(*p.t, 0, 0xB0 | p.ch, 91, 40);
    }

    for (size_t i = 0; i < ms.size(); i++) {
        const Measure& m = ms[i];
        const uint32_t len = m.beats * Q;
        // Melody: chord tones an octave up, a passing step on the last beat.
        static const int shape4[] = {2, 1, 0, 1}, shape3[] = {0, 1, 2};
        if (i + 1 == ms.size()) add_note(melody, m.start, 0, tone(m, 0) + 12, 90, 4 * Q);
        for (uint16_t b = 0; b < m.beats && i + 1 < ms.size(); b++) {
            int step = m.beats == 4 ? shape4[(b + i) % 4] : shape3[(b + i) % 3];
            uint8_t key = static_cast<uint8_t>(tone(m, step) + 12 + (b == m.beats - 1 && i % 2 ? 2 : 0));
            uint8_t vel = static_cast<uint8_t>(b == 0 ? 96 : 78);
            add_note(melody, m.start + b * Q, 0, key, vel, Q - 40);
        }
        // Bass: the root on the strong beats.
        for (uint16_t b = 0; b < m.beats; b += 2)
            add_note(bass, m.start + b * Q, 1, m.root - 24, 100, 2 * Q - 60);
        // Strings: the whole chord held, swelling in the last section.
        for (int s = 0; s < 3; s++)
            add_note(strings, m.start, 2, tone(m, s), 64, len - 10);
        if (m.start >= last)
            for (uint32_t k = 0; k < 8; k++)
                add(strings, m.start + k * len / 8, 0xB2, 11,
                    static_cast<uint8_t>(70 + (i - 14) * 6 + k * 2));
        // Drums: kick and snare, hi-hat eighths, a crash at each section start.
        for (uint16_t b = 0; b < m.beats; b++) {
            bool kick = m.beats == 4 ? b % 2 == 0 : b == 0;
            add_note(drums, m.start + b * Q, 9, kick ? 36 : 38, kick ? 110 : 90, 60);
            for (uint32_t e = 0; e < 2; e++)
                add_note(drums, m.start + b * Q + e * Q / 2, 9, 42, e ? 60 : 80, 40);
        }
        if (i == 0 || m.start == waltz || m.start == last) add_note(drums, m.start, 9, 49, 100, Q);
    }
    // A short dip of the pitch before the last note of the melody.
    add(melody, ms.back().start - Q / 2, 0xE0, 0x00, 0x38);
    add(melody, ms.back().start, 0xE0, 0x00, 0x40);
    add_note(drums, ms.back().start, 9, 49, 110, 2 * Q);

    song_set_division(DIVISION); // a format-1 song since the store's reset
    Track* tracks[] = {&conductor, &melody, &bass, &strings, &drums};
    for (uint16_t t = 1; t <= 5; t++)
        if (!trkbuf_insert_track(t) || !store_track(t, *tracks[t - 1], end)) {
            std::fprintf(stderr, "make_demo: out of memory\n");
            return 1;
        }
    int r = smf_save(argv[1]);
    if (r != SMF_OK) {
        std::fprintf(stderr, "make_demo: %s: cannot write (%d)\n", argv[1], r);
        return 1;
    }
    return 0;
}
