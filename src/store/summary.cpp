#include "store/summary.h"

const char* trk_text_of(const Event*) {
    return "";
}
const char* trk_name(uint16_t, int) {
    return "no name";
}
uint8_t trk_program(uint16_t) {
    return 0xFF;
}
uint8_t trk_channel(uint16_t) {
    return 1;
}
