#pragma once
// Track buffer store: every track's SMF event bytes, one block per track inside one arena taken from the
// far heap. Blocks are chained in allocation order; free space is one run at the arena's end.
// A block header is 6 bytes of the arena: the link to the next header (32-bit offset inside the arena,
// 0 in the terminal header) and the track number (16-bit, 0 in the terminal header).
// Every change of a block (allocated, deleted, renumbered) marks the song changed (store/song.h).

#include <cstdint>

// Bytes of a block header in the arena.
constexpr uint32_t TRKBUF_HDR = 6;

// Last computed free space: bytes from the terminal header to the arena's end.
extern uint32_t free_bytes;

// Empties the store; the first call (and the first after a heap reset) takes 58 % of the heap's free
// memory as the arena. Without an arena the store stays empty and every allocation fails.
void trkbuf_init();

// Removes every block at once, without a move. Unlike trkbuf_init the song stays the same song
// (the generation does not change): for a change that gives every track new bytes.
void trkbuf_drop_all();

// Counts the calls of trkbuf_init: what was kept about the song before a change of this count
// belongs to a song that is gone.
uint32_t trkbuf_generation();

// Header of the track's block, or null when the track has none.
uint8_t* trkbuf_find(uint16_t trk_no);

// First data byte of a block whose header came from trkbuf_find.
inline uint8_t* trkbuf_data(uint8_t* hdr) {
    return hdr + TRKBUF_HDR;
}

// Gives the track a new block of len uninitialised data bytes, appended after all others; the track's
// old block is removed. Returns null when the new block would not fit even after that removal; the
// store, the old block included, is then unchanged.
uint8_t* trkbuf_alloc(uint16_t trk_no, uint32_t len);

// Removes the track's block and moves the later blocks down; prints
// "zkt_trkbuf_delete error! trk_no=%u" and changes nothing when the track has no block.
void trkbuf_delete(uint16_t trk_no);

// Data length of the track's block; prints "zkt_trkbuf_getlen error! trk_no=%u" and returns 0 when
// the track has none.
uint32_t trkbuf_getlen(uint16_t trk_no);

// Bytes from hdr (normally the terminal header) to the arena's end, also kept in free_bytes;
// 0 for null (free_bytes unchanged).
uint32_t trkbuf_free(const uint8_t* hdr);

// Gives the block whose header came from trkbuf_find a new track number, in place.
void trkbuf_set_trk_no(uint8_t* hdr, uint16_t trk_no);

// The terminal header (start of the free space); null without an arena.
uint8_t* trkbuf_terminal();

// Size of the arena in bytes; 0 without one.
uint32_t trkbuf_arena_size();

// Number of a block being built before it takes a track's place (track numbers start at 1): a producer
// that must leave the track as it was until the new bytes are complete fills this block, through cursor
// 0 of the track reader and writer, and then lets the track adopt it, or deletes it.
constexpr uint16_t TRKBUF_STAGING = 0;

// Makes the staging block the track's block in place of its old one, which is removed. Nothing happens
// without a staging block.
void trkbuf_adopt(uint16_t trk_no);

// Makes room for a new track at position (1..ntrks + 1): the tracks from there on move one number up
// (blocks and channel table), ntrks goes up by one, and the new track, without data, is on channel 1.
// Returns the new track's number (1 for an empty song), or 0 when the song already holds
// SONG_MAX_TRACKS tracks or the position is 0.
uint16_t trkbuf_insert_track(uint16_t position);

// Removes a track from the song: deletes its block, renumbers the later tracks one down (blocks and
// channel table) and decrements ntrks. Does nothing when the song has no tracks.
void trkbuf_remove_track(uint16_t trk_no);
