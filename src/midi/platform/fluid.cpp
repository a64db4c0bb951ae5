#include "midi/platform/fluid.h"

#include "midi/platform/dynlib.h"

namespace {

// The soname of the FluidSynth 2 series; its header gave the types this build was compiled with.
static_assert(FLUIDSYNTH_VERSION_MAJOR == 2, "the soname below belongs to FluidSynth 2");
constexpr const char* FLUID_SONAME = "libfluidsynth.so.3";

bool fill(void* lib, FluidLib* table) {
    FLUID_FUNCTIONS(DYNLIB_LOOKUP)
    return true;
}

} // namespace

const FluidLib* fluid_lib() {
    return dynlib_load(FLUID_SONAME, fill);
}
