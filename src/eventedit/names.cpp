#include "eventedit/names.h"

namespace {

// The controller table must have all 128 entries, 66 of them named.
constexpr int named_controllers() {
    int n = 0;
    for (const char* s : ed_ctrl_name) {
        if (s == nullptr) return -1;
        if (s[0] != '\0') ++n;
    }
    return n;
}
static_assert(named_controllers() == 66);

// Every drum's short name fits the NOTE column.
constexpr bool drum_names_fit() {
    for (const EdDrumName& d : ed_drum_names) {
        int n = 0;
        while (d.brief[n] != '\0')
            ++n;
        if (n > 4) return false;
    }
    return true;
}
static_assert(drum_names_fit());

constexpr int ED_SYSEX_WALK = 127; // longest walk over the name table

// Byte i of the data, or -1 when the event is shorter.
int data_byte(const uint8_t* d, uint32_t len, uint16_t i) {
    return i < len ? d[i] : -1;
}

} // namespace

const char* ed_sysex_name(const uint8_t* d, uint32_t len) {
    const int id = data_byte(d, len, 0);
    const int sub1 = data_byte(d, len, 2);
    const int sub2 = data_byte(d, len, 3);
    constexpr int entries = sizeof ed_sysex_names / sizeof ed_sysex_names[0];
    for (int i = 0; i < entries && i < ED_SYSEX_WALK; ++i) {
        const EdSysexName& e = ed_sysex_names[i];
        if (e.id == id) {
            const bool match = e.sub1 == sub1 ? (e.sub2 == sub2 || e.sub2 == 0xFF) : e.sub1 == 0xFF;
            if (match) return e.name[0] != '\0' ? e.name : nullptr;
            continue;
        }
        if (!(id > e.id && e.id != 0xFF)) return nullptr;
    }
    return nullptr;
}
