#include "store/song.h"

#include <cstring>

#include "dos/heap.h"
#include "store/editlist.h"
#include "store/measure.h"
#include "store/trkbuf.h"
#include "store/trkio.h"

SongHeader song = {1, 0, 48};
uint16_t trk_chan_table[ZKT_MAX_TRACKS + 1];

void song_reset() {
    song = SongHeader{1, 0, 48};
    std::memset(trk_chan_table, 0, sizeof trk_chan_table);
}

void zkt_store_reset(uint32_t heap_capacity) {
    heap_reset(heap_capacity);
    song_reset();
    zkt_trkbuf_init();
    el_init();
    meas_reset();
    std::memset(trk_cursor, 0, sizeof trk_cursor);
    count_only = 0;
}
