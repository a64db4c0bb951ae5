/*
 * Keeps the one editor state and compares list numbers to decide whether the track's bytes are out
 * of date and how to renew them.
 */
#include "eventedit/state.h"

#include "store/convert.h"
#include "store/history.h"
#include "store/song.h"

namespace {
EdState editor;        // the one editor of the program
uint32_t gen_last = 0; // the highest list number handed out; numbers are never handed out twice
} // namespace

EdState& ed_state() {
    return editor;
}

void ed_state_reset() {
    // gen_last stays as it is, so numbers given out after a reset are still new.
    editor = EdState{};
    hist_el_clear();
}

void ed_touch() {
    editor.list_gen = ++gen_last;
}

uint16_t ed_changed() {
    return editor.list_gen != editor.track_gen ? 1 : 0;
}

void ed_track_holds_list() {
    editor.track_gen = editor.list_gen;
}

int16_t ed_write_back() {
    if (!ed_changed()) return ED_BACK_HELD;
    const bool back_as_read = editor.list_gen == editor.read_gen;
    // When the put-back returns 0, control falls through to WriteML.
    if (back_as_read && hist_song_put_back()) {
        ed_track_holds_list();
        return ED_BACK_RESTORED;
    }
    if (WriteML(editor.track) != 0) return ED_BACK_FAILED;
    ed_track_holds_list();
    return ED_BACK_WRITTEN;
}

uint8_t ed_track_channel() {
    const uint16_t ch = trk_chan_get(editor.track);
    // A table value of 0 or 17 gives 1, so callers can subtract 1 safely.
    return ch >= 1 && ch <= 16 ? static_cast<uint8_t>(ch) : 1;
}
