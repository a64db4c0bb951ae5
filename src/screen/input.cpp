#include "screen/input.h"

const char* inp_text(uint16_t, uint16_t, uint16_t, const char* init) {
    return init;
}
uint16_t inp_num(uint16_t, uint16_t, uint16_t, uint16_t, uint16_t, uint16_t*) {
    return 0x1b;
}
uint16_t inp_quick(uint16_t, uint16_t, uint16_t, uint16_t, uint16_t current, uint16_t) {
    return current;
}
uint32_t inp_lquick(uint16_t, uint16_t, uint32_t, uint32_t, uint32_t current, uint16_t) {
    return current;
}
