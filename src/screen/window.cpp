#include "screen/window.h"

void scr_box(const char*, uint16_t, uint16_t, uint16_t, uint16_t) {}
WinRec* win_open(WinRec* out, const char*, uint16_t x, uint16_t y, uint16_t w, uint16_t h) {
    *out = WinRec{0, nullptr, x, y, uint16_t(x + w + 1), uint16_t(y + h + 1)};
    return out;
}
void win_close(WinRec) {}
void win_paint(WinRec, uint16_t, uint16_t, uint8_t, uint16_t) {}
void win_puts(WinRec, uint16_t, uint16_t, const char*) {}
void win_hex(WinRec, uint16_t, uint16_t, uint16_t, uint16_t) {}
void win_udec(WinRec, uint16_t, uint16_t, uint16_t, uint16_t) {}
int16_t menu_select(uint16_t, uint16_t, MenuRec) {
    return -1;
}
const char* inp_box(uint16_t, uint16_t, const char*, uint16_t, const char* init) {
    return init;
}
WinRec* msg_open(WinRec* out, const char* text) {
    (void)text;
    return win_open(out, "Message", 1, 4, 0, 1);
}
