#include "store/convert.h"

#include <cstring>

#include "screen/screen.h"
#include "screen/window.h"
#include "store/editlist.h"
#include "store/song.h"
#include "store/trkbuf.h"
#include "store/trkio.h"

namespace {

const char CONVERTING[] = "Now data converting!";

// A note is open for one status and key at a time: a new note-on of the same key and channel ends the
// older note (ReadML), a note sounding again is retriggered (WriteML). So the tables hold one entry
// for every status and key byte and never run out.
constexpr int KEYS = 256;
constexpr int CHANNELS = 16;
constexpr int NOTE_STATUSES = 32; // 80h-9Fh: a cell of either may be written as a note

// Note-ons of ReadML still waiting for their note-off, by channel and key.
struct PendNote {
    uint32_t time; // absolute time of the note-on
    uint32_t cell; // 0 when no note is pending
};
PendNote pend[CHANNELS][KEYS];

// Notes of WriteML whose note-off is still to come, in the order of their note-ons, and where each
// status and key stands among them.
struct SoundingNote {
    uint8_t status;
    uint8_t key;
    uint32_t remaining; // ticks until its note-off
};
SoundingNote sounding[NOTE_STATUSES * KEYS];
uint16_t sounding_count;
uint16_t sounding_at[NOTE_STATUSES][KEYS]; // position in sounding + 1, 0 when not sounding

// State of one WriteML pass.
struct PassState {
    uint32_t d;        // ticks since the last event written
    uint32_t r;        // ticks until the current cell is due
    uint32_t s;        // length of the current step
    uint32_t m;        // ticks until the next note-off or cell
    uint16_t more;     // another step is needed
    uint32_t current;  // the cell due next, 0 when no cell is left
    uint64_t now;      // time of the current step
    uint64_t last_put; // time of the last event written
    uint64_t eot_at;   // time of the list's own end-of-track
    bool eot_seen;     // the list's end-of-track has come due
};
PassState ps;

void note_pend_clear() {
    std::memset(pend, 0, sizeof pend);
}

void note_pend_add(uint16_t trk, uint32_t cell, uint8_t status, uint8_t key) {
    pend[status & 0x0F][key] = PendNote{trk_cursor(trk).abs_time, cell};
}

// Gives the pending note its gate, from its note-on to the track's current time.
void end_pending(uint16_t trk, PendNote& p) {
    Event note{};
    el_unpack(p.cell, &note);
    note.gate = trk_cursor(trk).abs_time - p.time;
    el_pack(p.cell, &note);
    p = PendNote{0, 0};
}

// Ends the pending note of that status and key, if there is one, at the track's current time; a
// note-off without a pending note-on is dropped.
void note_pend_close(uint16_t trk, uint8_t status, uint8_t key) {
    PendNote& p = pend[status & 0x0F][key];
    if (p.cell != 0) end_pending(trk, p);
}

// At the end of the track every note still pending lasts to the end-of-track.
void note_pend_close_all(uint16_t trk) {
    for (auto& channel : pend)
        for (PendNote& p : channel)
            if (p.cell != 0) end_pending(trk, p);
}

// Writes ev now: its delta is the time since the last event written.
void put_now(uint16_t trk, Event* ev) {
    ev->delta = ps.d;
    ps.d = 0;
    ps.last_put = ps.now;
    trk_put_event(trk, ev);
}

void put_note_off(uint16_t trk, uint8_t status, uint8_t key) {
    Event off{};
    off.status = status;
    off.data1 = key;
    off.data2 = 0;
    put_now(trk, &off);
}

uint16_t& sounding_index(uint8_t status, uint8_t key) {
    return sounding_at[status - 0x80][key];
}

void sounding_clear() {
    std::memset(sounding_at, 0, sizeof sounding_at);
    sounding_count = 0;
}

// Takes the note at position i out of the sounding notes; the later ones move up.
void sounding_remove(uint16_t i) {
    sounding_index(sounding[i].status, sounding[i].key) = 0;
    for (uint16_t j = i + 1; j < sounding_count; ++j) {
        sounding[j - 1] = sounding[j];
        sounding_index(sounding[j - 1].status, sounding[j - 1].key) = j;
    }
    --sounding_count;
}

// The note-offs due in this step, in the order of their note-ons; the notes still sounding keep that
// order.
void ml_note_offs(uint16_t trk) {
    uint16_t kept = 0;
    for (uint16_t i = 0; i < sounding_count; ++i) {
        SoundingNote n = sounding[i];
        if (n.remaining <= ps.s) {
            put_note_off(trk, n.status, n.key);
            sounding_index(n.status, n.key) = 0;
            continue;
        }
        n.remaining -= ps.s;
        if (n.remaining < ps.m) ps.m = n.remaining;
        sounding[kept++] = n;
        sounding_index(n.status, n.key) = kept;
    }
    sounding_count = kept;
}

void ml_note_on(uint16_t trk, Event* ev) {
    const uint32_t g = ev->gate;
    ev->gate = 0;
    uint16_t& at = sounding_index(ev->status, ev->data1);
    if (at != 0) {
        // The same note still sounding is retriggered: its note-off, then the new note-on.
        put_note_off(trk, ev->status, ev->data1);
        if (g == 0)
            sounding_remove(static_cast<uint16_t>(at - 1));
        else
            sounding[at - 1].remaining = g;
    } else if (g != 0) {
        sounding[sounding_count++] = SoundingNote{ev->status, ev->data1, g};
        at = sounding_count;
    }
    put_now(trk, ev);
    if (g == 0) {
        put_note_off(trk, ev->status, ev->data1); // a note without length: its note-off at once
        return;
    }
    if (g < ps.m) ps.m = g;
}

void ml_put_due(uint16_t trk) {
    while (ps.current != 0 && ps.r == 0) {
        Event ev{};
        el_unpack(ps.current, &ev);
        uint8_t s = ev.status;
        if (s == META_EOT) {
            // Not written here: the pass puts the track's end after everything else.
            ps.eot_seen = true;
            ps.eot_at = ps.now;
        } else if (s >= 0x80 && s <= 0x9F) {
            ml_note_on(trk, &ev);
        } else if (s < 0x80 || (s >= 0xA0 && s <= 0xEF) || s == MIDI_SYSEX || s == MIDI_SYSEX_END) {
            put_now(trk, &ev);
        }
        ps.current = ev.next;
        if (ps.current != 0) ps.r = el_delta(ps.current);
    }
}

void ml_pass(uint16_t trk) {
    sounding_clear();
    ps = PassState{};
    ps.current = el_next(el_head);
    if (ps.current != 0) ps.r = el_delta(ps.current);
    ps.more = 1;
    while (ps.more) {
        ps.s = ps.m;
        ps.d += ps.s;
        ps.now += ps.s;
        ps.m = 0xFFFFFFFFu;
        ml_note_offs(trk);
        if (ps.current != 0) {
            ps.r -= ps.s;
            ml_put_due(trk);
            if (ps.current != 0 && ps.r < ps.m) ps.m = ps.r;
        }
        ps.more = ps.current != 0 || sounding_count != 0;
    }
    // The track ends where the list's end-of-track stands, unless an event was written after that
    // time: then one quarter note after the last event.
    Event eot{};
    eot.status = META_EOT;
    if (ps.eot_seen && ps.last_put <= ps.eot_at)
        eot.delta = static_cast<uint32_t>(ps.eot_at - ps.last_put);
    else
        eot.delta = song.division;
    trk_put_event(trk, &eot);
}

} // namespace

int ReadML(uint16_t trk) {
    if (trk > song.ntrks) return 2;
    WinRec win;
    msg_open(&win, CONVERTING);
    el_clear();
    uint32_t last = el_head;
    uint32_t carried = 0;
    trk_rewind(trk);
    note_pend_clear();
    // One Event for the whole track: the reader leaves fields as they were for bytes it cannot decode.
    // A track without a block reads as its end at once, so its list holds only an end-of-track event.
    Event ev{};
    int end = 0;
    while (!end) {
        end = trk_get_event(trk, &ev) == 1;
        ev.prev = last;
        ev.next = 0;
        carried += ev.delta;
        uint8_t kind = midibyte_kind(ev.status);
        if (kind == MIDI_NOTE_OFF) {
            note_pend_close(trk, static_cast<uint8_t>(ev.status + 0x10), ev.data1);
            continue;
        }
        if (kind == MIDI_NOTE_ON && ev.data2 == 0) {
            note_pend_close(trk, ev.status, ev.data1);
            continue;
        }
        ev.delta = carried;
        ev.gate = 0;
        last = el_insert(&ev);
        carried = 0;
        if (last == 0) {
            win_close(win);
            return 1;
        }
        if (kind == MIDI_NOTE_ON) {
            note_pend_close(trk, ev.status, ev.data1);
            note_pend_add(trk, last, ev.status, ev.data1);
        }
    }
    note_pend_close_all(trk);
    win_close(win);
    return 0;
}

int WriteML(uint16_t trk) {
    if (trk == 0) return 1;
    WinRec win;
    msg_open(&win, CONVERTING);
    trk_rewind_counting(trk);
    ml_pass(trk);
    if (!trkbuf_alloc(trk, trk_cursor(trk).wr_count)) {
        win_close(win);
        con_puts("Out of memory![WriteML]\n");
        return 1;
    }
    trk_rewind(trk);
    ml_pass(trk);
    win_close(win);
    return 0;
}
