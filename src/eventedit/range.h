#pragma once
// Operations over a range of the edit list, from cell first to cell last (both included, in list
// order): transpose, velocity and quantize. They change cells and nothing else: no screen, no undo;
// the editor's range commands wrap them.

#include <cstdint>

// What an operation did: the first cell it changed (0 when none), how many events it changed, and
// how many it left as they were because the change would push them out of range.
struct RngResult {
    uint32_t first;
    uint32_t changed;
    uint32_t left;
};

// Moves every note (note-on with its gate, a lone note-off) and polyphonic aftertouch of the range by
// semis semitones; channel 10 only when drums is set. An event pushed out of 0-127 is left.
RngResult rng_transpose(uint32_t first, uint32_t last, int16_t semis, bool drums);

// Ways of changing the velocity of the range's notes.
constexpr uint8_t RNG_VEL_SET = 0;   // set to value (1-127)
constexpr uint8_t RNG_VEL_SCALE = 1; // scale by value percent (1-200)
constexpr uint8_t RNG_VEL_ADD = 2;   // add value (-127..+127)

// Changes the velocity of every note-on of the range, kept within 1-127.
RngResult rng_velocity(uint32_t first, uint32_t last, uint8_t mode, int16_t value);

// Velocity v scaled by percent, kept within 1-127 (the track list's MODIFY VEL scales the same way).
uint8_t rng_scaled_velocity(uint8_t v, uint16_t percent);

// A quantize: grid lines every grid ticks from the start of each measure (and on the next measure's
// start), strength 1-100 %, and whether the notes' ends are quantized too (else lengths are kept).
struct RngQuantize {
    uint32_t grid;
    uint16_t strength;
    bool ends;
};

// Grid in ticks of a note value at division: 1/den of a whole note (den 4, 8, 16, 32), two thirds of
// it for a triplet; the nearest tick, at least 1.
uint32_t rng_grid(uint16_t division, uint16_t den, bool triplet);

// The cells a quantize of the range rearranges, for the undo step: from *span_first, *count events
// in list order. The span holds the range and every event a moved note passes.
void rng_quantize_span(uint32_t first, uint32_t last, const RngQuantize& q, uint32_t* span_first,
                       uint32_t* count);

// Quantizes the starts (and ends) of the range's note-ons and puts the span in time order again (ties
// keep their order). No note moves before the measure of the range's first event or past the end of
// track; other events keep their times. *span_first gets the span's first cell now, *range_first and
// *range_last the first and last cell of the range's own events in their new order. Needs heap-free
// scratch of one record per span event: returns changed 0 and moves nothing when it cannot have it.
RngResult rng_quantize(uint32_t first, uint32_t last, const RngQuantize& q, uint32_t* span_first,
                       uint32_t* range_first, uint32_t* range_last);
