#pragma once
// Event value codecs: note and key names, meta tags, fixed-width meta text, and the data bytes of
// tempo, time-signature and one-byte meta events.
//
// The three text operations return a pointer into a static buffer of their own that the next call
// overwrites; they are for the foreground only. ev_tempo_bpm keeps no state and is also called from the
// clock interrupt.

#include <cstdint>

// Name of note number n: 4 characters, e.g. "C 4 " for 60, "C#-1" for 1. Never fails.
const char* ev_note_name(uint8_t n);

// Key signature name: tonic, a blank, "Major" or "Minor", e.g. "Cb Major" for (-7, 0). Out-of-range
// sf gives C, a mode other than 1 gives major. Never fails.
const char* ev_key_name(int8_t sf, uint8_t mi);

// Tag naming meta type `type`, e.g. "@TEMPO"; "?META" for unknown types. Never fails.
const char* ev_meta_tag(uint8_t type);

// Exactly min(w, 80) bytes: the first `len` bytes of src, blank-padded, a NUL byte among them drawn as
// a blank, with the first half of a Shift-JIS character cut at the end replaced by a blank. src may be
// null only when len is 0. w 0 gives "".
const char* ev_fit_text(const uint8_t* src, uint32_t len, uint16_t w);

// "Division:" and the song's division on row y, as the play screen and the event editor show it: the
// label at column 68 and the number in 3 cells from 77, widened into column 80 for four digits; five
// digits move both one cell left. In the current attribute.
void ev_put_division(uint16_t y, uint16_t division);

// BPM of the 3 big-endian tempo bytes at p (60000000 / microseconds, remainder dropped). 0 when p is
// null; a tempo of 0 microseconds gives 999, the fastest tempo the clock plays.
uint32_t ev_tempo_bpm(const uint8_t* p);

// The BPM a tempo field shows and starts from: ev_tempo_bpm, at most 999, the fastest tempo the clock
// plays, so a faster tempo (1200 BPM) never shows as its low digits ("200").
uint16_t ev_tempo_shown(const uint8_t* p);

// Writes the 3 tempo bytes of bpm (below 4 taken as 4) to out. 1 when written; 0 when out is null.
int16_t ev_bpm_tempo(uint8_t* out, uint32_t bpm);

// The tempo at p in tenths of a BPM, to the nearest tenth and at most 9990 (999.0, the fastest the
// clock plays); 0 when p is null. The event list shows it with its one decimal.
uint32_t ev_tempo_tenths(const uint8_t* p);

// Writes the 3 tempo bytes of a tempo given in tenths of a BPM (below 40 taken as 40): the nearest
// microseconds per quarter note. 1 when written; 0 when out is null.
int16_t ev_tenths_tempo(uint8_t* out, uint32_t tenths);

// Reads the 4 time-signature bytes at p: numerator, denominator (2 to the power of byte 1; 0 for
// exponents of 16 and above), clocks per click, 32nds per quarter. 1; 0 when p is null (outputs untouched).
int16_t ev_beat_get(const uint8_t* p, uint16_t* num, uint16_t* den, uint16_t* clk, uint16_t* qn);

// Writes the 4 time-signature bytes; den becomes the exponent of the largest power of two not above it
// (0 for 0 and 1). 1; 0 when out is null.
int16_t ev_beat_put(uint8_t* out, uint16_t num, uint16_t den, uint16_t clk, uint16_t qn);

// Reads the one data byte of a channel-prefix or port event into v. 1; 0 when p is null.
int16_t ev_byte_get(const uint8_t* p, uint16_t* v);

// Writes the low byte of v to out. 1; 0 when out is null.
int16_t ev_byte_put(uint8_t* out, uint16_t v);
