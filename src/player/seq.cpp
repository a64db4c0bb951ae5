/*
 * Keeps the sequencer's state in globals; the schedule queue is empty when its read and write
 * indices are equal, which a flush restores.
 */
#include "player/seq.h"

uint32_t seq_remain[ZKT_MAX_TRACKS + 1];
Event seq_event[ZKT_MAX_TRACKS + 1];
uint32_t seq_pending;
uint32_t seq_next;
uint32_t seq_elapsed;
uint16_t seq_active;
uint16_t seq_stop;
uint16_t seq_screen;
uint16_t seq_chase;
uint16_t seq_grph;
int16_t seq_saved_offset;

SeqEntry seq_queue[SEQ_QUEUE_SIZE];
std::atomic<uint16_t> seq_queue_rd;
std::atomic<uint16_t> seq_queue_wr;
std::atomic<uint16_t> seq_disp_wr;
uint16_t seq_disp_rd;

void seq_play_all() {}
void seq_play_range(uint16_t, uint32_t, uint32_t) {}
void seq_dispatch() {}
// Inequality also holds after a wrap: read 510, write 3 is busy.
bool seq_queue_busy() {
    return seq_queue_rd.load() != seq_queue_wr.load();
}
// Entries stay in place; between the first two stores old ones can look queued, so neither side
// may run meanwhile.
void seq_flush() {
    seq_queue_rd.store(0);
    seq_queue_wr.store(0);
    seq_disp_wr.store(0);
    seq_disp_rd = 0;
}
int16_t seq_disp_take(SeqDisp*) {
    return 0;
}
void seq_prepare() {}
void seq_enqueue(uint16_t, const Event*) {}
void seq_fill() {}
void seq_fill_range(uint16_t, uint32_t, uint32_t) {}
void seq_reset_ctrl() {}
void seq_notes_off() {}
void seq_poll_keys() {}
