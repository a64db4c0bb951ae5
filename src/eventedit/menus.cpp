#include "eventedit/menus.h"

#include <cstring>
#include <string>

#include "codec/codec.h"
#include "eventedit/commands.h"
#include "eventedit/insert.h"
#include "eventedit/listview.h"
#include "eventedit/state.h"
#include "eventedit/sysex.h"
#include "eventedit/undo.h"
#include "screen/input.h"
#include "screen/screen.h"
#include "screen/window.h"
#include "store/editlist.h"
#include "store/history.h"

namespace {

constexpr uint16_t MENU_X = 50;
constexpr uint16_t MENU_Y = 4;
constexpr uint16_t TEXT_CELLS = 65;             // cells of the text window's field
constexpr uint32_t TEXT_LEN = INP_TEXT_WIDE_LEN_MAX; // bytes of a text it edits, scrolling over them

constexpr MenuRec meta_menu = {"Meta Event",
                               18,
                               14,
                               {"E @SEQ_NO", "X @TXT", "R @COPYRIGHT", "N @SEQ_NAME", "I @INSTRUMENT",
                                "L @LYRIC", "M @MARKER", "C @CUE", "P @CH_PREFIX", "O @MIDI_PORT", "T @TEMPO",
                                "S @SMPTE", "B @BEAT", "K @KEY"}};

constexpr uint8_t meta_types[14] = {META_SEQ_NUMBER,     META_TEXT,   META_COPYRIGHT, META_NAME,
                                    META_INSTRUMENT,     META_LYRIC,  META_MARKER,    META_CUE,
                                    META_CHANNEL_PREFIX, META_PORT,   META_TEMPO,     META_SMPTE,
                                    META_TIME_SIG,       META_KEY_SIG};

constexpr MenuRec midi_menu = {
    "Midi Event",
    18,
    8,
    {"N NOTE ON", "O POLY", "C CONT", "P PROG", "M MONO", "T PITCH", "S SYS-EX[F0]", "E SYS-EX[F7]"}};

constexpr MenuRec key_menu = {"Key Menu", 12, 2, {"1 Major", "2 Minor"}};

constexpr MenuRec major_menu = {"Major Key",
                                12,
                                15,
                                {"1 C", "2 G", "3 D", "4 A", "5 E", "6 B", "7 F#", "8 C#", "9 F", "A Bb",
                                 "B Eb", "C Ab", "D Db", "E Gb", "F Cb"}};

constexpr MenuRec minor_menu = {"Minor Key",
                                12,
                                15,
                                {"1 A", "2 E", "3 B", "4 F#", "5 C#", "6 G#", "7 D#", "8 A#", "9 D", "A G",
                                 "B C", "C F", "D Bb", "E Eb", "F Ab"}};

// A channel message of the MIDI menu: its kind, data bytes, gate and the column the cursor goes to.
struct ShortItem {
    uint8_t kind;
    uint8_t d1;
    uint8_t d2;
    uint32_t gate;
    uint16_t col;
};

// The note sounds from the start: a velocity of 0 would be saved as a note-off, a gate of 0 not at all.
constexpr ShortItem midi_items[6] = {
    {0x90, 0, ED_NEW_NOTE_VEL, ED_NEW_NOTE_GATE, ED_NOTE.col},
    {0xA0, 0, 0, 0, ED_KEY.col},
    {0xB0, 0, 0, 0, ED_KEY.col},
    {0xC0, 0, EV_NO_DATA, 0, ED_KEY.col},
    {0xD0, 0, EV_NO_DATA, 0, ED_KEY.col},
    {0xE0, 0, 0, 0, ED_KEY.col},
};

// The text window on a text of meta type `type` starting from init; the typed text, null after ESC.
const char* ask_text(uint8_t type, const char* init) {
    const char* text = inp_box(7, 10, ev_meta_tag(type), TEXT_CELLS, TEXT_LEN, init);
    // ESC hands init back unchanged: only a new buffer means RETURN
    return text == init ? nullptr : text;
}

// Why the text field cannot take the text event ev exactly, or null when it can: the field holds a
// megabyte and shows neither a control byte nor a Shift-JIS lead byte without its second byte.
const char* text_field_refuses(const Event& ev) {
    if (ev.length > TEXT_LEN) return "Text of more than 1048575 bytes: left as it is";
    bool second_byte = false;
    for (uint32_t i = 0; i < ev.length; ++i) {
        const uint8_t b = ev.data[i];
        if (b < 0x20 || b == 0x7F) return "Text with control bytes: left as it is";
        second_byte = !second_byte && sjis_lead(b);
    }
    return second_byte ? "Text with a broken Shift-JIS character: left as it is" : nullptr;
}

} // namespace

uint32_t ed_ev_insert_text(uint8_t type, const char* init) {
    const char* text = ask_text(type, init);
    if (text == nullptr) return 0;
    return ed_ev_insert_long(type, reinterpret_cast<const uint8_t*>(text),
                             static_cast<uint32_t>(std::strlen(text)));
}

void ed_ev_edit_text() {
    const uint32_t old = ed_state().cur;
    Event ev{};
    el_unpack(old, &ev);
    if (const char* why = text_field_refuses(ev)) {
        msg_until_key(why);
        return;
    }
    if (!ed_ev_step_begin(old, 1)) return;
    // The whole text, where a summary holds its first 80 bytes; an empty text has no data block.
    std::string whole(ev.length ? reinterpret_cast<const char*>(ev.data) : "", ev.length);
    const char* text = ask_text(ev.status, whole.c_str());
    const uint32_t n = text ? static_cast<uint32_t>(std::strlen(text)) : 0;
    // ESC, or RETURN on a text left as it was, changes nothing.
    if (text == nullptr || (n == ev.length && (n == 0 || std::memcmp(text, ev.data, n) == 0))) {
        hist_el_cancel();
        return;
    }
    ed_replace_current(ev.status, reinterpret_cast<const uint8_t*>(text), n);
}

uint32_t ed_ev_key_menu() {
    const int16_t mode = menu_select(MENU_X, MENU_Y, key_menu);
    if (mode < 0) return 0;
    const int16_t i = menu_select(MENU_X, MENU_Y, mode == 0 ? major_menu : minor_menu);
    if (i < 0) return 0;
    const uint8_t key[2] = {static_cast<uint8_t>(i <= 7 ? i : 7 - i), static_cast<uint8_t>(mode)};
    return ed_ev_insert_long(0x59, key, 2);
}

void ed_ev_meta_menu() {
    EdState& ed = ed_state();
    const int16_t i = menu_select(MENU_X, MENU_Y, meta_menu);
    if (i < 0) return;
    const uint8_t type = meta_types[i];
    if (type >= META_TEXT && type <= META_CUE) {
        ed_ev_insert_text(type, nullptr);
    } else if (type == META_CHANNEL_PREFIX || type == META_PORT) {
        const uint8_t zero = 0;
        ed_ev_insert_long(type, &zero, 1);
        ed.col = ED_GATE.col;
    } else if ((type == META_TEMPO || type == META_TIME_SIG) && ed.track != 1) {
        msg_row(2, "TEMPO and BEAT go in track 1, where every track's player reads them");
    } else if (type == META_TEMPO) {
        uint8_t tempo[3];
        ev_bpm_tempo(tempo, 120);
        ed_ev_insert_long(type, tempo, 3);
        ed.col = ED_VEL.col;
    } else if (type == META_TIME_SIG) {
        uint8_t beat[4];
        ev_beat_put(beat, 4, 4, 24, 8);
        ed_ev_insert_long(type, beat, 4);
        ed.col = ED_KEY.col;
    } else if (type == META_KEY_SIG) {
        ed_ev_key_menu();
    } else {
        msg_row(2, "@SEQ_NO and @SMPTE are kept as loaded: the editor does not enter them");
    }
    ed_ev_reposition();
}

void ed_ev_midi_menu() {
    const int16_t i = menu_select(MENU_X, MENU_Y, midi_menu);
    if (i < 0) return;
    if (i < 6) {
        const ShortItem& s = midi_items[i];
        ed_ev_insert_short(s.kind, s.d1, s.d2, s.gate);
        ed_state().col = s.col;
    } else {
        ed_ev_sysex(0, i == 6 ? MIDI_SYSEX : MIDI_SYSEX_END);
    }
    ed_ev_reposition();
}

void ed_ev_modify() {
    EdState& ed = ed_state();
    Event ev{};
    el_unpack(ed.cur, &ev);
    ed.col = ED_VEL.col;
    if (ev.status >= META_TEXT && ev.status <= META_CUE)
        ed_ev_edit_text();
    else if (ev.status == MIDI_SYSEX || ev.status == MIDI_SYSEX_END)
        ed_ev_sysex(1, ev.status);
    else
        msg_row(2, "Modify opens texts and SysEx messages; this event changes in its columns");
    ed_ev_reposition();
}
