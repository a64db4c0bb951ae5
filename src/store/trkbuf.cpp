#include "store/trkbuf.h"

uint32_t free_bytes;

void zkt_trkbuf_init() {}
uint8_t* zkt_trkbuf_find(uint16_t) {
    return nullptr;
}
uint8_t* zkt_trkbuf_alloc(uint16_t, uint32_t) {
    return nullptr;
}
void zkt_trkbuf_delete(uint16_t) {}
uint32_t zkt_trkbuf_getlen(uint16_t) {
    return 0;
}
uint32_t zkt_trkbuf_free(const uint8_t*) {
    return 0;
}
uint8_t* zkt_trkbuf_terminal() {
    return nullptr;
}
uint32_t zkt_trkbuf_arena_size() {
    return 0;
}
void zkt_trk_remove(uint16_t) {}
