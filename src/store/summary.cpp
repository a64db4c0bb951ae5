/*
 * Scans a track's events from the start to tell its name, its first program and its channel. The
 * scans move the track's one shared cursor, so a read or write under way on that track loses its
 * place. Event texts pass through one static buffer, which the next text overwrites.
 */
#include "store/summary.h"

#include <cstring>

#include "store/song.h"
#include "store/trkbuf.h"
#include "store/trkio.h"

namespace {

constexpr uint32_t TEXT_MAX = 80;
constexpr int PROGRAM_SEARCH = 51;

char text_buf[TEXT_MAX + 1];
uint32_t text_len = 0; // bytes of the last text handed out

const char* fixed_text(const char* s) {
    text_len = static_cast<uint32_t>(std::strlen(s));
    return s;
}

bool readable(uint16_t trk) {
    return trk <= song.ntrks && trkbuf_find(trk) != nullptr;
}

bool is_name_text(uint8_t status) {
    return status == META_TEXT || status == META_NAME || status == META_INSTRUMENT;
}

// Instrument names that interface set-up programs leave at a track's start; they name no part.
bool is_interface_name(const Event& ev) {
    if (ev.status != META_INSTRUMENT) return false;
    const char* t = summary_text_of(&ev);
    return std::strcmp(t, "MPU") == 0 || std::strcmp(t, "RS") == 0;
}

} // namespace

const char* summary_text_of(const Event* ev) {
    // The 81st byte is kept for the NUL: a 200-byte text is cut to 80, and null data gives an
    // empty string.
    uint32_t n = ev->data ? (ev->length < TEXT_MAX ? ev->length : TEXT_MAX) : 0;
    if (n) std::memcpy(text_buf, ev->data, n);
    text_buf[n] = '\0';
    text_len = static_cast<uint32_t>(n);
    return text_buf;
}

uint32_t summary_text_length() {
    return text_len;
}

const char* summary_name(uint16_t trk, int n) {
    if (trk > song.ntrks) return fixed_text("unused");
    if (!trkbuf_find(trk)) return fixed_text("delete");
    trk_rewind(trk);
    Event ev{};
    while (trk_get_event(trk, &ev) == 0 && ev.delta == 0) {
        if (!is_name_text(ev.status)) continue;
        // An interface name still uses up a count: with n = 1, "MPU" brings n to 0 and the next
        // name text is returned.
        if (--n > 0 || is_interface_name(ev)) continue;
        return summary_text_of(&ev);
    }
    return fixed_text("no name");
}

uint8_t summary_program(uint16_t trk) {
    if (!readable(trk)) return 0;
    trk_rewind(trk);
    Event ev{};
    for (int k = 0; k < PROGRAM_SEARCH; ++k) {
        int r = trk_get_event(trk, &ev);
        // Meta events carry their type byte in status, so the 0x80 test keeps them from being
        // taken for channel messages.
        if (ev.status >= 0x80 && midibyte_kind(ev.status) == MIDI_PROGRAM) return ev.data1;
        if (r != 0) break;
    }
    return 0xFF;
}

uint8_t summary_channel(uint16_t trk) {
    if (!readable(trk)) return 0;
    trk_rewind(trk);
    uint8_t channel = 1;
    Event ev{};
    while (trk_get_event(trk, &ev) == 0) {
        if (ev.status >= 0x80 && ev.status <= 0xEF) {
            // Status 0x93 has the low nibble 3 and gives channel 4.
            channel = static_cast<uint8_t>((ev.status & 0x0F) + 1);
            break;
        }
    }
    trk_chan_set(trk, channel);
    return channel;
}
