#pragma once
// Reader and writer of track bytes, event by event, with one cursor per track. The writer has a
// count-only mode in which it only counts the bytes it would store (how producers size a new block).
// The reader never reads past its block: see trk_get_event.

#include <cstdint>

#include "store/event.h"

// One track's cursor.
struct TrkCursor {
    uint8_t* rd_ptr;    // next byte to read; null when the track has no block
    uint8_t* rd_end;    // end of the block's data
    uint8_t* wr_ptr;    // next byte to write; null when the track has no block
    uint8_t* wr_end;    // end of the block's data
    uint32_t abs_time;  // sum of the deltas read or written since the rewind
    uint8_t run_status; // running status, 0 for none
    uint32_t wr_count;  // bytes counted in count-only mode since the rewind
};

// The cursor of a track (0 is the staging block's, trkbuf.h); the table of cursors grows to hold it. A
// cursor never rewound reads as a track without a block.
TrkCursor& trk_cursor(uint16_t trk);

// Forgets every cursor and lets the writer store again (a new store).
void trk_cursor_reset();

// Points both cursors at the track's first data byte (null without a block), clears abs_time,
// run_status and wr_count, and lets the writer store again.
void trk_rewind(uint16_t trk);

// trk_rewind, after which the writer only counts the bytes it would store, in wr_count, until the
// next rewind: how a producer sizes a new block.
void trk_rewind_counting(uint16_t trk);

// 1 while the writer only counts, 0 while it stores.
uint16_t trk_counting();

// Points the track's writer at a buffer outside the store, len bytes at buf of which the first used are
// written already; the cursor's time and running status stay. How a producer that cannot know a track's
// size in advance builds it in a buffer of its own, which it may move and grow between events.
void trk_write_into(uint16_t trk, uint8_t* buf, uint32_t used, uint32_t len);

// Reads the next event into ev. Returns 0 for an event, 1 for the end-of-track event (in ev as usual),
// 2 when trk is above ntrks (ev untouched). The end of the block, or an event cut off by it, reads as an
// end-of-track event with delta 0; a meta or SysEx length that runs past the block is cut to the bytes
// there.
int trk_get_event(uint16_t trk, Event* ev);

// Reads on past the whole channel messages that follow (80h-EFh, or data under such a running status),
// as trk_get_event would read them one by one, and stops before anything else: a meta, SysEx or system
// event, or a message the block cuts off. Returns the sum of their deltas; ev is left as the last of
// them (untouched when there is none). For a reader that wants only the other events, at speed.
uint32_t trk_skip_channel(uint16_t trk, Event* ev);

// Puts value at out as a variable-length quantity, 1 to 5 bytes (a value above 0FFFFFFFh takes a
// fifth); returns the bytes.
inline uint32_t trk_vlq_encode(uint32_t value, uint8_t* out) {
    uint32_t n = value < (1u << 7)    ? 1
                 : value < (1u << 14) ? 2
                 : value < (1u << 21) ? 3
                 : value < (1u << 28) ? 4
                                      : 5;
    for (uint32_t i = 0; i + 1 < n; i++)
        out[i] = static_cast<uint8_t>(0x80 | ((value >> (7 * (n - 1 - i))) & 0x7F));
    out[n - 1] = value & 0x7F;
    return n;
}

// Bytes a channel event takes in a track at most.
constexpr uint32_t TRK_CHANNEL_MAX = 8;

// Puts a channel event at out as the writer stores it: the delta, the status unless it is the running
// status *run (which then becomes it), data1 and data2 each unless EV_NO_DATA. Returns the bytes, at
// most TRK_CHANNEL_MAX. How trk_put_event writes one, for a producer that writes many at speed: each
// byte is stored once, and where the next one goes follows from the branches taken (which a steady
// stream of events makes certain) rather than from the bytes stored before it.
inline uint32_t trk_channel_encode(uint8_t* out, uint32_t delta, uint8_t status, uint8_t data1, uint8_t data2,
                                   uint8_t* run) {
    uint8_t* p = out;
    if (delta < (1u << 7)) {
        *p++ = static_cast<uint8_t>(delta);
    } else if (delta < (1u << 14)) {
        p[0] = static_cast<uint8_t>(0x80 | delta >> 7);
        p[1] = delta & 0x7F;
        p += 2;
    } else {
        p += trk_vlq_encode(delta, p);
    }
    if (status != *run) {
        *p++ = status;
        *run = status;
    }
    if (data1 != EV_NO_DATA) {
        *p++ = data1;
        if (data2 != EV_NO_DATA) *p++ = data2;
    }
    return static_cast<uint32_t>(p - out);
}

// Writes (or counts) one event: a meta (status below 80h), channel (80h-EFh), F0h or F7h event.
void trk_put_event(uint16_t trk, const Event* ev);

// Writes (or counts) what comes before the data of a meta (status below 80h), F0h or F7h event: the
// delta, the status (FFh and the type for a meta event) and the length, a full 32-bit one, so that an
// event longer than the Event record holds can be written; its data follow with trk_put_bytes.
void trk_put_long_head(uint16_t trk, uint32_t delta, uint8_t status, uint32_t length);

// Writes (or counts) n data bytes of a long event; null data writes zeros.
void trk_put_bytes(uint16_t trk, const uint8_t* data, uint32_t n);
