/*
 * Turns meta-event data bytes into numbers and short texts for display, and turns values back into
 * data bytes. The value readers and writers check their byte pointer for null before touching
 * anything. Tempo is held as three big-endian bytes of microseconds per quarter note, handled
 * either in whole BPM rounded down or in tenths rounded to nearest. Note, key and fitted texts
 * each have their own static buffer, so one of each can be in use at once.
 */
#include "codec/codec.h"

#include <cstddef>

#include "midi/clock.h"
#include "screen/screen.h"
#include "store/event.h"

namespace {

// Naturals carry a trailing blank because ev_note_name copies exactly two characters.
constexpr const char* note_names[12] = {"C ", "C#", "D ", "D#", "E ", "F ",
                                        "F#", "G ", "G#", "A ", "A#", "B "};

// Indexed by ev_key_name: 0 to 7 sharps first, then one to seven flats at 8 to 14. The minor table
// must keep the same order.
constexpr const char* major_tonic[15] = {"C", "G",  "D",  "A",  "E",  "B",  "F#", "C#",
                                         "F", "Bb", "Eb", "Ab", "Db", "Gb", "Cb"};
constexpr const char* minor_tonic[15] = {"A", "E", "B", "F#", "C#", "G#", "D#", "A#",
                                         "D", "G", "C", "F",  "Bb", "Eb", "Ab"};
constexpr const char* mode_words[2] = {"Major", "Minor"};

struct MetaTag {
    uint8_t type;
    const char* tag;
};
constexpr MetaTag meta_tags[] = {
    {META_SEQ_NUMBER, "@SEQ_NO"},
    {META_TEXT, "@TXT"},
    {META_COPYRIGHT, "@COPYRIGHT"},
    {META_NAME, "@SEQ_NAME"},
    {META_INSTRUMENT, "@INSTRUMENT"},
    {META_LYRIC, "@LYRIC"},
    {META_MARKER, "@MARKER"},
    {META_CUE, "@CUE"},
    {META_CHANNEL_PREFIX, "@CH_PREFIX"},
    {META_PORT, "@MIDI_PORT"},
    {META_EOT, "@TRACKEND"},
    {META_TEMPO, "@TEMPO"},
    {META_SMPTE, "@SMPTE"},
    {META_TIME_SIG, "@BEAT"},
    {META_KEY_SIG, "@KEY"},
};

constexpr uint16_t fit_max = 80;

char note_buf[5];
// The longest names, such as "C# Major", take 8 characters and the NUL.
char key_buf[10];
char fit_buf[fit_max + 1];

} // namespace

void ev_put_division(uint16_t y, uint16_t division) {
    const uint16_t w = scr_dec_cells(division, 3);
    // Five digits from column 77 would run to 81; starting the label at 67 keeps the last digit in
    // column 80.
    const uint16_t x = w > 4 ? 67 : 68;
    scr_puts(x, y, "Division:");
    scr_udec(x + 9, y, division, w);
}

const char* ev_note_name(uint8_t n) {
    const char* name = note_names[n % 12];
    note_buf[0] = name[0];
    note_buf[1] = name[1];
    // Note 60 gives 60 / 12 - 1 = 4; notes 0 to 11 give -1, the one octave that needs two
    // characters.
    int octave = n / 12 - 1;
    if (octave < 0) {
        note_buf[2] = '-';
        note_buf[3] = '1';
    } else {
        note_buf[2] = static_cast<char>('0' + octave);
        note_buf[3] = ' ';
    }
    note_buf[4] = '\0';
    return note_buf;
}

const char* ev_key_name(int8_t sf, uint8_t mi) {
    // Flats continue after the sharps: -1 becomes 8 (F major) and -7 becomes 14 (Cb major).
    uint8_t index = sf >= 0 ? static_cast<uint8_t>(sf) : static_cast<uint8_t>(7 - sf);
    if (index > 14) index = 0;
    if (mi > 1) mi = 0;
    const char* tonic = mi == 0 ? major_tonic[index] : minor_tonic[index];
    size_t i = 0;
    for (const char* s = tonic; *s; ++s)
        key_buf[i++] = *s;
    key_buf[i++] = ' ';
    for (const char* s = mode_words[mi]; *s; ++s)
        key_buf[i++] = *s;
    key_buf[i] = '\0';
    return key_buf;
}

const char* ev_meta_tag(uint8_t type) {
    for (const MetaTag& m : meta_tags)
        if (m.type == type) return m.tag;
    return "?META";
}

const char* ev_fit_text(const uint8_t* src, uint32_t len, uint16_t w) {
    uint16_t n = w < fit_max ? w : fit_max;
    // A NUL inside the text is drawn as a blank and the text goes on.
    for (uint16_t i = 0; i < n; ++i)
        fit_buf[i] = i < len && src[i] != 0 ? static_cast<char>(src[i]) : ' ';
    // Only a lead byte that starts a character can be left over at the cut: the second byte of a
    // whole character (8E 9A) may look like a lead byte too, so the text is walked a character at a time.
    for (uint16_t i = 0; i < n; ++i) {
        if (!sjis_lead(static_cast<uint8_t>(fit_buf[i]))) continue;
        // For bytes 41 8E 9A, width 2 leaves 8E alone in the last cell, so it is blanked; width 3
        // keeps the pair and steps over 9A.
        if (i + 1 == n)
            fit_buf[i] = ' ';
        else
            ++i;
    }
    fit_buf[n] = '\0';
    return fit_buf;
}

uint32_t ev_tempo_bpm(const uint8_t* p) {
    if (!p) return 0;
    uint32_t us = static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
    if (us == 0) return CLK_TEMPO_MAX; // no time per quarter has no BPM: as fast as the clock plays
    return 60000000u / us;
}

uint16_t ev_tempo_shown(const uint8_t* p) {
    const uint32_t bpm = ev_tempo_bpm(p);
    // The limit is applied before narrowing, since 1 microsecond gives 60000000 BPM, far beyond 16
    // bits.
    return static_cast<uint16_t>(bpm > CLK_TEMPO_MAX ? CLK_TEMPO_MAX : bpm);
}

uint32_t ev_tempo_tenths(const uint8_t* p) {
    if (!p) return 0;
    const uint32_t us = static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
    const uint32_t fastest = CLK_TEMPO_MAX * 10u;
    if (us == 0) return fastest;
    // Adding half the divisor rounds to nearest; the sum still fits 32 bits because us has at most
    // 24.
    const uint32_t tenths = (600000000u + us / 2) / us;
    return tenths > fastest ? fastest : tenths;
}

int16_t ev_tenths_tempo(uint8_t* out, uint32_t tenths) {
    if (!out) return 0;
    // 40 tenths give 15000000 microseconds, which fits the three bytes; 35 would give 17142857,
    // which does not.
    if (tenths < 40) tenths = 40;
    // 1210 tenths give 495868, which ev_tempo_tenths reads back as 1210 but ev_tempo_bpm, rounding
    // down, as 120.
    const uint32_t us = (600000000u + tenths / 2) / tenths;
    out[0] = static_cast<uint8_t>(us >> 16);
    out[1] = static_cast<uint8_t>(us >> 8);
    out[2] = static_cast<uint8_t>(us);
    return 1;
}

int16_t ev_bpm_tempo(uint8_t* out, uint32_t bpm) {
    if (!out) return 0;
    if (bpm < 4) bpm = 4;
    // Rounding down here lets ev_tempo_bpm return the same whole number: 121 gives 495867, read
    // back as 121.
    uint32_t us = 60000000u / bpm;
    out[0] = static_cast<uint8_t>(us >> 16);
    out[1] = static_cast<uint8_t>(us >> 8);
    out[2] = static_cast<uint8_t>(us);
    return 1;
}

// The exponent is tested before use because 1 << 16 no longer fits the 16-bit denominator; bytes 6
// and 3 read as 6/8.
int16_t ev_beat_get(const uint8_t* p, uint16_t* num, uint16_t* den, uint16_t* clk, uint16_t* qn) {
    if (!p) return 0;
    *num = p[0];
    *den = p[1] < 16 ? static_cast<uint16_t>(1u << p[1]) : 0;
    *clk = p[2];
    *qn = p[3];
    return 1;
}

int16_t ev_beat_put(uint8_t* out, uint16_t num, uint16_t den, uint16_t clk, uint16_t qn) {
    if (!out) return 0;
    uint8_t e = 0;
    // Counts halvings: 8 gives 3, while 6 goes 3, 1 and gives 2, read back as 4.
    while (den > 1) {
        den /= 2;
        ++e;
    }
    out[0] = static_cast<uint8_t>(num);
    out[1] = e;
    out[2] = static_cast<uint8_t>(clk);
    out[3] = static_cast<uint8_t>(qn);
    return 1;
}

int16_t ev_byte_get(const uint8_t* p, uint16_t* v) {
    if (!p) return 0;
    *v = p[0];
    return 1;
}

// Only 0 to 255 survive a round trip through ev_byte_get; 300 is stored as 44.
int16_t ev_byte_put(uint8_t* out, uint16_t v) {
    if (!out) return 0;
    out[0] = static_cast<uint8_t>(v);
    return 1;
}
