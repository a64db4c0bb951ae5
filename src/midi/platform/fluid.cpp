#include "midi/platform/fluid.h"

#include <dlfcn.h>

#include <mutex>

namespace {

// The soname of the FluidSynth 2 series; its header gave the types this build was compiled with.
static_assert(FLUIDSYNTH_VERSION_MAJOR == 2, "the soname below belongs to FluidSynth 2");
constexpr const char* FLUID_SONAME = "libfluidsynth.so.3";

FluidLib lib;
bool loaded = false;

// The handle stays open for the life of the process: the synth's threads run its code.
bool load() {
    void* h = dlopen(FLUID_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (!h) return false;
#define ZKT_FLUID_LOOKUP(name)                                                                             \
    lib.name = reinterpret_cast<decltype(lib.name)>(dlsym(h, #name));                                      \
    if (!lib.name) return false;
    ZKT_FLUID_FUNCTIONS(ZKT_FLUID_LOOKUP)
#undef ZKT_FLUID_LOOKUP
    return true;
}

} // namespace

const FluidLib* fluid_lib() {
    static std::once_flag once;
    std::call_once(once, [] { loaded = load(); });
    return loaded ? &lib : nullptr;
}
