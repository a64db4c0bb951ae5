#include "midi/platform/asound.h"

#include "midi/platform/dynlib.h"

namespace {

// The soname of ALSA's library since 0.9; its header gave the types this build was compiled with.
constexpr const char* ASOUND_SONAME = "libasound.so.2";

bool fill(void* lib, AsoundLib* table) {
    ASOUND_FUNCTIONS(DYNLIB_LOOKUP)
    return true;
}

} // namespace

const AsoundLib* asound_lib() {
    return dynlib_load(ASOUND_SONAME, fill);
}

const AsoundLib& asound() {
    return *asound_lib();
}
