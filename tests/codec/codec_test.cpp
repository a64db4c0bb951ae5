/*
 * Pins down the conversions between raw MIDI event bytes and what a person reads or types: note
 * and key names, meta tags, fixed-width text, tempo, time signatures and single bytes. Most tests
 * run a table of inputs through one function. Where a getter and a putter exist, both directions
 * are checked, and for tempo the two are chained. The tests share no state, so their order does
 * not matter.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "codec/codec.h"

namespace {

TEST(NoteName, OctavesAndSharps) {
    // The name always fills four characters, a blank standing in for a missing sharp or minus
    // sign. The octave is n / 12 - 1: 61 gives 5 - 1 = 4, remainder 1, hence "C#4 ".
    struct {
        uint8_t n;
        const char* text;
    } cases[] = {{0, "C -1"},  {1, "C#-1"},  {11, "B -1"},  {12, "C 0 "},
                 {60, "C 4 "}, {61, "C#4 "}, {108, "C 8 "}, {127, "G 9 "}};
    for (auto& c : cases)
        EXPECT_STREQ(c.text, ev_note_name(c.n)) << int(c.n);
}

TEST(KeyName, SharpsFlatsAndOutOfRange) {
    // A signature outside -7..7 counts as 0 but the mode still applies, so -8 with mode 1 gives "A
    // Minor". A mode of 2 reads as major.
    struct {
        int8_t sf;
        uint8_t mi;
        const char* text;
    } cases[] = {{0, 0, "C Major"},   {2, 0, "D Major"},   {-3, 1, "C Minor"},  {-1, 0, "F Major"},
                 {7, 1, "A# Minor"},  {-7, 0, "Cb Major"}, {-7, 1, "Ab Minor"}, {5, 1, "G# Minor"},
                 {2, 2, "D Major"},   {-8, 0, "C Major"},  {-8, 1, "A Minor"},  {15, 0, "C Major"},
                 {-128, 1, "A Minor"}};
    for (auto& c : cases)
        EXPECT_STREQ(c.text, ev_key_name(c.sf, c.mi)) << int(c.sf) << "," << int(c.mi);
}

TEST(MetaTag, KnownAndUnknownTypes) {
    EXPECT_STREQ("@SEQ_NO", ev_meta_tag(0x00));
    EXPECT_STREQ("@CUE", ev_meta_tag(0x07));
    EXPECT_STREQ("@MIDI_PORT", ev_meta_tag(0x21));
    EXPECT_STREQ("@TRACKEND", ev_meta_tag(0x2F));
    EXPECT_STREQ("@TEMPO", ev_meta_tag(0x51));
    EXPECT_STREQ("@KEY", ev_meta_tag(0x59));
    EXPECT_STREQ("?META", ev_meta_tag(0x08));
    EXPECT_STREQ("?META", ev_meta_tag(0x7F));
}

TEST(FitText, PadsCutsAndDropsTrailingLeadByte) {
    const uint8_t abc[] = {'a', 'b', 'c'};
    EXPECT_STREQ("abc  ", ev_fit_text(abc, 3, 5));
    EXPECT_STREQ("ab", ev_fit_text(abc, 3, 2));
    // A requested width of 100 yields 80 characters, the longest field returned.
    EXPECT_EQ(80u, std::strlen(ev_fit_text(abc, 3, 100)));
    EXPECT_STREQ("", ev_fit_text(abc, 3, 0));

    // A double-byte character cut in half at the field's end loses its lead byte.
    uint8_t text[30];
    std::memset(text, 'x', sizeof text);
    text[23] = 0x82;
    text[24] = 0xA0;
    std::string fitted = ev_fit_text(text, sizeof text, 24);
    EXPECT_EQ(std::string(23, 'x') + " ", fitted);
    text[23] = 0xE0;
    EXPECT_EQ(' ', ev_fit_text(text, sizeof text, 24)[23]);
    text[23] = 0xA0; // half-width katakana stays
    EXPECT_EQ('\xA0', ev_fit_text(text, sizeof text, 24)[23]);

    // A whole character whose second byte looks like a lead byte (8E 9A) ends the field as it is;
    // one more byte before it shifts the pair across the cut.
    text[22] = 0x8E;
    // 0x9A lies in the lead byte range itself, so a look at the last byte alone would blank it.
    // Only pairing the bytes from the left shows that it completes 8E.
    text[23] = 0x9A;
    EXPECT_EQ(std::string(22, 'x') + "\x8E\x9A", ev_fit_text(text, sizeof text, 24));
    text[21] = 0x8E;
    text[22] = 0x9A;
    text[23] = 0x8E;
    EXPECT_EQ(std::string(21, 'x') + "\x8E\x9A ", ev_fit_text(text, sizeof text, 24));
}

TEST(FitText, ANulByteIsABlankAndTheTextGoesOn) {
    const uint8_t data[] = {'a', 'b', 0, 'c', 'd'};
    EXPECT_STREQ("ab cd ", ev_fit_text(data, 5, 6));
    EXPECT_STREQ("ab", ev_fit_text(data, 5, 2));
    const uint8_t nuls[] = {0, 0};
    EXPECT_STREQ("   ", ev_fit_text(nuls, 2, 3));
}

TEST(TempoBpm, ConvertsMicroseconds) {
    // The three bytes are microseconds per quarter note, high byte first: 0x07A120 is 500000, and
    // 60000000 / 500000 = 120. The quotient is cut, not rounded: 0xFFFFFF gives 3.57, hence 3.
    struct {
        uint8_t b[3];
        uint32_t bpm;
    } cases[] = {{{0x07, 0xA1, 0x20}, 120},  {{0x06, 0x1A, 0x80}, 150}, {{0x07, 0x0A, 0xE2}, 130},
                 {{0x00, 0xEA, 0x60}, 1000}, {{0x0F, 0x42, 0x40}, 60},  {{0x00, 0x00, 0x01}, 60000000},
                 {{0xFF, 0xFF, 0xFF}, 3}};
    for (auto& c : cases)
        EXPECT_EQ(c.bpm, ev_tempo_bpm(c.b));
    EXPECT_EQ(0u, ev_tempo_bpm(nullptr));
}

TEST(TempoBpm, ZeroMicrosecondsPlaysAtTheFastestTempo) {
    const uint8_t zero[3] = {0, 0, 0};
    EXPECT_EQ(999u, ev_tempo_bpm(zero));
}

TEST(BpmTempo, WritesBigEndianAndClampsLowTempi) {
    // Tempi below 4 are stored as 4 (15000000 microseconds), since 3 would need 20000000, more
    // than three bytes hold.
    struct {
        uint32_t bpm;
        uint8_t b[3];
    } cases[] = {{120, {0x07, 0xA1, 0x20}}, {60, {0x0F, 0x42, 0x40}}, {999, {0x00, 0xEA, 0x9C}},
                 {0, {0xE4, 0xE1, 0xC0}},   {1, {0xE4, 0xE1, 0xC0}},  {3, {0xE4, 0xE1, 0xC0}},
                 {4, {0xE4, 0xE1, 0xC0}}};
    for (auto& c : cases) {
        uint8_t out[3] = {};
        EXPECT_EQ(1, ev_bpm_tempo(out, c.bpm));
        EXPECT_EQ(0, std::memcmp(c.b, out, 3)) << c.bpm;
    }
    EXPECT_EQ(0, ev_bpm_tempo(nullptr, 120));
}

TEST(BpmTempo, RoundTripsEveryScreenTempo) {
    // Starts at 4 because lower tempi are clamped and would not come back. For 999 the stored
    // value is 60060; 60061 would read back as 998.
    for (uint32_t bpm = 4; bpm <= 999; ++bpm) {
        uint8_t out[3];
        ev_bpm_tempo(out, bpm);
        ASSERT_EQ(bpm, ev_tempo_bpm(out));
    }
}

TEST(Beat, ReadsAndWritesTimeSignatures) {
    const uint8_t six_eight[4] = {0x06, 0x03, 0x24, 0x08};
    uint16_t num = 0, den = 0, clk = 0, qn = 0;
    EXPECT_EQ(1, ev_beat_get(six_eight, &num, &den, &clk, &qn));
    EXPECT_EQ(6, num);
    EXPECT_EQ(8, den);
    EXPECT_EQ(36, clk);
    EXPECT_EQ(8, qn);

    // The second byte is a power of two: 3 above means 8. Here 2^16 does not fit 16 bits, and the
    // result must be 0.
    const uint8_t huge_exp[4] = {1, 16, 0, 0};
    ev_beat_get(huge_exp, &num, &den, &clk, &qn);
    EXPECT_EQ(0, den);

    uint8_t out[4];
    EXPECT_EQ(1, ev_beat_put(out, 4, 4, 24, 8));
    EXPECT_EQ(0, std::memcmp("\x04\x02\x18\x08", out, 4));
    // The exponent is rounded down: 12 lies between 8 and 16, so 3 is stored. A denominator of 0
    // gives 0.
    struct {
        uint16_t den;
        uint8_t e;
    } exps[] = {{0, 0}, {1, 0}, {2, 1}, {4, 2}, {6, 2}, {8, 3}, {12, 3}, {16, 4}, {127, 6}, {0xFFFF, 15}};
    for (auto& c : exps) {
        // The other arguments exceed a byte on purpose: only the low byte is stored, 0x104
        // becoming 0x04.
        ev_beat_put(out, 0x104, c.den, 0x118, 0x208);
        EXPECT_EQ(c.e, out[1]) << c.den;
        EXPECT_EQ(0x04, out[0]);
        EXPECT_EQ(0x18, out[2]);
        EXPECT_EQ(0x08, out[3]);
    }
}

TEST(Codecs, NullPointersWriteNothing) {
    // Nonzero start values, so that even a stored 0 would show up below.
    uint16_t a = 7, b = 7, c = 7, d = 7;
    EXPECT_EQ(0, ev_beat_get(nullptr, &a, &b, &c, &d));
    EXPECT_EQ(0, ev_beat_put(nullptr, 1, 2, 3, 4));
    EXPECT_EQ(0, ev_byte_get(nullptr, &a));
    EXPECT_EQ(0, ev_byte_put(nullptr, 1));
    EXPECT_EQ(7, a);
    EXPECT_EQ(7, b);
    EXPECT_EQ(7, c);
    EXPECT_EQ(7, d);
}

TEST(Codecs, OneByteValues) {
    uint8_t byte = 0;
    EXPECT_EQ(1, ev_byte_put(&byte, 0x1234));
    EXPECT_EQ(0x34, byte);
    uint16_t v = 0;
    EXPECT_EQ(1, ev_byte_get(&byte, &v));
    EXPECT_EQ(0x34, v);
}

} // namespace
