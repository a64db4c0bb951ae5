#include "store/trkbuf.h"

#include <cstring>
#include <vector>

#include "dos/heap.h"
#include "screen/screen.h"
#include "store/song.h"

uint32_t free_bytes;

namespace {

uint8_t* arena;       // start of the arena, null before it was taken
uint32_t arena_size;  // bytes of the arena
uint32_t arena_epoch; // heap epoch the arena belongs to
uint32_t generation;  // calls of trkbuf_init

// Where each track's header stands, so that no lookup walks the chain (a song may have thousands of
// tracks): offset + 1 by track number, 0 for a track without a block. The terminal header's offset
// is kept too.
std::vector<uint32_t> header_at;
uint32_t terminal_at;

// Header fields: next as an offset inside the arena (0 = none, since no link points back to the
// start), then trk_no. Stored byte-wise so headers need no alignment.
uint32_t hdr_next(const uint8_t* h) {
    uint32_t v;
    std::memcpy(&v, h, 4);
    return v;
}
uint16_t hdr_trk(const uint8_t* h) {
    uint16_t v;
    std::memcpy(&v, h + 4, 2);
    return v;
}
void hdr_set(uint8_t* h, uint32_t next, uint16_t trk_no) {
    std::memcpy(h, &next, 4);
    std::memcpy(h + 4, &trk_no, 2);
}

uint32_t offset_of(const uint8_t* h) {
    return static_cast<uint32_t>(h - arena);
}

uint8_t* terminal() {
    return arena + terminal_at;
}

void index_block(uint16_t trk_no, uint32_t at) {
    if (trk_no >= header_at.size()) header_at.resize(std::size_t{trk_no} + 1, 0);
    header_at[trk_no] = at + 1;
}

void unindex_block(uint16_t trk_no, uint32_t at) {
    if (trk_no < header_at.size() && header_at[trk_no] == at + 1) header_at[trk_no] = 0;
}

// Data length of the block at h (h must not be the terminal header).
uint32_t block_len(const uint8_t* h) {
    return hdr_next(h) - offset_of(h) - TRKBUF_HDR;
}

// Does a block of len data bytes, followed by a terminal header, fit from offset at?
bool fits(uint32_t at, uint32_t len) {
    uint64_t end = uint64_t{at} + TRKBUF_HDR + len + TRKBUF_HDR;
    return end <= arena_size;
}

} // namespace

void trkbuf_init() {
    ++generation;
    if (!arena || arena_epoch != heap_epoch()) {
        // 58 % of the free memory; 64-bit so that a heap above 70 MiB does not wrap to a tiny arena.
        arena_size = static_cast<uint32_t>(uint64_t{heap_coreleft()} * 58u / 100u);
        arena = heap_alloc(arena_size);
        arena_epoch = heap_epoch();
        if (!arena || arena_size < TRKBUF_HDR) {
            heap_free(arena);
            arena = nullptr;
            arena_size = 0;
            free_bytes = 0;
            return;
        }
    }
    hdr_set(arena, 0, 0);
    header_at.clear();
    terminal_at = 0;
    trkbuf_free(arena);
}

void trkbuf_drop_all() {
    if (!arena) return;
    hdr_set(arena, 0, 0);
    header_at.clear();
    terminal_at = 0;
    trkbuf_free(arena);
    song_mark_changed();
}

uint32_t trkbuf_generation() {
    return generation;
}

uint8_t* trkbuf_find(uint16_t trk_no) {
    if (!arena || trk_no >= header_at.size() || header_at[trk_no] == 0) return nullptr;
    return arena + header_at[trk_no] - 1;
}

uint8_t* trkbuf_alloc(uint16_t trk_no, uint32_t len) {
    if (!arena) return nullptr;
    uint8_t* end = terminal();
    uint8_t* old = trkbuf_find(trk_no);
    // The old block goes only once the new one is sure to fit in the space its removal frees:
    // a failed replacement must leave the track's bytes as they were.
    uint32_t start = offset_of(end) - (old ? block_len(old) + TRKBUF_HDR : 0);
    if (!fits(start, len)) return nullptr;
    if (old) {
        trkbuf_delete(trk_no);
        end = terminal();
    }
    uint32_t next = offset_of(end) + TRKBUF_HDR + len;
    hdr_set(end, next, trk_no);
    index_block(trk_no, offset_of(end));
    hdr_set(arena + next, 0, 0);
    terminal_at = next;
    trkbuf_free(arena + next);
    song_mark_changed();
    return end + TRKBUF_HDR;
}

void trkbuf_delete(uint16_t trk_no) {
    uint8_t* h = trkbuf_find(trk_no);
    if (!h) {
        con_printf("zkt_trkbuf_delete error! trk_no=%u", trk_no);
        return;
    }
    uint32_t d = offset_of(h);
    uint32_t s = hdr_next(h);
    unindex_block(trk_no, d);
    // Moving down in chain order never overwrites bytes still to be moved.
    while (hdr_next(arena + s) != 0) {
        uint32_t n = hdr_next(arena + s);
        uint32_t size = n - s;
        std::memmove(arena + d, arena + s, size);
        hdr_set(arena + d, d + size, hdr_trk(arena + d));
        index_block(hdr_trk(arena + d), d);
        d += size;
        s = n;
    }
    hdr_set(arena + d, 0, 0);
    terminal_at = d;
    trkbuf_free(arena + d);
    song_mark_changed();
}

uint32_t trkbuf_getlen(uint16_t trk_no) {
    const uint8_t* h = trkbuf_find(trk_no);
    if (!h) {
        con_printf("zkt_trkbuf_getlen error! trk_no=%u", trk_no);
        return 0;
    }
    return block_len(h);
}

uint32_t trkbuf_free(const uint8_t* hdr) {
    if (!hdr) return 0;
    free_bytes = arena_size - offset_of(hdr);
    return free_bytes;
}

uint8_t* trkbuf_terminal() {
    return arena ? terminal() : nullptr;
}

uint32_t trkbuf_arena_size() {
    return arena ? arena_size : 0;
}

uint16_t trkbuf_insert_track(uint16_t position) {
    if (position == 0 || song.ntrks == SONG_MAX_TRACKS) return 0;
    if (song.ntrks == 0) {
        position = 1;
    } else {
        // From the top down, so no two blocks ever carry the same number. A track without data has
        // no block and moves up with the others.
        for (uint16_t k = song.ntrks; k >= position; --k) {
            if (uint8_t* hdr = trkbuf_find(k)) trkbuf_set_trk_no(hdr, k + 1);
            trk_chan_set(k + 1, trk_chan_get(k));
        }
    }
    ++song.ntrks;
    song_mark_changed();
    trk_chan_set(position, 1);
    return position;
}

void trkbuf_remove_track(uint16_t trk_no) {
    if (song.ntrks == 0) return;
    trkbuf_delete(trk_no);
    for (uint32_t u = uint32_t{trk_no} + 1; u <= song.ntrks; ++u) {
        trk_chan_set(static_cast<uint16_t>(u - 1), trk_chan_get(static_cast<uint16_t>(u)));
        if (uint8_t* h = trkbuf_find(static_cast<uint16_t>(u)))
            trkbuf_set_trk_no(h, static_cast<uint16_t>(u - 1));
    }
    --song.ntrks;
    song_mark_changed();
}

void trkbuf_adopt(uint16_t trk_no) {
    if (!trkbuf_find(TRKBUF_STAGING)) return;
    if (trkbuf_find(trk_no)) trkbuf_delete(trk_no);
    // The deletion moved the later blocks down: the staging block is looked up again.
    trkbuf_set_trk_no(trkbuf_find(TRKBUF_STAGING), trk_no);
}

void trkbuf_set_trk_no(uint8_t* hdr, uint16_t trk_no) {
    unindex_block(hdr_trk(hdr), offset_of(hdr));
    std::memcpy(hdr + 4, &trk_no, 2);
    index_block(trk_no, offset_of(hdr));
    song_mark_changed();
}
