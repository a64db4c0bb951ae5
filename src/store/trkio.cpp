#include "store/trkio.h"

TrkCursor trk_cursor[ZKT_MAX_TRACKS + 1];
uint16_t count_only;

void trk_rewind(uint16_t) {}
uint32_t trk_get_vlq(uint16_t) {
    return 0;
}
int trk_get_event(uint16_t, Event*) {
    return 1;
}
void trk_put_vlq(uint16_t, uint32_t) {}
void trk_put_event(uint16_t, const Event*) {}
