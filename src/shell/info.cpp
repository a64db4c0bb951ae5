// --info: what a song holds, as zkt holds it (a format-0 file split into its tracks), as text or as
// one JSON object; and the song's tempo map, which the play and the render show their times with.
#include <cstdio>
#include <string>
#include <vector>

#include "eventedit/names.h"
#include "screen/platform/cp932.h"
#include "screen/screen.h"
#include "shell/shell.h"
#include "smf/smf.h"
#include "store/event.h"
#include "store/measure.h"
#include "store/song.h"
#include "store/trkbuf.h"
#include "store/trkio.h"
#include "player/tempo.h"

namespace {


struct TrackInfo {
    uint16_t number;
    bool present;      // the track has a block
    uint16_t channels; // bit n: MIDI channel n + 1 has a message
    int16_t program;   // first program change, -1 when none
    uint32_t events;   // events before the end of track
    uint32_t notes;    // note-ons with a velocity
    uint32_t ticks;    // time of the end of track
    uint32_t sysex;    // SysEx events
    uint32_t sysex_bytes;
    bool named;
    std::string name; // the first track name, in UTF-8
};

void put_utf8(std::string* out, uint32_t c) {
    if (c < 0x80) {
        *out += static_cast<char>(c);
    } else if (c < 0x800) {
        *out += static_cast<char>(0xC0 | c >> 6);
        *out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *out += static_cast<char>(0xE0 | c >> 12);
        *out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        *out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        *out += static_cast<char>(0xF0 | c >> 18);
        *out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        *out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        *out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Shift-JIS text (CP932) in UTF-8; a byte that is no character becomes U+FFFD.
std::string utf8_of(const uint8_t* p, uint32_t n) {
    constexpr uint32_t REPLACEMENT = 0xFFFD;
    std::string out;
    for (uint32_t i = 0; i < n; ++i) {
        uint8_t b = p[i];
        if (b < 0x80)
            put_utf8(&out, b);
        else if (b >= 0xA1 && b <= 0xDF)
            put_utf8(&out, 0xFF61 + (b - 0xA1)); // half-width katakana
        else if (sjis_lead(b) && i + 1 < n) {
            uint32_t c = cp932_decode(b, p[i + 1]);
            put_utf8(&out, c ? c : REPLACEMENT);
            ++i;
        } else
            put_utf8(&out, REPLACEMENT);
    }
    return out;
}

TrackInfo read_track(uint16_t t) {
    TrackInfo ti{};
    ti.number = t;
    ti.program = -1;
    ti.present = trkbuf_find(t) != nullptr;
    if (!ti.present) return ti;
    trk_rewind(t);
    Event ev;
    // A byte the reader cannot decode leaves the Event as it was: a status it never gives marks it.
    constexpr uint8_t UNDECODED = 0xF4;
    while ((ev.status = UNDECODED, trk_get_event(t, &ev)) == 0) {
        if (ev.status == UNDECODED) continue;
        ++ti.events;
        const uint8_t kind = midibyte_kind(ev.status);
        if (ev.status >= 0x80 && ev.status < MIDI_SYSEX) ti.channels |= static_cast<uint16_t>(1u << (ev.status & 0x0F));
        if (kind == MIDI_NOTE_ON && ev.data2 != 0) ++ti.notes;
        if (kind == MIDI_PROGRAM && ti.program < 0) ti.program = ev.data1;
        if (ev.status == MIDI_SYSEX || ev.status == MIDI_SYSEX_END) {
            ++ti.sysex;
            // As sent: F0h and the data (F7h included); an F7h event sends its data alone.
            ti.sysex_bytes += ev.length + (ev.status == MIDI_SYSEX ? 1 : 0);
        }
        if (ev.status == META_NAME && !ti.named) {
            ti.named = true;
            ti.name = utf8_of(ev.data, ev.length);
        }
    }
    ti.ticks = trk_cursor(t).abs_time;
    return ti;
}

// Measures a span of ticks from the start reaches into: a track ending on a bar line does not count
// the measure it ends at.
uint32_t measures_of(uint32_t ticks) {
    if (ticks == 0) return 0;
    MeasPos pos;
    meas_pos(ticks - 1, &pos);
    return pos.meas;
}

double bpm_of(uint32_t us) {
    return us ? 60000000.0 / us : 0.0;
}

// No name for a program number past 127, which only a data byte of 80h or more in the file gives: the
// name table has 128 entries.
std::string program_name(int16_t program) {
    if (program < 0 || program > 127) return "";
    std::string name = ed_tone_name[program];
    while (!name.empty() && name.back() == ' ')
        name.pop_back();
    return name;
}

std::string json_string(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string channel_list(uint16_t channels, const char* sep) {
    std::string out;
    for (int n = 0; n < 16; ++n) {
        if (!(channels & (1u << n))) continue;
        if (!out.empty()) out += sep;
        out += std::to_string(n + 1);
    }
    return out;
}

struct SongInfo {
    std::vector<TrackInfo> tracks;
    uint32_t sysex = 0;
    uint32_t sysex_bytes = 0;
};

SongInfo read_song() {
    SongInfo si;
    for (uint32_t u = 1; u <= song.ntrks; ++u) {
        const uint16_t t = static_cast<uint16_t>(u);
        si.tracks.push_back(read_track(t));
        si.sysex += si.tracks.back().sysex;
        si.sysex_bytes += si.tracks.back().sysex_bytes;
    }
    return si;
}

// The measure map's segments, up to its terminator.
template <typename F> void each_time_signature(F f) {
    for (int i = 0; i < MEAS_MAP_SIZE && meas_map[i].meas != 0xFFFF; ++i)
        f(meas_map[i]);
}

void print_json(const char* path, const SongInfo& si) {
    std::printf("{\"file\": %s, \"format\": %u, \"held_format\": %u, \"division\": %u, ",
                json_string(path).c_str(), smf_file_format, song.format, song.division);
    const uint32_t song_end = shell_song_end();
    const std::vector<TempoChange>& tempos = tmap_changes();
    std::printf("\"ticks\": %u, \"measures\": %u, \"duration_s\": %.6f, ", song_end, measures_of(song_end),
                shell_seconds_at(song_end));
    std::printf("\"sysex\": {\"count\": %u, \"bytes\": %u},\n", si.sysex, si.sysex_bytes);
    std::printf(" \"tempos\": [");
    for (size_t i = 0; i < tempos.size(); ++i)
        std::printf("%s{\"tick\": %u, \"us_per_quarter\": %u, \"bpm\": %.6f, \"seconds\": %.6f}", i ? ", " : "",
                    tempos[i].tick, tempos[i].us, bpm_of(tempos[i].us), shell_seconds_at(tempos[i].tick));
    std::printf("],\n \"time_signatures\": [");
    bool first = true;
    each_time_signature([&](const MeasEntry& m) {
        std::printf("%s{\"tick\": %u, \"measure\": %u, \"numerator\": %u, \"denominator\": %u}", first ? "" : ", ",
                    m.tick, m.meas, m.num, m.den);
        first = false;
    });
    std::printf("],\n \"tracks\": [");
    for (size_t i = 0; i < si.tracks.size(); ++i) {
        const TrackInfo& t = si.tracks[i];
        std::printf("%s\n  {\"number\": %u, \"present\": %s, \"channels\": [%s], ", i ? "," : "", t.number,
                    t.present ? "true" : "false", channel_list(t.channels, ", ").c_str());
        if (t.program >= 0)
            std::printf("\"program\": %d, \"program_name\": %s, ", t.program, json_string(program_name(t.program)).c_str());
        else
            std::printf("\"program\": null, \"program_name\": null, ");
        std::printf("\"name\": %s, ", t.named ? json_string(t.name).c_str() : "null");
        std::printf("\"events\": %u, \"notes\": %u, \"ticks\": %u, \"measures\": %u, "
                    "\"sysex\": {\"count\": %u, \"bytes\": %u}}",
                    t.events, t.notes, t.ticks, measures_of(t.ticks), t.sysex, t.sysex_bytes);
    }
    std::printf("\n ]}\n");
}

void print_text(const char* path, const SongInfo& si) {
    std::printf("File:      %s\n", path);
    if (smf_file_format == song.format)
        std::printf("Format:    %u   Division: %u   Tracks: %u\n", song.format, song.division, song.ntrks);
    else
        std::printf("Format:    %u (held split as format %u)   Division: %u   Tracks: %u\n", smf_file_format,
                    song.format, song.division, song.ntrks);
    const uint32_t song_end = shell_song_end();
    const std::vector<TempoChange>& tempos = tmap_changes();
    std::printf("Duration:  %.3f s   %u measures   %u ticks\n", shell_seconds_at(song_end), measures_of(song_end),
                song_end);
    std::printf("SysEx:     %u events, %u bytes\n", si.sysex, si.sysex_bytes);
    std::printf("Tempo map:\n");
    if (tempos.empty()) std::printf("  (none: 120 BPM)\n");
    for (const TempoChange& tp : tempos) {
        MeasPos pos;
        meas_pos(tp.tick, &pos);
        std::printf("  tick %8u  meas %4u  %8.3f s  %8.3f BPM  (%u us)\n", tp.tick, pos.meas,
                    shell_seconds_at(tp.tick), bpm_of(tp.us), tp.us);
    }
    std::printf("Time signatures:\n");
    each_time_signature([](const MeasEntry& m) { std::printf("  tick %8u  meas %4u  %u/%u\n", m.tick, m.meas, m.num, m.den); });
    std::printf("Tracks:\n   No  Channels     Program                    Events  Notes   Meas      Ticks  Name\n");
    for (const TrackInfo& t : si.tracks) {
        if (!t.present) {
            std::printf("  %3u  (no data)\n", t.number);
            continue;
        }
        std::string ch = t.channels ? channel_list(t.channels, ",") : "-";
        std::string prog = t.program >= 0 ? std::to_string(t.program) + " " + program_name(t.program) : "-";
        std::printf("  %3u  %-11s  %-25s %7u %6u %6u %10u  %s\n", t.number, ch.c_str(), prog.c_str(), t.events,
                    t.notes, measures_of(t.ticks), t.ticks, t.named ? t.name.c_str() : "");
    }
}

} // namespace

void shell_map_song() {
    tmap_build();
}

double shell_seconds_at(uint32_t tick) {
    return static_cast<double>(tmap_ns_at(tick, song.division)) / 1e9;
}

uint32_t shell_song_end() {
    return tmap_song_end();
}

int shell_info(const char* path, bool json) {
    if (!shell_load(path)) return SHELL_FAILED;
    SongInfo si = read_song();
    if (json)
        print_json(path, si);
    else
        print_text(path, si);
    std::fflush(stdout);
    return std::ferror(stdout) ? SHELL_FAILED : SHELL_OK;
}
