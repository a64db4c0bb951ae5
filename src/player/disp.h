#pragma once
// The display ring: every entry the interrupt side sends is copied here, and the play screen takes
// them as it paints. Single producer (interrupt side), single consumer (play screen); the writer never
// waits for the reader, so an entry overwritten while it is being read is skipped, not torn.

#include <cstdint>

constexpr uint16_t SEQ_DISP_SIZE = 256;

// One display ring entry as the play screen reads it.
struct SeqDisp {
    uint8_t status;      // as in the queue
    uint8_t data1;       // as in the queue
    uint8_t data2;       // as in the queue
    uint16_t track;      // meta events only: track number
    const uint8_t* data; // meta events only: the meta event's data bytes
};

// Whether the play screen is shown: the sequencer says so, and the screen paints only then (any
// thread reads it).
void seq_set_screen(bool shown);
bool seq_screen_shown();

// Interrupt side: copies one sent entry into the ring (meta events with their track and data).
void seq_disp_put(uint8_t status, uint8_t data1, uint8_t data2, uint16_t track, const uint8_t* data);

// Takes the next display ring entry into out: 1 when there was one, 0 when the ring is empty. An entry
// the interrupt side overwrote while it was being read is skipped.
int16_t seq_disp_take(SeqDisp* out);

// Empties the ring (interrupts disabled).
void seq_disp_clear();
