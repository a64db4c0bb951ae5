#include "midi/platform/asound.h"

#include <dlfcn.h>

#include <mutex>

namespace {

// The soname of ALSA's library since 0.9; its header gave the types this build was compiled with.
constexpr const char* ASOUND_SONAME = "libasound.so.2";

AsoundLib lib;
bool loaded = false;

// The handle stays open for the life of the process: the sinks' threads run its code.
bool load() {
    void* h = dlopen(ASOUND_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (!h) return false;
#define ZKT_ASOUND_LOOKUP(name)                                                                            \
    lib.name = reinterpret_cast<decltype(lib.name)>(dlsym(h, #name));                                      \
    if (!lib.name) return false;
    ZKT_ASOUND_FUNCTIONS(ZKT_ASOUND_LOOKUP)
#undef ZKT_ASOUND_LOOKUP
    return true;
}

} // namespace

const AsoundLib* asound_lib() {
    static std::once_flag once;
    std::call_once(once, [] { loaded = load(); });
    return loaded ? &lib : nullptr;
}

const AsoundLib& asound() {
    return lib;
}
