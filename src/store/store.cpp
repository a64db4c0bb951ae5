/*
 * Brings the whole store to its empty state; the heap goes first because trkbuf_init takes its
 * arena from it.
 */
#include "store/store.h"


#include "dos/heap.h"
#include "store/editlist.h"
#include "store/history.h"
#include "store/measure.h"
#include "store/song.h"
#include "store/trkbuf.h"
#include "store/trkio.h"

void store_reset(uint32_t heap_capacity) {
    heap_reset(heap_capacity);
    song_reset();
    trkbuf_init();
    el_init();
    meas_reset();
    trk_cursor_reset();
    hist_reset();
}
