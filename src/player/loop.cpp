/*
 * Counts the notes sounding and remembers the channel state and tempo of chased events, so a wrap
 * can end those notes and put the state out again. loop_reset comes first, since zeroed arrays
 * would read as real values rather than as NONE. loop_note then takes events one by one, and
 * loop_wrap plays the result back through put. A wrap clears only the note counts, so the kept
 * state serves the next wrap too.
 */
#include "player/loop.h"

#include <cstring>

namespace {

constexpr uint8_t NONE = 0xFF; // no value seen (data bytes are below 80h)

uint8_t sounding[16][128]; // note-ons queued less note-offs, by channel and key
uint8_t program[16];
uint8_t pressure[16];
uint8_t bend_lsb[16];
uint8_t bend_msb[16];
uint8_t ctrl[16][128];
const uint8_t* tempo; // data of the last tempo event before the start, null for none

// 500000 microseconds per quarter: the 120 BPM every play starts at.
constexpr uint8_t START_TEMPO[3] = {0x07, 0xA1, 0x20};

void put_short(void (*put)(uint16_t, const Event*), uint8_t status, uint8_t d1, uint8_t d2) {
    Event ev{};
    ev.status = status;
    ev.data1 = d1;
    ev.data2 = d2;
    put(1, &ev);
}

void keep_state(const Event* ev) {
    const uint8_t ch = ev->status & 0x0F;
    switch (midibyte_kind(ev->status)) {
    case MIDI_CONTROL:
        // The masks keep the index inside the table and the value below 80h, so a stored value
        // can't be mistaken for NONE.
        ctrl[ch][ev->data1 & 0x7F] = ev->data2 & 0x7F;
        break;
    case MIDI_PROGRAM:
        program[ch] = ev->data1 & 0x7F;
        break;
    case MIDI_CHANNEL_PRESSURE:
        pressure[ch] = ev->data1 & 0x7F;
        break;
    case MIDI_PITCH_BEND:
        bend_lsb[ch] = ev->data1 & 0x7F;
        bend_msb[ch] = ev->data2 & 0x7F;
        break;
    default:
        break;
    }
}

} // namespace

void loop_reset() {
    std::memset(sounding, 0, sizeof sounding);
    std::memset(program, NONE, sizeof program);
    std::memset(pressure, NONE, sizeof pressure);
    std::memset(bend_lsb, NONE, sizeof bend_lsb);
    std::memset(bend_msb, NONE, sizeof bend_msb);
    std::memset(ctrl, NONE, sizeof ctrl);
    tempo = nullptr;
}

void loop_note(const Event* ev, bool chased) {
    if (ev->status < 0x80) {
        // Only the pointer is kept, so the event's data must stay valid until a later tempo
        // replaces it or loop_reset drops it.
        if (chased && ev->status == META_TEMPO && ev->data1 == 0 && ev->data2 >= 3 && ev->data)
            tempo = ev->data;
        return;
    }
    if (ev->status >= 0xF0) return;
    const uint8_t kind = midibyte_kind(ev->status);
    uint8_t& n = sounding[ev->status & 0x0F][ev->data1 & 0x7F];
    if (kind == MIDI_NOTE_ON && ev->data2 != 0) {
        // Stops at 255: one more would turn the count to 0 and the wrap would send no note-offs
        // for the key.
        if (n < 0xFF) ++n;
    } else if (kind == MIDI_NOTE_OFF || kind == MIDI_NOTE_ON) {
        if (n > 0) --n;
    } else if (chased) {
        keep_state(ev);
    }
}

void loop_wrap(bool restart, void (*put)(uint16_t track, const Event* ev)) {
    for (uint8_t ch = 0; ch < 16; ++ch) {
        for (uint8_t key = 0; key < 128; ++key) {
            const uint8_t n = sounding[ch][key];
            sounding[ch][key] = 0; // before the note-offs, which are noted as they are queued
            for (uint8_t i = 0; i < n; ++i)
                put_short(put, static_cast<uint8_t>(MIDI_NOTE_OFF | ch), key, 0x40);
        }
    }
    if (!restart) return;
    Event t{};
    t.status = META_TEMPO;
    el_set_long(&t, 3, const_cast<uint8_t*>(tempo ? tempo : START_TEMPO));
    put(1, &t);
    // The resets go before the kept controllers, as they would undo values such as hold or
    // expression sent earlier.
    for (uint8_t ch = 0; ch < 16; ++ch)
        put_short(put, static_cast<uint8_t>(MIDI_CONTROL | ch), CC_RESET_ALL, 0);
    for (uint8_t ch = 0; ch < 16; ++ch) {
        if (program[ch] != NONE) put_short(put, static_cast<uint8_t>(MIDI_PROGRAM | ch), program[ch], EV_NO_DATA);
        for (uint8_t c = 0; c < 128; ++c)
            if (ctrl[ch][c] != NONE) put_short(put, static_cast<uint8_t>(MIDI_CONTROL | ch), c, ctrl[ch][c]);
        if (pressure[ch] != NONE) put_short(put, static_cast<uint8_t>(MIDI_CHANNEL_PRESSURE | ch), pressure[ch], EV_NO_DATA);
        // Both bend bytes are stored together, so testing one is enough.
        if (bend_lsb[ch] != NONE) put_short(put, static_cast<uint8_t>(MIDI_PITCH_BEND | ch), bend_lsb[ch], bend_msb[ch]);
    }
}
