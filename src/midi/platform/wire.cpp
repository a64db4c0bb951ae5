#include "midi/platform/wire.h"

void wire_set_options(const char*, const char*) {}
WireKind wire_open(WireChip) {
    return WIRE_NONE;
}
void wire_close() {}
WireKind wire_kind() {
    return WIRE_NONE;
}
bool wire_attached(WireChip) {
    return false;
}
void wire_put(uint8_t) {}
void wire_capture_memory(bool) {}
size_t wire_captured(const WireByte** list) {
    *list = nullptr;
    return 0;
}
void wire_capture_clear() {}
const char* wire_last_error() {
    return "";
}
