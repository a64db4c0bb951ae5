#include "store/trkio.h"

#include <cstddef>
#include <cstring>
#include <vector>

#include "midibyte/midibyte.h"
#include "store/song.h"
#include "store/trkbuf.h"

// Bounds: a block that ends without an end-of-track event, or ends inside an event or a variable-length
// quantity, reads as the end of the track (a synthesised end-of-track event of delta 0, returned as 1
// each time it is read again). A meta or SysEx length that runs past the block is cut to the bytes
// there.

namespace {

std::vector<TrkCursor> cursors; // by track number
uint16_t count_only;              // the writer only counts (trk_rewind_counting)

// Fills ev as the end of the track when the block runs out.
int read_as_end(TrkCursor& c, Event* ev) {
    c.rd_ptr = c.rd_end;
    ev->delta = 0;
    ev->status = META_EOT;
    ev->data1 = 0;
    ev->data2 = 0;
    ev->length = 0;
    ev->data = nullptr;
    return 1;
}

// Reads a VLQ; false when the block ends inside it.
bool read_vlq(TrkCursor& c, uint32_t* value) {
    uint8_t* p = c.rd_ptr;
    uint8_t* end = c.rd_end;
    uint32_t v = 0;
    for (;;) {
        if (p >= end) return false;
        uint8_t b = *p++;
        v = (v << 7) | (b & 0x7Fu);
        if (!(b & 0x80)) break;
    }
    c.rd_ptr = p;
    *value = v;
    return true;
}

// Reads the length and locates the data of a meta or SysEx event.
bool read_long(TrkCursor& c, uint8_t status, Event* ev) {
    uint32_t len;
    if (!read_vlq(c, &len)) return false;
    uint32_t there = static_cast<uint32_t>(c.rd_end - c.rd_ptr);
    uint32_t skip = len < there ? len : there;
    ev->status = status;
    el_set_long(ev, skip, c.rd_ptr);
    c.rd_ptr += skip;
    return true;
}

// Writes (or counts) the n bytes at src, as many as the block has room for. The cursor is read and
// written once: a byte stored through it could otherwise alias the cursor itself.
inline void emit_small(TrkCursor& c, const uint8_t* src, uint32_t n) {
    if (count_only) {
        c.wr_count += n;
        return;
    }
    uint8_t* p = c.wr_ptr;
    uint32_t room = static_cast<uint32_t>(c.wr_end - p);
    if (n > room) n = room;
    for (uint32_t i = 0; i < n; i++)
        p[i] = src[i];
    c.wr_ptr = p + n;
}

void emit_bytes(TrkCursor& c, const uint8_t* src, uint32_t n) {
    if (count_only) {
        c.wr_count += n;
        return;
    }
    uint32_t room = static_cast<uint32_t>(c.wr_end - c.wr_ptr);
    if (n > room) n = room;
    if (n && src)
        std::memcpy(c.wr_ptr, src, n);
    else if (n)
        std::memset(c.wr_ptr, 0, n);
    c.wr_ptr += n;
}

// Bytes an event takes at most before its data: a 5-byte delta, FFh and the type, a 5-byte length.
constexpr uint32_t HEAD_MAX = 12;

// Where an event's first bytes go: straight into the block when it has room for the longest, so that
// they are stored once; else into the scratch buffer, from which emit_small takes them.
inline uint8_t* head_out(const TrkCursor& c, uint8_t* scratch) {
    return !count_only && c.wr_end - c.wr_ptr >= static_cast<std::ptrdiff_t>(HEAD_MAX) ? c.wr_ptr : scratch;
}

// Ends the event's first bytes, n of them at out (from head_out).
inline void head_done(TrkCursor& c, const uint8_t* out, const uint8_t* scratch, uint32_t n) {
    if (out == scratch)
        emit_small(c, scratch, n);
    else
        c.wr_ptr += n;
}

} // namespace

void trk_rewind(uint16_t trk) {
    TrkCursor& c = trk_cursor(trk);
    uint8_t* h = trkbuf_find(trk);
    if (h) {
        uint8_t* data = trkbuf_data(h);
        uint8_t* end = data + trkbuf_getlen(trk);
        c.rd_ptr = c.wr_ptr = data;
        c.rd_end = c.wr_end = end;
    } else {
        c.rd_ptr = c.wr_ptr = c.rd_end = c.wr_end = nullptr;
    }
    c.abs_time = 0;
    c.run_status = 0;
    c.wr_count = 0;
    count_only = 0;
}

void trk_write_into(uint16_t trk, uint8_t* buf, uint32_t used, uint32_t len) {
    TrkCursor& c = trk_cursor(trk);
    c.wr_ptr = buf + used;
    c.wr_end = buf + len;
}

namespace {

// Kept out of line, so that the lookup of a cursor that exists (every call but a track's first)
// inlines into the readers and writers of this file.
[[gnu::noinline]] void add_cursors(uint16_t trk) {
    cursors.resize(std::size_t{trk} + 1, TrkCursor{});
}

} // namespace

TrkCursor& trk_cursor(uint16_t trk) {
    if (trk >= cursors.size()) [[unlikely]]
        add_cursors(trk);
    return cursors[trk];
}

void trk_cursor_reset() {
    cursors.clear();
    count_only = 0;
}

void trk_rewind_counting(uint16_t trk) {
    trk_rewind(trk);
    count_only = 1;
}

uint16_t trk_counting() {
    return count_only;
}

int trk_get_event(uint16_t trk, Event* ev) {
    if (trk > song.ntrks) return 2;
    TrkCursor& c = trk_cursor(trk);
    ev->prev = 0;
    ev->next = 0;
    ev->gate = 0;
    uint32_t delta;
    if (!read_vlq(c, &delta) || c.rd_ptr >= c.rd_end) return read_as_end(c, ev);
    uint8_t b = *c.rd_ptr++;
    if (b == META_PREFIX) {
        if (c.rd_ptr >= c.rd_end) return read_as_end(c, ev);
        uint8_t type = *c.rd_ptr++;
        if (!read_long(c, type, ev)) return read_as_end(c, ev);
        ev->delta = delta;
        c.abs_time += delta;
        return type == META_EOT ? 1 : 0;
    }
    if (b == MIDI_SYSEX || b == MIDI_SYSEX_END) {
        if (!read_long(c, b, ev)) return read_as_end(c, ev);
        ev->delta = delta;
        c.abs_time += delta;
        return 0;
    }
    uint8_t status = c.run_status;
    uint8_t d1 = b;
    if (b & 0x80) {
        if (c.rd_ptr >= c.rd_end) return read_as_end(c, ev);
        status = b;
        d1 = *c.rd_ptr++;
    }
    switch (midibyte_kind(status)) {
    case MIDI_NOTE_OFF:
    case MIDI_NOTE_ON:
    case MIDI_POLY_PRESSURE:
    case MIDI_CONTROL:
    case MIDI_PITCH_BEND:
        if (c.rd_ptr >= c.rd_end) return read_as_end(c, ev);
        ev->status = status;
        ev->data1 = d1;
        ev->data2 = *c.rd_ptr++;
        break;
    case MIDI_PROGRAM:
    case MIDI_CHANNEL_PRESSURE:
        ev->status = status;
        ev->data1 = d1;
        ev->data2 = EV_NO_DATA;
        break;
    default: // no running status yet, or a system status: the Event keeps its old values
        break;
    }
    c.run_status = status;
    ev->delta = delta;
    c.abs_time += delta;
    return 0;
}

uint32_t trk_skip_channel(uint16_t trk, Event* ev) {
    if (trk > song.ntrks) return 0;
    TrkCursor& c = trk_cursor(trk);
    uint8_t* p = c.rd_ptr;
    uint8_t* const end = c.rd_end;
    uint8_t run = c.run_status;
    uint32_t sum = 0, delta = 0;
    const uint8_t* last = nullptr; // the last message passed over, at its first data byte
    while (p) {
        uint8_t* q = p;
        uint32_t d = 0;
        while (q < end && (*q & 0x80))
            d = d << 7 | (*q++ & 0x7Fu);
        if (end - q < 2) break; // the delta's last byte and the message's first
        d = d << 7 | *q++;
        uint8_t status = *q & 0x80 ? *q++ : run;
        if (status < 0x80 || status >= 0xF0) break;
        uint32_t data = midibyte_channel_data(status);
        if (end - q < static_cast<std::ptrdiff_t>(data)) break;
        last = q;
        run = status;
        delta = d;
        sum += d;
        p = q + data;
    }
    if (!last) return 0;
    c.rd_ptr = p;
    c.run_status = run;
    c.abs_time += sum;
    ev->prev = 0;
    ev->next = 0;
    ev->gate = 0;
    ev->delta = delta;
    ev->status = run;
    ev->data1 = last[0];
    ev->data2 = midibyte_channel_data(run) == 1 ? EV_NO_DATA : last[1];
    return sum;
}

void trk_put_long_head(uint16_t trk, uint32_t delta, uint8_t status, uint32_t length) {
    TrkCursor& c = trk_cursor(trk);
    c.abs_time += delta;
    uint8_t scratch[HEAD_MAX];
    uint8_t* b = head_out(c, scratch);
    uint32_t n = trk_vlq_encode(delta, b);
    c.run_status = 0;
    if (status < 0x80) b[n++] = META_PREFIX;
    b[n++] = status;
    n += trk_vlq_encode(length, b + n);
    head_done(c, b, scratch, n);
}

void trk_put_bytes(uint16_t trk, const uint8_t* data, uint32_t n) {
    emit_bytes(trk_cursor(trk), data, n);
}

void trk_put_event(uint16_t trk, const Event* ev) {
    uint8_t s = ev->status;
    if (el_is_long(s)) {
        trk_put_long_head(trk, ev->delta, s, ev->length);
        trk_put_bytes(trk, ev->data, ev->length);
        return;
    }
    TrkCursor& c = trk_cursor(trk);
    c.abs_time += ev->delta;
    uint8_t scratch[HEAD_MAX];
    uint8_t* b = head_out(c, scratch);
    head_done(c, b, scratch, trk_channel_encode(b, ev->delta, s, ev->data1, ev->data2, &c.run_status));
}
