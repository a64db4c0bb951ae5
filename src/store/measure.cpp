#include "store/measure.h"

MeasEntry meas_map[MEAS_MAP_SIZE];

void meas_reset() {}
void meas_build() {}
void meas_entry(uint32_t, MeasEntry* out) {
    *out = meas_map[0];
}
void meas_pos(uint32_t, MeasPos* out) {
    *out = MeasPos{1, 1, 0};
}
uint32_t el_time_of(uint16_t) {
    return 0;
}
uint16_t el_find_time(uint32_t) {
    return 0;
}
uint16_t el_find_meas(uint16_t) {
    return 0;
}
