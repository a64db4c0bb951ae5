#include "eventedit/stepin.h"

#include <cstdio>
#include <string>

#include "eventedit/commands.h"
#include "eventedit/state.h"
#include "eventedit/undo.h"
#include "midi/midi.h"
#include "midi/midiin.h"
#include "midibyte/midibyte.h"
#include "screen/screen.h"
#include "store/history.h"

namespace {

constexpr uint8_t CC_SUSTAIN = 64;
constexpr uint8_t PEDAL_DOWN = 64; // a sustain value of 64 or more holds the pedal down
// Row 2's input field: after "MARK SET", before "Free:".
constexpr uint16_t FIELD_X = 56;
constexpr uint16_t FIELD_W = 8;

struct Chord {
    bool open = false;     // a history step holds the notes put in since its first
    uint8_t first_channel; // the first note's channel and key: the chord lasts while it is held
    uint8_t first_key;
    uint32_t first_cell;
    uint32_t count;
};

struct StepIn {
    Chord chord;
    uint32_t step_cell = 0; // the note last played in, while no key has acted since
    uint32_t step = 0;      // the step it took, rests left out: the next note's
    uint32_t rests = 0;     // pedal presses since the last note
    bool pedal[16] = {};    // each channel's sustain pedal is down
};
StepIn st;

// The chord's notes become one history step.
void end_chord() {
    if (!st.chord.open) return;
    st.chord.open = false;
    hist_el_end(st.chord.first_cell, st.chord.count);
}

bool is_note_on(const MidiInMsg& m) {
    return midibyte_kind(m.status) == MIDI_NOTE_ON && m.data2 != 0;
}

bool is_note_off(const MidiInMsg& m) {
    return midibyte_kind(m.status) == MIDI_NOTE_OFF || (midibyte_kind(m.status) == MIDI_NOTE_ON && m.data2 == 0);
}

// A note that begins a note or a chord: it takes the last note's step, and one more for each rest.
bool begin_chord(const MidiInMsg& m) {
    if (!ed_ev_step_begin(0, 0)) return false;
    const uint32_t step = st.step_cell != 0 && st.step_cell == ed_state().cur ? st.step : ed_ev_last_step(0);
    const uint64_t delta = static_cast<uint64_t>(step) * (1 + st.rests);
    const uint32_t c =
        ed_ev_put_played(m.data1, m.data2, delta > TICKS_MAX ? TICKS_MAX : static_cast<uint32_t>(delta));
    if (c == 0) {
        hist_el_cancel();
        return false;
    }
    st.rests = 0;
    st.chord = {true, static_cast<uint8_t>(m.status & 0x0F), m.data1, c, 1};
    st.step_cell = c;
    st.step = step;
    return true;
}

// A later note of the chord: at the same time, after the last one.
bool add_to_chord(const MidiInMsg& m) {
    const uint32_t c = ed_ev_put_played(m.data1, m.data2, 0);
    if (c == 0) return false;
    ++st.chord.count;
    st.step_cell = c;
    return true;
}

bool note_on(const MidiInMsg& m) {
    if (!ed_state().insert) {
        ed_ev_played_key(m.data1, m.data2);
        return true;
    }
    return st.chord.open ? add_to_chord(m) : begin_chord(m);
}

void note_off(const MidiInMsg& m) {
    if (st.chord.open && (m.status & 0x0F) == st.chord.first_channel && m.data1 == st.chord.first_key)
        end_chord();
}

// A press of the sustain pedal in insert mode is a rest: it ends a chord being played.
bool controller(const MidiInMsg& m) {
    if (m.data1 != CC_SUSTAIN) return false;
    bool& down = st.pedal[m.status & 0x0F];
    const bool pressed = !down && m.data2 >= PEDAL_DOWN;
    down = m.data2 >= PEDAL_DOWN;
    if (!pressed || !ed_state().insert) return false;
    end_chord();
    ++st.rests;
    return true;
}

// The field's text (at most FIELD_W characters): what waits for the next note, else where the input
// comes from.
std::string field_text() {
    if (st.rests != 0) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "Rest%4u", st.rests > 9999 ? 9999 : st.rests);
        return buf;
    }
    const std::string source = midiin_source();
    if (source.empty()) return "";
    std::string at = source;
    const size_t open = source.find(" (");
    if (open != std::string::npos) at = source.substr(open + 2, source.find(')', open) - open - 2);
    if (at.rfind("hw:", 0) == 0) at.erase(0, 3);
    const std::string more = source.find(" more") != std::string::npos ? "+" : "";
    std::string text = "In " + at + more;
    if (text.size() > FIELD_W) text = "In" + at + more;
    return text.substr(0, FIELD_W);
}

} // namespace

bool ed_ev_midi_in(const MidiInMsg& m) {
    if (m.status == 0xF0) return false;
    midi_thru(static_cast<uint8_t>(midibyte_kind(m.status) | (ed_track_channel() - 1)), m.data1, m.data2);
    bool moved = false;
    if (is_note_on(m))
        moved = note_on(m);
    else if (is_note_off(m))
        note_off(m);
    else if (midibyte_kind(m.status) == MIDI_CONTROL)
        moved = controller(m);
    return moved;
}

void ed_ev_midi_key() {
    end_chord();
    st.step_cell = 0;
}

void ed_ev_midi_reset() {
    end_chord();
    st = StepIn{};
}

void ed_ev_midi_indicator() {
    scr_attr(ATTR_NORMAL);
    scr_fill(FIELD_X, 2, ' ', FIELD_W);
    scr_attr(ATTR_REVERSE);
    scr_puts(FIELD_X, 2, field_text().c_str());
    scr_attr(ATTR_NORMAL);
}

void ed_ev_midi_stale(const MidiInMsg& m) {
    if (is_note_off(m)) midi_thru(static_cast<uint8_t>(MIDI_NOTE_OFF | (ed_track_channel() - 1)), m.data1, 0);
    if (midibyte_kind(m.status) == MIDI_CONTROL && m.data1 == CC_SUSTAIN) st.pedal[m.status & 0x0F] = m.data2 >= PEDAL_DOWN;
}
