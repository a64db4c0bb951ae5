/*
 * Converts characters between Unicode and CP932 through iconv, and maps single-byte cell codes to
 * glyphs from fixed tables. Both directions work alike: a shared converter is opened on demand,
 * returned to its start state and run on a single character, so nothing carries over from one call
 * to the next. An unavailable converter and a character without a counterpart both come back as 0.
 * The glyph lookups do not need iconv.
 */
#include "screen/platform/cp932.h"

#include <iconv.h>

namespace {
// 80h-9Fh: eighth blocks, box pieces and rounded corners, one cell each.
constexpr uint32_t graphic_80[32] = {
    0x2581, 0x2582, 0x2583, 0x2584, 0x2585, 0x2586, 0x2587, 0x2588, // 80h-87h lower 1/8 .. full block
    0x258F, 0x258E, 0x258D, 0x258C, 0x258B, 0x258A, 0x2589,         // 88h-8Eh left 1/8 .. 7/8 block
    0x253C, 0x2534, 0x252C, 0x2524, 0x251C,                         // 8Fh-93h ┼ ┴ ┬ ┤ ├
    0x2594, 0x2500, 0x2502, 0x2595,                                 // 94h-97h ▔ ─ │ ▕
    0x250C, 0x2510, 0x2514, 0x2518,                                 // 98h-9Bh ┌ ┐ └ ┘
    0x256D, 0x256E, 0x2570, 0x256F,                                 // 9Ch-9Fh ╭ ╮ ╰ ╯
};
// Indexed like graphic_80: fifteen blocks, five junctions, two horizontals, two verticals, eight
// corners. The 33rd element is the terminator.
constexpr char fallback_80[33] = "###############+++++--||++++++++";

// One converter per direction, opened on first use and kept for the run.
iconv_t open_once(iconv_t* cd, const char* to, const char* from) {
    // iconv_open also returns -1 on failure, so a failed open leaves the marker in place and the
    // next call tries again.
    if (*cd == reinterpret_cast<iconv_t>(-1)) *cd = iconv_open(to, from);
    return *cd;
}

iconv_t to_ucs = reinterpret_cast<iconv_t>(-1);
iconv_t from_ucs = reinterpret_cast<iconv_t>(-1);

bool bad(iconv_t cd) {
    return cd == reinterpret_cast<iconv_t>(-1);
}
} // namespace

uint32_t cp932_decode(uint8_t s1, uint8_t s2) {
    iconv_t cd = open_once(&to_ucs, "UTF-32LE", "CP932");
    if (bad(cd)) return 0;
    char in[2] = {static_cast<char>(s1), static_cast<char>(s2)};
    unsigned char out[8] = {};
    char* ip = in;
    char* op = reinterpret_cast<char*>(out);
    size_t il = 2, ol = sizeof out;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    // Exactly one code point must come out, leaving 4 of the 8 bytes. The pair 41h 42h decodes as
    // two characters, leaves 0 and is refused.
    if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || il != 0 || ol != 4) return 0;
    return static_cast<uint32_t>(out[0] | (out[1] << 8) | (out[2] << 16) | (out[3] << 24));
}

int cp932_encode(uint32_t c, uint8_t out[2]) {
    // The PC-98 keyboard types the yen sign and the overline as 5Ch and 7Eh.
    if (c == 0xA5) c = 0x5C;
    if (c == 0x203E) c = 0x7E;
    // ASCII bypasses iconv, so it encodes even when no converter can be opened; out[1] is then not
    // written.
    if (c < 0x80) {
        out[0] = static_cast<uint8_t>(c);
        return 1;
    }
    iconv_t cd = open_once(&from_ucs, "CP932", "UTF-32LE");
    if (bad(cd)) return 0;
    unsigned char in[4] = {static_cast<unsigned char>(c), static_cast<unsigned char>(c >> 8),
                           static_cast<unsigned char>(c >> 16), static_cast<unsigned char>(c >> 24)};
    char buf[4] = {};
    char* ip = reinterpret_cast<char*>(in);
    char* op = buf;
    size_t il = 4, ol = sizeof buf;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || il != 0) return 0;
    int n = static_cast<int>(sizeof buf - ol);
    if (n < 1 || n > 2) return 0;
    out[0] = static_cast<uint8_t>(buf[0]);
    // Written for one-byte results too (as 0), so out must always have room for two bytes.
    out[1] = static_cast<uint8_t>(buf[1]);
    return n;
}

uint32_t pc98_glyph(uint8_t code) {
    if (code >= 0x20 && code <= 0x7E) return code;
    if (code >= 0x80 && code <= 0x9F) return graphic_80[code - 0x80];
    // Both ranges run in the same order: B1h gives FF61h + 10h = FF71h.
    if (code >= 0xA1 && code <= 0xDF) return 0xFF61 + (code - 0xA1);
    return 0;
}

char pc98_glyph_fallback(uint8_t code) {
    if (code >= 0x80 && code <= 0x9F) return fallback_80[code - 0x80];
    return '?';
}
