#include "store/editlist.h"

uint8_t* el_pool;
uint16_t el_cells;
uint16_t el_free_count;
uint16_t el_head;

void el_init() {}
uint16_t el_insert(Event*) {
    return 0;
}
void el_pack(uint16_t, const Event*) {}
void el_unpack(uint16_t, Event*) {}
uint16_t el_copy(uint16_t, uint16_t, uint16_t) {
    return 0;
}
void el_free(uint16_t, int) {}
void el_clear() {}
