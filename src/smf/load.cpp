// Loading Standard MIDI Files into the track buffer store.
#include <bit>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "dos/path.h"
#include "midibyte/midibyte.h"
#include "screen/screen.h"
#include "screen/window.h"
#include "smf/smf.h"
#include "store/measure.h"
#include "store/song.h"
#include "store/summary.h"
#include "store/trkbuf.h"
#include "store/trkio.h"

namespace {

// Format-0 target tracks: 1 meta events, 2 SysEx, 3..18 MIDI channels 1..16.
constexpr uint16_t SPLIT_TRACKS = 18;
constexpr uint16_t META_TRACK = 1;
constexpr uint16_t SYSEX_TRACK = 2;
constexpr uint16_t CHANNEL_TRACK0 = 3;

const char* const result_text[] = {
    "OK", "file not found", "irregular format", "out of memory", "file I/O error", "file overflow"};

uint32_t in_left(const SmfIn* in) {
    return in->size - in->pos;
}

// A file is read in blocks of up to this size; a longer run of bytes (a track chunk) goes straight from
// the file to its place. The first block, and the first after such a run, is small: it most likely
// holds only a chunk header before the next run. Each further block doubles.
constexpr uint32_t FILE_BLOCK = 64u << 10;
constexpr uint32_t FIRST_BLOCK = 4u << 10;
uint8_t file_block[FILE_BLOCK];

// Ends the data at position end: the file could not be read beyond it.
void in_cut(SmfIn* in, uint32_t end) {
    in->size = end;
    if (in->pos > end) in->pos = end;
}

// Reads up to n bytes of the file at the source's position into dst. Returns the bytes read; fewer
// than n end the data after them.
uint32_t in_file_read(SmfIn* in, uint8_t* dst, uint32_t n) {
    if (in->file_pos != in->pos) {
        if (dos_fseek(in->file, static_cast<int32_t>(in->pos), 0) != 0) {
            in_cut(in, in->pos);
            return 0;
        }
        in->file_pos = in->pos;
    }
    uint32_t got = dos_fread(in->file, dst, n);
    in->file_pos += got;
    if (got < n) in_cut(in, in->pos + got);
    return got;
}

// Makes the block at the source's position the one at mem. False when no byte is left there.
bool in_fill(SmfIn* in) {
    if (!in->file || in->pos >= in->size) return false;
    uint32_t n = in_left(in) < in->fill ? in_left(in) : in->fill;
    if (in->fill < FILE_BLOCK) in->fill *= 2;
    in->mem = file_block;
    in->base = in->pos;
    in->avail = 0;
    in->avail = in_file_read(in, file_block, n);
    return in->avail > 0;
}

// Next byte, or FFh with eof set at the end of the data.
inline uint8_t in_byte(SmfIn* in) {
    uint32_t at = in->pos - in->base; // wraps past avail for a position before the block
    if (in->pos >= in->size || (at >= in->avail && !in_fill(in))) {
        in->eof = 1;
        return 0xFF;
    }
    return in->mem[in->pos++ - in->base];
}

// Moves to byte position pos (at most size).
void in_seek(SmfIn* in, uint32_t pos) {
    in->pos = pos > in->size ? in->size : pos;
}

// Skips n bytes; 0, or -1 when the data end first (everything up to the end is then consumed).
int in_skip(SmfIn* in, uint32_t n) {
    if (n > in_left(in)) {
        in_seek(in, in->size);
        in->eof = 1;
        return -1;
    }
    in_seek(in, in->pos + n);
    return 0;
}

// Copies n bytes into dst; 0, or -1 when the data end first.
int in_read(SmfIn* in, uint8_t* dst, uint32_t n) {
    if (n > in_left(in)) {
        in_skip(in, n);
        return -1;
    }
    while (n > 0) {
        uint32_t at = in->pos - in->base;
        if (at < in->avail) {
            uint32_t k = in->avail - at < n ? in->avail - at : n;
            std::memcpy(dst, in->mem + at, k);
            in->pos += k;
            dst += k;
            n -= k;
        } else if (n >= FILE_BLOCK && in->file) {
            uint32_t got = in_file_read(in, dst, n);
            in->pos += got;
            in->fill = FIRST_BLOCK;
            if (got < n) break;
            n = 0;
        } else if (!in_fill(in)) {
            break;
        }
    }
    if (n == 0) return 0;
    in->eof = 1;
    return -1;
}

// Opens path as a file source. Returns 0, or -1 (in->file null) when it cannot be opened or measured.
int in_open(SmfIn* in, const char* path) {
    *in = SmfIn{};
    in->file = dos_fopen_read(path);
    if (!in->file) return -1;
    int32_t size = -1;
    if (dos_fseek(in->file, 0, 2) == 0) size = dos_ftell(in->file);
    if (size < 0 || dos_fseek(in->file, 0, 0) != 0) {
        dos_fclose(in->file);
        in->file = nullptr;
        return -1;
    }
    in->size = static_cast<uint32_t>(size);
    in->fill = FIRST_BLOCK;
    return 0;
}

// Narrows the source to the bytes from start to end (start at most end, end at most size): its end
// and everything read past it are those of the narrowed data.
void in_narrow(SmfIn* in, uint32_t start, uint32_t end) {
    in->size = end;
    if (in->base > end)
        in->avail = 0;
    else if (in->avail > end - in->base)
        in->avail = end - in->base;
    in->pos = start;
    in->eof = 0;
}

// Little-endian 32-bit number, as RIFF files hold them.
uint32_t in_get32le(SmfIn* in) {
    uint32_t v = 0;
    for (int shift = 0; shift < 32; shift += 8)
        v |= uint32_t{in_byte(in)} << shift;
    return v;
}

// Reads four bytes and tells whether they are id.
bool in_id_is(SmfIn* in, const char* id) {
    uint8_t got[4];
    for (uint8_t& c : got)
        c = in_byte(in);
    return !in->eof && std::memcmp(got, id, 4) == 0;
}

// A RIFF MIDI file ("RMID" form, .rmi) holds the SMF in its "data" chunk: when the source starts with
// "RIFF", narrows it to that chunk. Returns 1 for a RIFF MIDI file, 0 for a file that does not start
// with "RIFF" (the source as it was), -1 for a RIFF file of another form, or one whose RIFF length or
// chunk lengths run past the file, or that has no "data" chunk.
int unwrap_riff(SmfIn* in) {
    uint32_t start = in->pos;
    if (!in_id_is(in, "RIFF")) {
        in_seek(in, start);
        in->eof = 0;
        return 0;
    }
    uint32_t riff_length = in_get32le(in);
    if (in->eof || riff_length > in_left(in) || riff_length < 4 || !in_id_is(in, "RMID")) return -1;
    uint32_t riff_end = in->pos - 4 + riff_length;
    while (riff_end - in->pos >= 8) {
        bool data = in_id_is(in, "data");
        uint32_t length = in_get32le(in);
        if (in->eof || length > riff_end - in->pos) return -1;
        if (data) {
            in_narrow(in, in->pos, in->pos + length);
            return 1;
        }
        // Chunks are padded to an even length.
        if (in_skip(in, length) != 0 || (length & 1 && in_skip(in, 1) != 0)) return -1;
    }
    return -1;
}

// Reads the header chunk's six bytes into the three values; a longer header's extra bytes are skipped.
// Returns 0, or -1 when the data end first.
int read_header(SmfIn* in, uint32_t length, uint16_t* format, uint16_t* ntrks, uint16_t* division) {
    *format = smf_get16(in);
    *ntrks = smf_get16(in);
    *division = smf_get16(in);
    if (in->eof) return -1;
    if (length > 6 && in_skip(in, length - 6) != 0) return -1;
    return 0;
}

// Finds the next "MTrk" chunk whose bytes the data hold; returns its length, 0 when there is none.
uint32_t find_track(SmfIn* in) {
    uint32_t length = smf_find_chunk(in, "MTrk");
    if (length > in_left(in)) return 0;
    return length;
}

void print_track_line(uint16_t trk, uint32_t length, uint32_t free) {
    con_printf("Track No = %2u   Block Size = %6lu   Free = %6lu\n", trk, static_cast<unsigned long>(length),
               static_cast<unsigned long>(free));
}

// The file a song that lost tracks at its load came from ("" for none), and whether the load under
// way dropped tracks.
char cut_short_from[DOS_PATH_MAX];
bool dropping = false;

// The song came from a RIFF MIDI file and has not been saved by the Save command since.
bool riff_song = false;

// Format 1 or 2: each track chunk goes into its block unchanged; every track the header counts is
// read, as many as the store holds.
int load1(SmfIn* in) {
    for (uint32_t t = 1; t <= song.ntrks; t++) {
        uint32_t length = find_track(in);
        if (length == 0) return SMF_IRREGULAR;
        uint8_t* block = trkbuf_alloc(static_cast<uint16_t>(t), length);
        print_track_line(static_cast<uint16_t>(t), length, free_bytes);
        if (!block) return SMF_NO_MEMORY;
        if (in_read(in, block, length) != 0) return SMF_IRREGULAR;
    }
    return SMF_OK;
}

// A target track of the split while it is built, in a buffer outside the store: the blocks are
// allocated at their exact sizes once the whole file is read.
struct SplitTrack {
    uint8_t* buf;
    uint32_t cap;
    uint64_t time; // the file's time at the last event put into the track
};

// State of the pass over a format-0 track.
struct Split {
    SplitTrack out[SPLIT_TRACKS + 1];
    uint64_t time; // the file's time at the event being read
    uint8_t run_status;
    uint16_t meta_target; // set by a MIDI channel prefix, 0 for none
    uint8_t first_name;   // the first track name with prefix channel 1 still goes to track 1
    uint32_t channel_cap; // first size of a channel track's buffer: its share of an even split
};

// The bytes of a meta or SysEx event go from the source into the track piece by piece through this
// buffer, so that an event of any length the file holds needs no more memory than this.
constexpr uint32_t PIECE = 512;
uint8_t piece_buf[PIECE];

// A meta or SysEx event whose length has been read: its first bytes are in piece_buf, the rest are
// still in the source.
struct LongEvent {
    uint8_t status;  // meta type, F0h or F7h
    uint32_t length; // data bytes
    uint32_t first;  // bytes of them in piece_buf
};

// Largest delta time a track can hold: four bytes of variable-length quantity.
constexpr uint32_t VLQ_MAX = 0x0FFFFFFF;

// Bytes an event takes in a track at most besides its data: delta, status (FFh and the type) and length.
constexpr uint32_t EVENT_HEAD_MAX = 4 + 2 + 5;

// Makes room for need more bytes in target track trk's buffer. False when memory is short.
bool split_room(Split* s, uint16_t trk, uint32_t need) {
    SplitTrack& o = s->out[trk];
    uint32_t used = o.buf ? static_cast<uint32_t>(trk_cursor(trk).wr_ptr - o.buf) : 0;
    if (o.cap - used >= need) return true;
    uint64_t cap = uint64_t{o.cap} * 2;
    if (cap < uint64_t{used} + need) cap = uint64_t{used} + need;
    if (cap < FILE_BLOCK) cap = FILE_BLOCK;
    if (trk >= CHANNEL_TRACK0 && cap < s->channel_cap) cap = s->channel_cap;
    if (cap > UINT32_MAX) return false;
    auto* buf = static_cast<uint8_t*>(std::realloc(o.buf, cap));
    if (!buf) return false;
    o.buf = buf;
    o.cap = static_cast<uint32_t>(cap);
    trk_write_into(trk, o.buf, used, o.cap);
    return true;
}

// Takes the delta of the next event of target track trk, of need bytes, and makes room for it.
// Returns a load result: a delta too long for a track makes the file irregular.
int split_next(Split* s, uint16_t trk, uint32_t need, uint32_t* delta) {
    uint64_t d = s->time - s->out[trk].time;
    if (d > VLQ_MAX) return SMF_IRREGULAR;
    if (!split_room(s, trk, need)) return SMF_NO_MEMORY;
    s->out[trk].time = s->time;
    *delta = static_cast<uint32_t>(d);
    return SMF_OK;
}

// Puts the channel or end-of-track event ev into target track trk. Returns a load result.
int put_split(Split* s, uint16_t trk, Event* ev) {
    int r = split_next(s, trk, EVENT_HEAD_MAX, &ev->delta);
    if (r == SMF_OK) trk_put_event(trk, ev);
    return r;
}

// Reads a meta or SysEx event's length and its first piece. Returns a load result: a length beyond the
// bytes the source still holds makes the file irregular.
int read_long(SmfIn* in, uint8_t status, LongEvent* ev) {
    uint32_t length = smf_get_vlq(in);
    if (in->eof || length > in_left(in)) return SMF_IRREGULAR;
    ev->status = status;
    ev->length = length;
    ev->first = length < PIECE ? length : PIECE;
    return in_read(in, piece_buf, ev->first) == 0 ? SMF_OK : SMF_IRREGULAR;
}

// Puts the long event into track trk with the given delta: its first piece, then the rest from the
// source (only skipped while the writer counts). Returns a load result.
int put_long(SmfIn* in, uint16_t trk, uint32_t delta, const LongEvent* ev) {
    trk_put_long_head(trk, delta, ev->status, ev->length);
    trk_put_bytes(trk, piece_buf, ev->first);
    uint32_t rest = ev->length - ev->first;
    if (trk_counting()) {
        trk_put_bytes(trk, nullptr, rest);
        return in_skip(in, rest) == 0 ? SMF_OK : SMF_IRREGULAR;
    }
    while (rest > 0) {
        uint32_t n = rest < PIECE ? rest : PIECE;
        if (in_read(in, piece_buf, n) != 0) return SMF_IRREGULAR;
        trk_put_bytes(trk, piece_buf, n);
        rest -= n;
    }
    return SMF_OK;
}

// Puts the long event into target track trk. Returns a load result.
int put_split_long(SmfIn* in, Split* s, uint16_t trk, const LongEvent* ev) {
    uint32_t delta;
    if (ev->length > UINT32_MAX - EVENT_HEAD_MAX) return SMF_NO_MEMORY;
    int r = split_next(s, trk, EVENT_HEAD_MAX + ev->length, &delta);
    return r == SMF_OK ? put_long(in, trk, delta, ev) : r;
}

// Target track of a meta event; follows the MIDI channel prefix and the first name.
uint16_t meta_track(Split* s, const LongEvent* ev) {
    uint8_t type = ev->status;
    if (type == META_CHANNEL_PREFIX && ev->length > 0 && piece_buf[0] < 16)
        s->meta_target = piece_buf[0] + CHANNEL_TRACK0;
    if (type == META_TIME_SIG || type == META_TEMPO || type == META_KEY_SIG || type == META_SMPTE ||
        type == META_COPYRIGHT)
        s->meta_target = 0;
    uint16_t trk = s->meta_target ? s->meta_target : META_TRACK;
    if (type == META_NAME && s->meta_target == CHANNEL_TRACK0 && s->first_name) trk = META_TRACK;
    if (type == META_NAME && trk == META_TRACK) s->first_name = 0;
    return trk;
}

// Puts an end-of-track event into every target track, each at the time of the file's end-of-track.
// Returns a load result.
int end_split(Split* s) {
    Event eot{};
    eot.status = META_EOT;
    for (uint16_t t = 1; t <= SPLIT_TRACKS; t++) {
        int r = put_split(s, t, &eot);
        if (r != SMF_OK) return r;
    }
    return SMF_OK;
}

// Reads the channel message whose first byte is b into ev, under and updating the running status.
// Returns 1 when it is to be put, 0 when it is dropped (no running status, or a system status), -1
// when the data end inside it.
int read_channel(SmfIn* in, uint8_t* run_status, uint8_t b, Event* ev) {
    uint8_t data1 = b;
    if (b >= 0x80) {
        *run_status = b;
        data1 = in_byte(in);
    }
    uint8_t data2 = EV_NO_DATA;
    switch (midibyte_kind(*run_status)) {
    case MIDI_NOTE_OFF:
    case MIDI_NOTE_ON:
    case MIDI_POLY_PRESSURE:
    case MIDI_CONTROL:
    case MIDI_PITCH_BEND:
        data2 = in_byte(in);
        break;
    case MIDI_PROGRAM:
    case MIDI_CHANNEL_PRESSURE:
        break;
    default:
        return in->eof ? -1 : 0;
    }
    if (in->eof) return -1;
    ev->status = *run_status;
    ev->data1 = data1;
    ev->data2 = data2;
    return 1;
}

// Reads a meta event's type into *type; false when it is 80h or more: no meta event, and no track
// could hold it as one.
bool read_meta_type(SmfIn* in, uint8_t* type) {
    *type = in_byte(in);
    return *type < 0x80;
}

// The four bytes at p as a number, the first the lowest; and the other way round. One access each.
inline uint32_t load_le32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
    return v;
}
inline void store_le32(uint8_t* p, uint32_t v) {
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
    std::memcpy(p, &v, 4);
}

// Where the run of channel messages of split_channels writes, by target track: the write position
// and end, time and running status, kept apart from the cursors while the run lasts so that the bytes
// it stores cannot alias them; together, as each event reads and updates all of them.
struct RunTrack {
    uint8_t* wr;
    uint8_t* end;
    uint64_t time;
    uint8_t status;
};

// The state of a run of channel messages: every channel track's, and apart from them the state of
// channel cur's track, held while its messages follow each other (chords, runs of one part) so that
// each of them does not wait for the last one's stores to reach it; cur is 16 before the first.
struct ChannelRun {
    RunTrack* track; // of 16, apart so that the rest can stay in registers
    RunTrack t;
    uint8_t cur;
    uint64_t time;
    uint8_t run_status;
};

// A channel message as read from the file: its status with the running status filled in.
struct ChannelMsg {
    uint8_t status, data1, data2;
};

// True when a track holds room for one more channel message.
bool has_room(const RunTrack& t) {
    return t.end - t.wr >= static_cast<std::ptrdiff_t>(TRK_CHANNEL_MAX);
}

// Takes the channel tracks' state from their cursors into tracks, of 16.
void begin_run(const Split* s, RunTrack* tracks, ChannelRun* r) {
    r->track = tracks;
    for (uint16_t c = 0; c < 16; c++) {
        TrkCursor& cur = trk_cursor(c + CHANNEL_TRACK0);
        r->track[c] = {cur.wr_ptr, cur.wr_end, s->out[c + CHANNEL_TRACK0].time, cur.run_status};
    }
    r->cur = 16;
    r->t = {};
    r->time = s->time;
    r->run_status = s->run_status;
}

// Gives the channel tracks' state back to their cursors and the source's to s.
void end_run(const ChannelRun& r, Split* s) {
    for (uint16_t c = 0; c < 16; c++) {
        TrkCursor& cur = trk_cursor(c + CHANNEL_TRACK0);
        cur.wr_ptr = r.track[c].wr;
        cur.run_status = r.track[c].status;
        cur.abs_time = static_cast<uint32_t>(r.track[c].time);
        s->out[c + CHANNEL_TRACK0].time = r.track[c].time;
    }
    s->time = r.time;
    s->run_status = r.run_status;
    s->meta_target = 0;
}

// Stores the held track's state, its time brought up to the source's, back among the others.
void flush_held(ChannelRun* r) {
    if (r->cur < 16) {
        r->t.time = r->time;
        r->track[r->cur] = r->t;
    }
}

// Puts the most common events: a one-byte delta and two data bytes below 80h for the held track,
// which took the last event read and so has the file's running status as its own; stored as the
// delta and the data bytes, as put_general would store them. Returns the bytes consumed, 0 when the
// event at p is another.
uint32_t put_common(const uint8_t* p, ChannelRun* r) {
    RunTrack& t = r->t;
    if (r->cur >= 16 || midibyte_channel_data(t.status) == 1 || !has_room(t)) return 0;
    uint32_t v = load_le32(p);
    if ((v & 0x8080FF80u) == uint32_t{t.status} << 8) { // with the status byte: left out
        store_le32(t.wr, (v & 0xFF) | (v >> 8 & 0xFFFF00));
        t.wr += 3;
        r->time += v & 0x7F;
        return 4;
    }
    if ((v & 0x808080u) == 0) { // under running status: as it is
        store_le32(t.wr, v);
        t.wr += 3;
        r->time += v & 0x7F;
        return 3;
    }
    return 0;
}

// Reads the delta at p, of at most four bytes, into *delta. Returns what follows it, or null for an
// overlong delta.
const uint8_t* read_run_delta(const uint8_t* p, uint32_t* delta) {
    uint32_t n = 1, d = p[0];
    if (d & 0x80) {
        d &= 0x7F;
        uint8_t b;
        do {
            b = p[n++];
            d = d << 7 | (b & 0x7Fu);
        } while ((b & 0x80) && n < 4);
        if (b & 0x80) return nullptr;
    }
    *delta = d;
    return p + n;
}

// Reads the channel message at q under the running status into *m. Returns what follows it, or null
// for a system status or a message without running status. Each layout of a message has a path of
// its own, so that the next message's position follows from the branch taken and does not wait for
// this one's bytes.
const uint8_t* read_run_message(const uint8_t* q, uint8_t run_status, ChannelMsg* m) {
    m->data2 = EV_NO_DATA;
    if (q[0] & 0x80) {
        m->status = q[0];
        if (m->status >= 0xF0) return nullptr;
        m->data1 = q[1];
        if (midibyte_channel_data(m->status) == 2) {
            m->data2 = q[2];
            return q + 3;
        }
        return q + 2;
    }
    m->status = run_status;
    if (m->status < 0x80 || m->status >= 0xF0) return nullptr;
    m->data1 = q[0];
    if (midibyte_channel_data(m->status) == 2) {
        m->data2 = q[1];
        return q + 2;
    }
    return q + 1;
}

// Makes channel c's track the held one for an event delta after the source's time, and puts into *d
// the delta its track is to store. After an event of the same track the file's own delta is the
// track's, which four bytes always hold; the track's time is brought up to date only when another
// track takes over. False, changing nothing, when the delta is too long for the track or the track is
// full.
bool hold_track(ChannelRun* r, uint8_t c, uint32_t delta, uint64_t* d) {
    if (c == r->cur) {
        *d = delta;
        return has_room(r->t);
    }
    const RunTrack& u = r->track[c];
    *d = r->time + delta - u.time;
    if (*d > VLQ_MAX || !has_room(u)) return false;
    flush_held(r);
    r->cur = c;
    r->t = u;
    return true;
}

// Puts the channel message at p, of any layout, into its track. Returns the bytes consumed, 0 when
// it is left to the general path.
uint32_t put_general(const uint8_t* p, ChannelRun* r) {
    uint32_t delta;
    const uint8_t* q = read_run_delta(p, &delta);
    if (!q) return 0;
    ChannelMsg m;
    q = read_run_message(q, r->run_status, &m);
    uint64_t d;
    if (!q || !hold_track(r, m.status & 0x0F, delta, &d)) return 0;
    r->t.wr +=
        trk_channel_encode(r->t.wr, static_cast<uint32_t>(d), m.status, m.data1, m.data2, &r->t.status);
    r->time += delta;
    r->run_status = m.status;
    return static_cast<uint32_t>(q - p);
}

// Reads the channel messages that follow at the source's position, as long as each lies whole in the
// block at hand and has room in its track's buffer, and puts them into their target tracks: most
// events of a format-0 file, put as the general path of split0 would put them. Stops, having
// consumed nothing of it, at the first event it leaves to the general path: a meta, SysEx or system
// event, a message without running status, an overlong delta, a delta too long for a track, an event
// near the block's end or the end of a buffer.
void split_channels(SmfIn* in, Split* s) {
    constexpr uint32_t LONGEST = 8; // a 4-byte delta, a status and two data bytes, with room to spare
    uint32_t at = in->pos - in->base;
    if (at >= in->avail) return;
    uint32_t stop = in->avail - at < in_left(in) ? in->avail - at : in_left(in);
    if (stop < LONGEST) return;
    const uint8_t* const start = in->mem + at;
    const uint8_t* const last = start + (stop - LONGEST);
    const uint8_t* p = start;
    RunTrack tracks[16];
    ChannelRun r;
    begin_run(s, tracks, &r);
    while (p <= last) {
        uint32_t n = put_common(p, &r);
        if (n == 0) n = put_general(p, &r);
        if (n == 0) break;
        p += n;
    }
    flush_held(&r);
    if (p == start) return;
    end_run(r, s);
    in->pos += static_cast<uint32_t>(p - start);
}

// Reads the format-0 track at the source's position and puts every event into its target track, in
// the buffers of s. Returns a load result.
int split0(SmfIn* in, Split* s) {
    for (uint16_t t = 1; t <= SPLIT_TRACKS; t++)
        trk_rewind(t);
    s->first_name = 1;
    for (;;) {
        split_channels(in, s);
        s->time += smf_get_vlq(in);
        uint8_t b = in_byte(in);
        if (in->eof) return SMF_IRREGULAR;
        int r;
        LongEvent lev;
        if (b == META_PREFIX) {
            uint8_t type;
            if (!read_meta_type(in, &type)) return SMF_IRREGULAR;
            r = read_long(in, type, &lev);
            if (r != SMF_OK) return r;
            if (type == META_EOT) return end_split(s);
            r = put_split_long(in, s, meta_track(s, &lev), &lev);
        } else if (b == MIDI_SYSEX || b == MIDI_SYSEX_END) {
            r = read_long(in, b, &lev);
            if (r != SMF_OK) return r;
            r = put_split_long(in, s, s->meta_target ? s->meta_target : SYSEX_TRACK, &lev);
        } else {
            Event ev{};
            int got = read_channel(in, &s->run_status, b, &ev);
            s->meta_target = 0;
            if (got < 0) return SMF_IRREGULAR;
            r = got > 0 ? put_split(s, (s->run_status & 0x0F) + CHANNEL_TRACK0, &ev) : SMF_OK;
        }
        if (r != SMF_OK) return r;
    }
}

// Bytes of target track trk that the split wrote.
uint32_t split_size(const Split& s, uint16_t trk) {
    return s.out[trk].buf ? static_cast<uint32_t>(trk_cursor(trk).wr_ptr - s.out[trk].buf) : 0;
}

// True when target track trk holds nothing but its end: its first event is the end of track.
bool split_empty(const Split& s, uint16_t trk) {
    uint32_t size = split_size(s, trk), n = 0;
    const uint8_t* b = s.out[trk].buf;
    while (n < size && (b[n] & 0x80))
        n++;
    return n + 2 < size && b[n + 1] == META_PREFIX && b[n + 2] == META_EOT;
}

// Takes the 18 target tracks into the store at their sizes, in track order, with the lines and the
// result their allocation one by one gives, each buffer given back once copied. A track left empty
// ends out of the song, as a track removal takes it out (the later ones renumbered one down), but
// never gets a block, so that no later block has to move. Returns a load result.
int store_split(Split* s) {
    uint32_t size[SPLIT_TRACKS + 1];
    bool empty[SPLIT_TRACKS + 1];
    uint32_t free = trkbuf_free(trkbuf_terminal());
    for (uint16_t t = 1; t <= SPLIT_TRACKS; t++) {
        size[t] = split_size(*s, t);
        empty[t] = split_empty(*s, t);
        // As the store's allocation decides: the block's header and bytes, and the terminal header.
        if (uint64_t{TRKBUF_HDR} + size[t] + TRKBUF_HDR > free) return SMF_NO_MEMORY;
        free -= TRKBUF_HDR + size[t];
        print_track_line(t, size[t], free);
    }
    WinRec win;
    msg_open(&win, "Now data loading!");
    uint16_t kept = 0;
    for (uint16_t t = 1; t <= SPLIT_TRACKS; t++) {
        if (!empty[t]) std::memcpy(trkbuf_alloc(++kept, size[t]), s->out[t].buf, size[t]); // fits
        std::free(s->out[t].buf);
        s->out[t] = SplitTrack{};
    }
    for (uint16_t t = SPLIT_TRACKS; t >= 1; t--) {
        if (!empty[t]) continue;
        for (uint32_t u = uint32_t{t} + 1; u <= song.ntrks; ++u)
            trk_chan_set(static_cast<uint16_t>(u - 1), trk_chan_get(static_cast<uint16_t>(u)));
        --song.ntrks;
    }
    for (uint16_t t = 1; t <= SPLIT_TRACKS; t++)
        trk_rewind(t);
    win_close(win);
    return SMF_OK;
}

// Format 0: the one track is split into 18 tracks in one pass over the file, each built in a buffer of
// its own, so that each block is then allocated once at its exact size; the tracks left empty are
// removed.
int load0(SmfIn* in) {
    uint32_t length = smf_find_chunk(in, "MTrk");
    if (length == 0) return SMF_IRREGULAR;
    song.ntrks = SPLIT_TRACKS;
    song.format = 1;
    con_printf("Block Size = %lu\n", static_cast<unsigned long>(length));
    Split s{};
    // Most files spread their events over a few channels: a channel track's buffer starts at a
    // sixteenth of the track, so that most never have to grow.
    s.channel_cap = (length < in_left(in) ? length : in_left(in)) / 16;
    WinRec win;
    msg_open(&win, "Now data checking!");
    int r = split0(in, &s);
    win_close(win);
    if (r == SMF_OK) r = store_split(&s);
    for (uint16_t t = 1; t <= SPLIT_TRACKS; t++) {
        std::free(s.out[t].buf);
        if (r != SMF_OK) trk_rewind(t); // no cursor is left in a buffer given back
    }
    return r;
}

// True when a track of the song other than trk holds data.
bool others_hold_data(uint16_t trk) {
    for (uint32_t t = 1; t <= song.ntrks; t++)
        if (t != trk && trkbuf_find(static_cast<uint16_t>(t))) return true;
    return false;
}

// Copies the track chunk of length bytes at the source's position into the staging block unchanged.
// Returns a load result.
int stage_copy(SmfIn* in, uint32_t length) {
    uint8_t* block = trkbuf_alloc(TRKBUF_STAGING, length);
    if (!block) return SMF_NO_MEMORY;
    return in_read(in, block, length) == 0 ? SMF_OK : SMF_IRREGULAR;
}

// One pass over a track chunk, the source ending with the chunk: every event goes into the staging
// block at its absolute time rescaled from one division to the other, so that rounding never adds up
// along the track. The track ends with its end-of-track event, or with an end-of-track put at the last
// event's time where the chunk ends inside an event, as the track reader reads such a track.
// Returns a load result.
int rescale_pass(SmfIn* in, uint16_t from, uint16_t to, int counting) {
    if (counting)
        trk_rewind_counting(TRKBUF_STAGING);
    else
        trk_rewind(TRKBUF_STAGING);
    uint64_t time = 0;    // in the file
    uint64_t written = 0; // rescaled time of the last event written
    uint8_t run_status = 0;
    for (;;) {
        time += smf_get_vlq(in);
        if (time > UINT32_MAX) return SMF_IRREGULAR;
        uint64_t delta = song_rescaled(time, from, to) - written;
        if (delta > VLQ_MAX) return SMF_IRREGULAR;
        uint8_t b = in_byte(in);
        if (in->eof) break;
        if (b == META_PREFIX || b == MIDI_SYSEX || b == MIDI_SYSEX_END) {
            uint8_t status = b;
            if (b == META_PREFIX && !read_meta_type(in, &status)) {
                if (in->eof) break;
                return SMF_IRREGULAR;
            }
            LongEvent lev;
            if (read_long(in, status, &lev) != SMF_OK) break;
            if (put_long(in, TRKBUF_STAGING, static_cast<uint32_t>(delta), &lev) != SMF_OK)
                return SMF_IRREGULAR;
            if (b == META_PREFIX && status == META_EOT) return SMF_OK;
        } else {
            Event ev{};
            int got = read_channel(in, &run_status, b, &ev);
            if (got < 0) break;
            if (got == 0) continue;
            ev.delta = static_cast<uint32_t>(delta);
            trk_put_event(TRKBUF_STAGING, &ev);
        }
        written += delta;
    }
    Event eot{};
    eot.status = META_EOT;
    trk_put_event(TRKBUF_STAGING, &eot);
    return SMF_OK;
}

// Writes the track chunk of length bytes at the source's position into the staging block, rescaled
// from division from to division to: counted first, so that the block is allocated at its exact size.
// Returns a load result.
int stage_rescaled(SmfIn* in, uint32_t length, uint16_t from, uint16_t to) {
    if (from == 0 || to == 0) return SMF_IRREGULAR; // no tick can be mapped
    uint32_t start = in->pos;
    in->size = start + length;
    int r = rescale_pass(in, from, to, 1);
    if (r != SMF_OK) return r;
    if (!trkbuf_alloc(TRKBUF_STAGING, trk_cursor(TRKBUF_STAGING).wr_count)) return SMF_NO_MEMORY;
    in_seek(in, start);
    in->eof = 0;
    r = rescale_pass(in, from, to, 0);
    // A read that failed only now would leave the block's end unwritten.
    const TrkCursor& c = trk_cursor(TRKBUF_STAGING);
    if (r == SMF_OK && c.wr_ptr != c.wr_end) r = SMF_IRREGULAR;
    return r;
}

// Refreshes what is derived from the tracks after a load.
void refresh_summaries() {
    for (uint32_t t = 1; t <= song.ntrks; t++)
        summary_channel(static_cast<uint16_t>(t));
    meas_build();
}

// Leaves an empty format-1 song with the file's division, as a split starts it.
void drop_tracks() {
    trkbuf_init();
    song.format = 1;
    song.ntrks = 0;
    refresh_summaries();
}

} // namespace

const char* smf_result_text(int result) {
    if (result < 0 || result > SMF_OVERFLOW) return "";
    return result_text[result];
}

void smf_in_mem(SmfIn* in, const uint8_t* data, uint32_t size) {
    *in = SmfIn{};
    in->mem = data;
    in->size = data ? size : 0;
    in->avail = in->size;
}

uint16_t smf_get16(SmfIn* in) {
    uint16_t hi = in_byte(in);
    return static_cast<uint16_t>(hi << 8 | in_byte(in));
}

uint32_t smf_get32(SmfIn* in) {
    uint32_t hi = smf_get16(in);
    return hi << 16 | smf_get16(in);
}

uint32_t smf_get_vlq(SmfIn* in) {
    uint32_t value = 0;
    uint8_t b;
    do {
        b = in_byte(in);
        if (in->eof) return value;
        value = value << 7 | (b & 0x7Fu);
    } while (b & 0x80);
    return value;
}

uint32_t smf_find_chunk(SmfIn* in, const char* id) {
    for (;;) {
        uint8_t got[4];
        for (uint8_t& c : got)
            c = in_byte(in);
        if (std::memchr(got, 0xFF, 4)) return 0;
        uint32_t length = smf_get32(in);
        if (in->eof) return 0;
        if (std::memcmp(got, id, 4) == 0) return length;
        if (in_skip(in, length) != 0) return 0;
    }
}

int smf_skip_mac(SmfIn* in) {
    if (in->pos >= in->size) return 0;
    uint32_t start = in->pos;
    uint8_t first = in_byte(in);
    if (in->eof) return 0;
    in_seek(in, start);
    if (first == 'M') return 1;
    con_puts("MAC OS HEADER\r\n\n");
    return in_skip(in, 128) == 0 ? 1 : 0;
}

uint16_t smf_file_format;

int smf_load_from(SmfIn* in) {
    int riff = unwrap_riff(in);
    if (riff < 0 || !smf_skip_mac(in)) return SMF_IRREGULAR;
    uint32_t length = smf_find_chunk(in, "MThd");
    if (length == 0) return SMF_IRREGULAR;
    uint16_t format, ntrks, division;
    if (read_header(in, length, &format, &ntrks, &division) != 0) return SMF_IRREGULAR;
    trkbuf_init();
    smf_cut_short_end();
    dropping = false;
    riff_song = riff == 1;
    song.format = format;
    smf_file_format = format;
    song.ntrks = ntrks;
    song.division = division;
    con_printf("Format = %u   Ntrks = %u   Division = %u\r\n", format, ntrks, division);
    int r = format == 0 ? load0(in) : load1(in);
    // The song is the file's now, whole or in part: nothing in it is the user's work to lose.
    song_mark_saved();
    if (r != SMF_OK) {
        // The song holds less than its file, which a save over it would lose.
        dropping = true;
        // A split cut short would leave tracks the file never had, shown as deleted: none is kept.
        if (format == 0) drop_tracks();
        return r;
    }
    refresh_summaries();
    return SMF_OK;
}

int smf_load(const char* path) {
    smf_print_file_name(path);
    SmfIn in;
    if (in_open(&in, path) != 0) return SMF_NOT_FOUND;
    int r = smf_load_from(&in);
    dos_fclose(in.file);
    if (r == SMF_OK || dropping)
        smf_set_song_path(path, r == SMF_OK && smf_file_format == 0); // the file's now
    if (dropping && std::strlen(path) < sizeof cut_short_from) std::strcpy(cut_short_from, path);
    dropping = false;
    return r;
}

int smf_cut_short(const char* path) {
    return cut_short_from[0] && dos_same_file(cut_short_from, path);
}

void smf_cut_short_end() {
    cut_short_from[0] = 0;
}

int smf_from_riff() {
    return riff_song ? 1 : 0;
}

void smf_from_riff_end() {
    riff_song = false;
}

int smf_load_msg(const char* path) {
    int r = smf_load(path);
    // A file that cannot be opened says why, as the system has it.
    if (r == SMF_NOT_FOUND && *dos_error_text())
        con_printf("%s: %s\n", smf_result_text(r), dos_error_text());
    else if (r != SMF_OK)
        con_printf("%s\n", smf_result_text(r));
    return r;
}

int smf_load_mem(const uint8_t* data, uint32_t size) {
    SmfIn in;
    smf_in_mem(&in, data, size);
    return smf_load_from(&in);
}

int smf_load_track_from(SmfIn* in, uint16_t trk, uint16_t which, uint16_t* file_division) {
    if (unwrap_riff(in) < 0 || !smf_skip_mac(in)) return SMF_IRREGULAR;
    uint32_t length = smf_find_chunk(in, "MThd");
    if (length == 0) return SMF_IRREGULAR;
    uint16_t format, ntrks, division;
    if (read_header(in, length, &format, &ntrks, &division) != 0) return SMF_IRREGULAR;
    if (which == 0 || which > ntrks || (format == 0 && which != 1)) return SMF_IRREGULAR;
    for (uint16_t k = 1; k <= which; ++k) {
        length = find_track(in);
        if (length == 0) return SMF_IRREGULAR;
        if (k < which) in_skip(in, length);
    }
    // Other tracks keep their times: the new one is rescaled to the song's division instead.
    uint16_t to = others_hold_data(trk) ? song.division : division;
    int r = to == division ? stage_copy(in, length) : stage_rescaled(in, length, division, to);
    if (r != SMF_OK) {
        if (trkbuf_find(TRKBUF_STAGING)) trkbuf_delete(TRKBUF_STAGING);
        return r;
    }
    trkbuf_adopt(trk);
    song.division = to;
    summary_channel(trk);
    meas_build();
    if (file_division) *file_division = division;
    return SMF_OK;
}

int smf_load_track(const char* path, uint16_t trk, uint16_t which, uint16_t* file_division) {
    SmfIn in;
    if (in_open(&in, path) != 0) return SMF_NOT_FOUND;
    int r = smf_load_track_from(&in, trk, which, file_division);
    dos_fclose(in.file);
    return r;
}

int smf_load_track_mem(const uint8_t* data, uint32_t size, uint16_t trk, uint16_t which,
                       uint16_t* file_division) {
    SmfIn in;
    smf_in_mem(&in, data, size);
    return smf_load_track_from(&in, trk, which, file_division);
}

namespace {

// What the events of a track chunk of length bytes say of it: its first channel, its first name
// (a sequence name, else a text), its events. Reads no further than the chunk; stops at its end of
// track or at bytes that are no event.
void describe_track(SmfIn* in, uint32_t length, SmfTrackInfo* t) {
    const uint32_t end = in->pos + length;
    uint8_t running = 0;
    uint8_t name_type = 0;
    while (in->pos < end && !in->eof) {
        smf_get_vlq(in);
        uint8_t b = in_byte(in);
        if (b == META_PREFIX) {
            const uint8_t type = in_byte(in);
            const uint32_t len = smf_get_vlq(in);
            uint32_t skip = len;
            if ((type == META_NAME && name_type != META_NAME) || (type == META_TEXT && name_type == 0)) {
                const uint32_t n = len < sizeof t->name - 1 ? len : uint32_t(sizeof t->name - 1);
                if (n > end - in->pos || in_read(in, reinterpret_cast<uint8_t*>(t->name), n) != 0) break;
                t->name[n] = 0;
                name_type = type;
                skip -= n;
            }
            ++t->events;
            if (type == 0x2F || skip > end - in->pos || in_skip(in, skip) != 0) break;
        } else if (b == 0xF0 || b == 0xF7) {
            const uint32_t len = smf_get_vlq(in);
            ++t->events;
            if (len > end - in->pos || in_skip(in, len) != 0) break;
        } else {
            if (b & 0x80)
                running = b;
            else if (running == 0)
                break;
            else
                in_seek(in, in->pos - 1); // running status: b was the first data byte
            if (running >= 0xF0) break;
            in_skip(in, midibyte_channel_data(running));
            if (t->channel == 0) t->channel = uint8_t((running & 0x0F) + 1);
            ++t->events;
        }
    }
    in_seek(in, end);
}

} // namespace

int smf_list_tracks(const char* path, SmfTrackInfo* out, uint16_t max, uint16_t* count, uint16_t* format) {
    SmfIn in;
    *count = 0;
    if (in_open(&in, path) != 0) return SMF_NOT_FOUND;
    int r = SMF_IRREGULAR;
    uint32_t length = unwrap_riff(&in) >= 0 && smf_skip_mac(&in) ? smf_find_chunk(&in, "MThd") : 0;
    uint16_t ntrks = 0, division = 0;
    if (length != 0 && read_header(&in, length, format, &ntrks, &division) == 0) {
        r = SMF_OK;
        for (uint16_t k = 1; k <= ntrks && *count < max; ++k) {
            length = find_track(&in);
            if (length == 0) {
                r = *count > 0 ? SMF_OK : SMF_IRREGULAR; // the tracks the file does hold are listed
                break;
            }
            SmfTrackInfo* t = &out[(*count)++];
            *t = SmfTrackInfo{};
            t->number = k;
            describe_track(&in, length, t);
        }
    }
    dos_fclose(in.file);
    return r;
}

void smf_print_file_name(const char* path) {
    static char sjis[DOS_PATH_MAX];
    dos_name_to_sjis(path, sjis, sizeof sjis);
    con_printf("File Name:%s\r\n", sjis);
}
