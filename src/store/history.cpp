#include "store/history.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "store/editlist.h"
#include "store/measure.h"
#include "store/song.h"
#include "store/trkbuf.h"

namespace {

// What undoing or redoing a song step does at its track.
constexpr uint8_t OP_SWAP = 0;  // the track's bytes and the kept ones change places
constexpr uint8_t OP_OPEN = 1;  // a track with the kept bytes is put in, the later ones move up
constexpr uint8_t OP_CLOSE = 2; // the track's bytes are kept and it is taken out
constexpr uint8_t OP_ALL = 3;   // every track's bytes and the kept ones change places

// One step of either history. `other` holds the bytes of the side the song is not at: for a song
// step the track's bytes (`present` 0: the track had no block), for an edit-list step `n_other`
// events in the packed form below.
struct Step {
    uint8_t* other;
    uint32_t size;
    // edit list
    uint32_t pos;     // ordinal of the step's first event in the list (0: the first event)
    uint32_t count;   // events of the step that stand in the list from pos
    uint32_t n_other; // events packed in other
    // song
    uint8_t op;
    uint8_t present;
    uint16_t track;
    uint32_t generation;               // store generation of the song the step belongs to
    uint32_t state;                    // the other side's state number (song or list)
    SongHeader header;                 // the other side's song header
    std::vector<uint16_t> chan;        // and channel table
};

struct History {
    Step steps[HIST_STEPS];
    uint16_t base;  // ring index of the oldest step
    uint16_t done;  // steps that can be undone: the oldest ones
    uint16_t total; // those and the steps that can be redone
    Step open;      // the step between its begin and its end
    uint16_t depth; // begins not yet ended
};

History song_hist;
History el_hist;
uint32_t budget = HIST_BUDGET;
uint32_t used;

// Ordinary memory for a step's bytes, counted against the budget. Nothing to take gives null.
bool take(uint32_t n, Step* s) {
    s->other = nullptr;
    s->size = 0;
    if (n == 0) return true;
    if (n > budget) return false;
    s->other = static_cast<uint8_t*>(std::malloc(n));
    if (!s->other) return false;
    s->size = n;
    used += n;
    return true;
}

void give(Step* s) {
    std::free(s->other);
    used -= s->size;
    s->other = nullptr;
    s->size = 0;
}

Step& step_at(History& h, uint16_t i) {
    return h.steps[(h.base + i) % HIST_STEPS];
}

void drop_oldest(History& h) {
    give(&step_at(h, 0));
    h.base = static_cast<uint16_t>((h.base + 1) % HIST_STEPS);
    --h.done;
    --h.total;
}

void drop_redo(History& h) {
    for (; h.total > h.done; --h.total)
        give(&step_at(h, static_cast<uint16_t>(h.total - 1)));
}

void forget(History& h) {
    drop_redo(h);
    while (h.done > 0)
        drop_oldest(h);
    give(&h.open);
    h.depth = 0;
}

// Drops the oldest steps that can be undone until both histories fit the budget: the song's first,
// as they are older than those of the event editor's visit. `keep`, just undone or redone, stays.
void trim(const Step* keep) {
    for (History* h : {&song_hist, &el_hist}) {
        while (used > budget && h->done > 0 && &step_at(*h, 0) != keep)
            drop_oldest(*h);
    }
}

// Records the open step as the latest; the steps that could have been redone go.
void push(History& h) {
    drop_redo(h);
    if (h.total == HIST_STEPS) drop_oldest(h);
    Step& s = step_at(h, h.total);
    s = h.open;
    h.open = Step{};
    h.done = ++h.total;
    trim(&s);
}

// ---- song steps

bool same_header(const SongHeader& a, const SongHeader& b) {
    return a.format == b.format && a.ntrks == b.ntrks && a.division == b.division;
}

// A new song (the store was emptied) has no history.
void follow_store() {
    if (song_hist.total > 0 && step_at(song_hist, 0).generation != trkbuf_generation()) forget(song_hist);
}

// Keeps a copy of the track's bytes in s; false when they do not fit in the history.
bool keep_track(uint16_t t, Step* s) {
    uint8_t* h = trkbuf_find(t);
    s->present = h != nullptr;
    const uint32_t len = h ? trkbuf_getlen(t) : 0;
    if (!take(len, s)) return false;
    if (len) std::memcpy(s->other, trkbuf_data(h), len);
    return true;
}

bool track_holds(uint16_t t, const Step& s) {
    uint8_t* h = trkbuf_find(t);
    if ((h != nullptr) != (s.present != 0)) return false;
    if (!h) return true;
    return trkbuf_getlen(t) == s.size && (s.size == 0 || std::memcmp(trkbuf_data(h), s.other, s.size) == 0);
}

// Whether the store has room for the kept bytes of s in place of the block of track `replaced`
// (0: none): the block, its header and the terminal header after it.
bool room_for(const Step& s, uint16_t replaced) {
    if (!s.present) return true;
    uint64_t room = trkbuf_free(trkbuf_terminal());
    if (replaced && trkbuf_find(replaced)) room += trkbuf_getlen(replaced) + TRKBUF_HDR;
    return uint64_t{s.size} + 2 * TRKBUF_HDR <= room;
}

// Every track's bytes, packed: for each track 1..ntrks a presence byte, the length (4 bytes) and
// the bytes. False when they do not fit in the history.
bool keep_all(Step* s) {
    uint64_t n = 0;
    for (uint32_t t = 1; t <= song.ntrks; ++t) {
        const uint16_t track = static_cast<uint16_t>(t);
        n += 5 + (trkbuf_find(track) ? trkbuf_getlen(track) : 0);
    }
    if (n > UINT32_MAX || !take(static_cast<uint32_t>(n), s)) return false;
    uint8_t* p = s->other;
    for (uint32_t t = 1; t <= song.ntrks; ++t) {
        const uint16_t track = static_cast<uint16_t>(t);
        uint8_t* h = trkbuf_find(track);
        const uint32_t len = h ? trkbuf_getlen(track) : 0;
        *p++ = h ? 1 : 0;
        std::memcpy(p, &len, 4);
        p += 4;
        if (len) std::memcpy(p, trkbuf_data(h), len);
        p += len;
    }
    return true;
}

// Calls f(track, present, data, len) for each track packed by keep_all in s.
template <typename F>
void for_each_kept(const Step& s, F f) {
    const uint8_t* p = s.other;
    for (uint32_t t = 1; t <= s.header.ntrks; ++t) {
        const bool present = *p++ != 0;
        uint32_t len;
        std::memcpy(&len, p, 4);
        p += 4;
        f(static_cast<uint16_t>(t), present, p, len);
        p += len;
    }
}

bool all_hold(const Step& s) {
    if (song.ntrks != s.header.ntrks) return false;
    bool same = true;
    for_each_kept(s, [&](uint16_t t, bool present, const uint8_t* data, uint32_t len) {
        uint8_t* h = trkbuf_find(t);
        if ((h != nullptr) != present || (h && (trkbuf_getlen(t) != len ||
                                                (len && std::memcmp(trkbuf_data(h), data, len) != 0))))
            same = false;
    });
    return same;
}

// Whether the store holds the tracks kept in s in place of all it holds.
bool room_for_all(const Step& s) {
    uint64_t need = TRKBUF_HDR;
    for_each_kept(s, [&](uint16_t, bool present, const uint8_t*, uint32_t len) {
        if (present) need += TRKBUF_HDR + len;
    });
    return need <= trkbuf_arena_size();
}

void put_all(const Step& s) {
    trkbuf_drop_all();
    for_each_kept(s, [](uint16_t t, bool present, const uint8_t* data, uint32_t len) {
        if (!present) return;
        uint8_t* d = trkbuf_alloc(t, len);
        if (d && len) std::memcpy(d, data, len);
    });
}

void put_track(uint16_t t, const Step& s) {
    if (s.present) {
        uint8_t* d = trkbuf_alloc(t, s.size);
        if (d && s.size) std::memcpy(d, s.other, s.size);
    } else if (trkbuf_find(t)) {
        trkbuf_delete(t);
    }
}

// Track numbers from p on move one up; p is free afterwards.
void open_at(uint16_t p) {
    for (uint16_t k = song.ntrks; k >= p && k >= 1; --k) {
        if (uint8_t* h = trkbuf_find(k)) trkbuf_set_trk_no(h, static_cast<uint16_t>(k + 1));
    }
    ++song.ntrks;
}

// Track p goes, the later ones move one down.
void close_at(uint16_t p) {
    if (trkbuf_find(p)) trkbuf_delete(p);
    for (uint32_t u = uint32_t{p} + 1; u <= song.ntrks; ++u) {
        if (uint8_t* h = trkbuf_find(u)) trkbuf_set_trk_no(h, static_cast<uint16_t>(u - 1));
    }
    --song.ntrks;
}

void keep_song_values(Step* s) {
    s->header = song;
    s->chan = trk_chan_copy(song.ntrks);
    s->generation = trkbuf_generation();
    s->state = song_state();
}

// Puts the other side of song step s in place and keeps the side it replaces in s.
int apply_song(Step& s) {
    Step back{};
    if (s.op == OP_ALL) {
        if (!room_for_all(s) || !keep_all(&back)) {
            give(&back);
            return HIST_NO_MEMORY;
        }
        keep_song_values(&back);
        back.track = s.track;
        back.op = OP_ALL;
        put_all(s);
        song = s.header;
        trk_chan_restore(s.chan);
        song_back_to(s.state);
        give(&s);
        s = back;
        meas_build();
        return HIST_DONE;
    }
    if (s.op != OP_OPEN && !keep_track(s.track, &back)) return HIST_NO_MEMORY;
    if (s.op != OP_CLOSE && !room_for(s, s.op == OP_SWAP ? s.track : 0)) {
        give(&back);
        return HIST_NO_MEMORY;
    }
    keep_song_values(&back);
    back.track = s.track;
    if (s.op == OP_SWAP) {
        put_track(s.track, s);
    } else if (s.op == OP_OPEN) {
        open_at(s.track);
        put_track(s.track, s);
        back.op = OP_CLOSE;
    } else {
        close_at(s.track);
        back.op = OP_OPEN;
    }
    song = s.header;
    trk_chan_restore(s.chan);
    song_back_to(s.state); // back at the saved state the song counts as unchanged again
    give(&s);
    s = back;
    meas_build(); // track 1's time signatures may have changed
    return HIST_DONE;
}

// ---- edit-list steps

// Packed event: delta (4), status, data1, data2, gate (4), length (4), then the length data bytes.
constexpr uint32_t PACKED = 15;

uint32_t packed_size(const Event& ev) {
    return PACKED + (el_is_long(ev.status) ? ev.length : 0);
}

// The fixed part of the packed form; a short event has no length.
void pack_fixed(uint8_t* p, const Event& ev) {
    const uint32_t len = el_is_long(ev.status) ? ev.length : 0;
    const uint32_t gate = el_is_long(ev.status) ? 0 : ev.gate;
    std::memcpy(p, &ev.delta, 4);
    p[4] = ev.status;
    p[5] = ev.data1;
    p[6] = ev.data2;
    std::memcpy(p + 7, &gate, 4);
    std::memcpy(p + 11, &len, 4);
}

uint8_t* pack_event(uint8_t* p, const Event& ev) {
    pack_fixed(p, ev);
    const uint32_t len = packed_size(ev) - PACKED;
    if (len) std::memcpy(p + PACKED, ev.data, len);
    return p + PACKED + len;
}

// Unpacks into ev; a long event's data point into the packed bytes.
const uint8_t* unpack_event(const uint8_t* p, Event* ev) {
    std::memcpy(&ev->delta, p, 4);
    ev->status = p[4];
    ev->data1 = p[5];
    ev->data2 = p[6];
    std::memcpy(&ev->gate, p + 7, 4);
    uint32_t len;
    std::memcpy(&len, p + 11, 4);
    if (el_is_long(ev->status)) el_set_long(ev, len, len ? const_cast<uint8_t*>(p + PACKED) : nullptr);
    return p + PACKED + len;
}

// Keeps n events from cell first in s, packed; false when they do not fit in the history.
bool keep_events(uint32_t first, uint32_t n, Step* s) {
    Event ev{};
    uint32_t size = 0;
    uint32_t c = first;
    for (uint32_t i = 0; i < n; ++i, c = ev.next) {
        if (c == 0) return false;
        el_unpack(c, &ev);
        size += packed_size(ev);
    }
    if (!take(size, s)) return false;
    s->n_other = n;
    uint8_t* p = s->other;
    c = first;
    for (uint32_t i = 0; i < n; ++i, c = ev.next) {
        el_unpack(c, &ev);
        p = pack_event(p, ev);
    }
    return true;
}

// Ordinal of cell c in the edit list; the length of the list for 0.
uint32_t pos_of(uint32_t c) {
    uint32_t i = 0;
    for (uint32_t a = el_next(el_head); a != 0 && a != c; a = el_next(a))
        ++i;
    return i;
}

// The cell before ordinal pos (the head for 0).
uint32_t cell_before(uint32_t pos) {
    uint32_t a = el_head;
    for (; pos > 0 && a != 0; --pos)
        a = el_next(a);
    return a;
}

// Frees n events from cell c; returns the cell that followed them.
uint32_t remove_events(uint32_t c, uint32_t n) {
    for (; n > 0 && c != 0; --n) {
        const uint32_t next = el_next(c);
        el_free(c, 1);
        c = next;
    }
    return c;
}

// One event replaced by one of the same shape (both short, or both long with the same length) is
// swapped in place: no cell or data block is needed, so it cannot fail.
bool swap_in_place(uint32_t c, Step& s) {
    Event now{};
    el_unpack(c, &now);
    Event kept{};
    unpack_event(s.other, &kept);
    const bool is_long = el_is_long(now.status);
    if (is_long != el_is_long(kept.status) || (is_long && now.length != kept.length)) return false;
    uint8_t fixed[PACKED];
    pack_fixed(fixed, now);
    if (is_long) {
        for (uint32_t i = 0; i < now.length; ++i) {
            const uint8_t b = now.data[i];
            now.data[i] = s.other[PACKED + i];
            s.other[PACKED + i] = b;
        }
        el_set_long(&kept, kept.length, now.data);
    }
    std::memcpy(s.other, fixed, PACKED);
    kept.prev = now.prev;
    kept.next = now.next;
    el_pack(c, &kept);
    return true;
}

// Puts the other side of edit-list step s in place and keeps the side it replaces in s.
int apply_el(Step& s, uint32_t* cursor, uint32_t* state) {
    const uint32_t prev = cell_before(s.pos);
    if (prev == 0) return HIST_NONE; // the list is shorter than the history knows: leave it alone
    const uint32_t first = el_next(prev);
    if (s.count == 1 && s.n_other == 1 && swap_in_place(first, s)) {
        *cursor = first;
        std::swap(s.state, *state);
        return HIST_DONE;
    }
    Step back{};
    if (!keep_events(first, s.count, &back)) return HIST_NO_MEMORY;
    // The kept events go in before the step's ones; when one does not fit, those put in go again.
    uint32_t put = 0;
    uint32_t last = prev;
    const uint8_t* p = s.other;
    for (uint32_t i = 0; i < s.n_other; ++i) {
        Event ev{};
        p = unpack_event(p, &ev);
        ev.prev = last;
        ev.next = first;
        last = el_insert(&ev);
        if (last == 0) {
            remove_events(put, i);
            give(&back);
            return HIST_NO_MEMORY;
        }
        if (put == 0) put = last;
    }
    const uint32_t after = remove_events(first, s.count);
    *cursor = put ? put : after ? after : prev != el_head ? prev : 0;
    back.pos = s.pos;
    back.count = s.n_other;
    back.state = *state;
    *state = s.state;
    give(&s);
    s = back;
    return HIST_DONE;
}

// The step an undo works on (the latest that can be undone) or a redo (the first undone); null when
// there is none.
Step* step_to_apply(History& h, bool redo) {
    if (redo ? h.done == h.total : h.done == 0) return nullptr;
    return &step_at(h, static_cast<uint16_t>(redo ? h.done : h.done - 1));
}

// Step s was undone or redone: it goes to the other side of the history.
void applied(History& h, Step& s, bool redo) {
    if (redo)
        ++h.done;
    else
        --h.done;
    trim(&s);
}

int song_step(uint16_t* track, bool redo) {
    follow_store();
    Step* s = step_to_apply(song_hist, redo);
    if (!s) return HIST_NONE;
    const int r = apply_song(*s);
    if (r != HIST_DONE) return r;
    *track = s->track;
    applied(song_hist, *s, redo);
    return r;
}

int el_step(uint32_t* cursor, uint32_t* state, bool redo) {
    Step* s = step_to_apply(el_hist, redo);
    if (!s) return HIST_NONE;
    const int r = apply_el(*s, cursor, state);
    if (r == HIST_DONE) applied(el_hist, *s, redo);
    return r;
}

} // namespace

int hist_song_begin(uint8_t kind, uint16_t track) {
    follow_store();
    Step& s = song_hist.open;
    give(&s);
    s = Step{};
    keep_song_values(&s);
    // INSERT and TRACK LOAD on an empty song make track 1, wherever the cursor stood
    s.track = kind == HIST_TRACK_ADDED && song.ntrks == 0 ? 1 : track;
    s.op = kind == HIST_TRACK_CHANGED ? OP_SWAP
           : kind == HIST_TRACK_ADDED ? OP_CLOSE
           : kind == HIST_SONG_REWRITTEN ? OP_ALL
                                      : OP_OPEN;
    if (kind == HIST_SONG_REWRITTEN ? !keep_all(&s) : kind != HIST_TRACK_ADDED && !keep_track(s.track, &s))
        return 0;
    song_hist.depth = 1;
    return 1;
}

void hist_song_end() {
    if (song_hist.depth == 0) return;
    song_hist.depth = 0;
    Step& s = song_hist.open;
    if (s.generation != trkbuf_generation()) {
        give(&s);
        return;
    }
    bool changed;
    if (s.op == OP_ALL)
        changed = !all_hold(s) || !same_header(s.header, song);
    else if (s.op == OP_SWAP)
        changed = !track_holds(s.track, s) || !same_header(s.header, song);
    else if (s.op == OP_CLOSE)
        changed = song.ntrks == s.header.ntrks + 1;
    else
        changed = song.ntrks + 1 == s.header.ntrks;
    if (changed) {
        push(song_hist);
        return;
    }
    // Bytes written back as they were (a visit that changed nothing, say) leave the song as it was.
    if (same_header(s.header, song)) song_back_to(s.state);
    give(&s);
    s = Step{};
}

int hist_song_put_back() {
    const Step& s = song_hist.open;
    if (song_hist.depth == 0 || s.op != OP_SWAP || !room_for(s, s.track)) return 0;
    put_track(s.track, s);
    return 1;
}

int hist_song_undo(uint16_t* track) {
    return song_step(track, false);
}

int hist_song_redo(uint16_t* track) {
    return song_step(track, true);
}

int hist_el_begin(uint32_t first, uint32_t count, uint32_t state) {
    if (el_hist.depth++ > 0) return 1;
    Step& s = el_hist.open;
    give(&s);
    s = Step{};
    s.state = state;
    if (keep_events(first, count, &s)) return 1;
    el_hist.depth = 0;
    return 0;
}

int hist_el_unchanged(uint32_t c) {
    const Step& s = el_hist.open;
    if (el_hist.depth == 0 || s.n_other != 1) return 0;
    Event ev{};
    el_unpack(c, &ev);
    if (packed_size(ev) != s.size) return 0;
    uint8_t fixed[PACKED];
    pack_fixed(fixed, ev);
    const uint32_t len = s.size - PACKED;
    return std::memcmp(fixed, s.other, PACKED) == 0 &&
           (len == 0 || std::memcmp(ev.data, s.other + PACKED, len) == 0);
}

void hist_el_end(uint32_t at, uint32_t count) {
    if (el_hist.depth == 0 || --el_hist.depth > 0) return;
    Step& s = el_hist.open;
    s.pos = pos_of(at);
    s.count = count;
    push(el_hist);
}

void hist_el_cancel() {
    if (el_hist.depth == 0 || --el_hist.depth > 0) return;
    give(&el_hist.open);
    el_hist.open = Step{};
}

int hist_el_undo(uint32_t* cursor, uint32_t* state) {
    return el_step(cursor, state, false);
}

int hist_el_redo(uint32_t* cursor, uint32_t* state) {
    return el_step(cursor, state, true);
}

void hist_el_clear() {
    forget(el_hist);
}

uint16_t hist_song_undo_count() {
    follow_store();
    return song_hist.done;
}

uint16_t hist_song_redo_count() {
    follow_store();
    return static_cast<uint16_t>(song_hist.total - song_hist.done);
}

uint16_t hist_el_undo_count() {
    return el_hist.done;
}

uint16_t hist_el_redo_count() {
    return static_cast<uint16_t>(el_hist.total - el_hist.done);
}

uint32_t hist_used() {
    return used;
}

void hist_set_budget(uint32_t bytes) {
    budget = bytes;
    trim(nullptr);
}

void hist_reset() {
    forget(song_hist);
    forget(el_hist);
    budget = HIST_BUDGET;
}
