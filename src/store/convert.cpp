#include "store/convert.h"

int ReadML(uint16_t) {
    return 1;
}
int WriteML(uint16_t) {
    return 1;
}
