#include "store/convert.h"

#include "screen/platform/console.h"
#include "screen/window.h"
#include "store/editlist.h"
#include "store/song.h"
#include "store/trkbuf.h"
#include "store/trkio.h"

namespace {

constexpr int NOTE_SLOTS = 48;
constexpr uint32_t NONE_DUE = 0xFFFFFFFFu;
constexpr uint32_t NOTHING_YET = 0xFFFFFFFEu;
const char CONVERTING[] = "Now data converting!";

// Note-ons of ReadML still waiting for their note-off, in order of arrival.
struct PendNote {
    uint32_t time;
    uint16_t cell; // 0 when the entry is free
    int16_t next;  // next entry in use, -1 for none
};
PendNote pend[NOTE_SLOTS];
int16_t pend_head;
int16_t pend_tail;

// Notes of WriteML whose note-off is still to come.
struct SoundingNote {
    uint8_t status; // 0 when the slot is free
    uint8_t key;
    uint16_t remaining;
};
SoundingNote sounding[NOTE_SLOTS];

// State of one WriteML pass.
struct PassState {
    uint32_t d;       // ticks since the last event written
    uint32_t r;       // ticks until the current cell is due, NONE_DUE when no cell is left
    uint32_t s;       // length of the current step
    uint32_t m;       // ticks until the next note-off or cell
    uint16_t more;    // another step is needed
    uint16_t current; // the cell due next
};
PassState ps;

void note_pend_clear() {
    for (PendNote& p : pend)
        p = PendNote{0, 0, -1};
    pend_head = pend_tail = -1;
}

void note_pend_add(uint16_t trk, uint16_t cell) {
    for (int16_t i = 0; i < NOTE_SLOTS; ++i) {
        if (pend[i].cell != 0) continue;
        pend[i] = PendNote{trk_cursor[trk].abs_time, cell, -1};
        if (pend_head < 0)
            pend_head = i;
        else
            pend[pend_tail].next = i;
        pend_tail = i;
        return;
    }
}

// Ends the oldest pending note of that status and key at the track's current time.
void note_pend_close(uint16_t trk, uint8_t status, uint8_t key) {
    int16_t before = -1;
    for (int16_t i = pend_head; i >= 0; before = i, i = pend[i].next) {
        Event note{};
        el_unpack(pend[i].cell, &note);
        if (note.status != status || note.data1 != key) continue;
        note.gate = static_cast<uint16_t>(trk_cursor[trk].abs_time - pend[i].time);
        el_pack(pend[i].cell, &note);
        if (before < 0)
            pend_head = pend[i].next;
        else
            pend[before].next = pend[i].next;
        if (pend_tail == i) pend_tail = before;
        pend[i] = PendNote{0, 0, -1};
        return;
    }
}

void put_note_off(uint16_t trk, uint8_t status, uint8_t key) {
    Event off{};
    off.delta = ps.d;
    off.status = status;
    off.data1 = key;
    off.data2 = 0;
    trk_put_event(trk, &off);
    ps.d = 0;
}

void ml_note_offs(uint16_t trk) {
    for (SoundingNote& n : sounding) {
        if (n.status == 0) continue;
        if (n.remaining <= ps.s) {
            put_note_off(trk, n.status, n.key);
            n.status = 0;
        } else {
            ps.more = 1;
            n.remaining = static_cast<uint16_t>(n.remaining - ps.s);
            if (n.remaining < ps.m) ps.m = n.remaining;
        }
    }
}

void ml_note_on(uint16_t trk, Event* ev) {
    uint16_t g = ev->gate;
    ev->gate = 0;
    if (g == 0) return; // a note without a length is not written
    int slot = 0;
    for (int i = 0; i < NOTE_SLOTS; ++i) {
        if (sounding[i].status == 0) {
            slot = i;
            continue;
        }
        if (sounding[i].status == ev->status && sounding[i].key == ev->data1) {
            put_note_off(trk, ev->status, ev->data1);
            ev->delta = 0;
            trk_put_event(trk, ev);
            sounding[i].remaining = g;
            if (g < ps.m) ps.m = g;
            return;
        }
    }
    if (sounding[slot].status != 0) return; // all slots sounding: the note is dropped
    sounding[slot] = SoundingNote{ev->status, ev->data1, g};
    ev->delta = ps.d;
    trk_put_event(trk, ev);
    ps.d = 0;
    if (g < ps.m) ps.m = g;
}

void ml_put_due(uint16_t trk) {
    while (ps.r == 0) {
        Event ev{};
        el_unpack(ps.current, &ev);
        uint8_t s = ev.status;
        if (s == META_EOT) {
            ps.r = NONE_DUE; // the pass writes the track's own end
        } else if (s >= 0x80 && s <= 0x9F) {
            ml_note_on(trk, &ev);
        } else if (s < 0x80 || (s >= 0xA0 && s <= 0xEF) || s == MIDI_SYSEX || s == MIDI_SYSEX_END) {
            ev.delta = ps.d;
            ps.d = 0;
            trk_put_event(trk, &ev);
        }
        ps.current = ev.next;
        if (ps.current == 0) {
            if (ps.r == 0) ps.r = NONE_DUE;
        } else {
            Event nx{};
            el_unpack(ps.current, &nx);
            ps.r = nx.delta;
        }
    }
}

uint32_t cell_delta(uint16_t c) {
    Event ev{};
    el_unpack(c, &ev);
    return ev.delta;
}

void ml_pass(uint16_t trk) {
    for (SoundingNote& n : sounding)
        n = SoundingNote{0, 0, 0};
    ps = PassState{};
    Event head{};
    el_unpack(el_head, &head);
    ps.current = head.next;
    ps.r = ps.current ? cell_delta(ps.current) : NONE_DUE;
    ps.more = 1;
    while (ps.more) {
        ps.more = 0;
        ps.s = ps.m;
        ps.d += ps.s;
        ps.m = NOTHING_YET;
        ml_note_offs(trk);
        if (ps.r != NONE_DUE) {
            ps.more = 1;
            ps.r -= ps.s;
            if (ps.r == 0) ml_put_due(trk);
            if (ps.r < ps.m) ps.m = ps.r;
        }
    }
    // The track always ends one quarter note after its last written event.
    Event eot{};
    eot.delta = song.division;
    eot.status = META_EOT;
    trk_put_event(trk, &eot);
}

} // namespace

int ReadML(uint16_t trk) {
    if (trk > song.ntrks || trk > ZKT_MAX_TRACKS) return 2;
    WinRec win;
    msg_open(&win, CONVERTING);
    el_clear();
    uint16_t last = el_head;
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
        uint8_t kind = ev.status & 0xF0;
        if (kind == 0x80) {
            note_pend_close(trk, static_cast<uint8_t>(ev.status + 0x10), ev.data1);
            continue;
        }
        if (kind == 0x90 && ev.data2 == 0) {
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
        if (kind == 0x90) {
            note_pend_close(trk, ev.status, ev.data1);
            note_pend_add(trk, last);
        }
    }
    win_close(win);
    return 0;
}

int WriteML(uint16_t trk) {
    if (trk == 0 || trk > ZKT_MAX_TRACKS) return 1;
    WinRec win;
    msg_open(&win, CONVERTING);
    trk_rewind(trk);
    count_only = 1;
    ml_pass(trk);
    if (!zkt_trkbuf_alloc(trk, trk_cursor[trk].wr_count)) {
        win_close(win);
        con_puts("Out of memory![WriteML]\n");
        return 1;
    }
    trk_rewind(trk);
    ml_pass(trk);
    win_close(win);
    return 0;
}
