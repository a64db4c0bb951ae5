#pragma once
// libfluidsynth, loaded when the built-in synth first opens (dlopen of its soname), so a play through
// ALSA, the screen and the command line never map it, and a system without it runs everything else.
// Its header still gives the types; every function of it that zkt calls is a member of one table.

#include <fluidsynth.h>

// Each function of the library that zkt calls.
#define FLUID_FUNCTIONS(X)                                                                                 \
    X(fluid_set_log_function)                                                                               \
    X(new_fluid_settings)                                                                                   \
    X(delete_fluid_settings)                                                                                \
    X(fluid_settings_setint)                                                                                \
    X(fluid_settings_setnum)                                                                                \
    X(fluid_settings_setstr)                                                                                \
    X(fluid_settings_foreach_option)                                                                        \
    X(new_fluid_synth)                                                                                      \
    X(delete_fluid_synth)                                                                                   \
    X(fluid_synth_sfload)                                                                                   \
    X(fluid_synth_write_s16)                                                                                \
    X(fluid_synth_write_float)                                                                              \
    X(fluid_synth_noteon)                                                                                   \
    X(fluid_synth_noteoff)                                                                                  \
    X(fluid_synth_cc)                                                                                       \
    X(fluid_synth_program_change)                                                                           \
    X(fluid_synth_key_pressure)                                                                             \
    X(fluid_synth_channel_pressure)                                                                         \
    X(fluid_synth_pitch_bend)                                                                               \
    X(fluid_synth_sysex)                                                                                    \
    X(fluid_synth_system_reset)                                                                             \
    X(new_fluid_audio_driver2)                                                                              \
    X(delete_fluid_audio_driver)

// The library's functions, by their own names.
struct FluidLib {
#define FLUID_MEMBER(name) decltype(&::name) name;
    FLUID_FUNCTIONS(FLUID_MEMBER)
#undef FLUID_MEMBER
};

// The library, loaded on the first call (any thread); nullptr when it is not installed or lacks one
// of the functions, every later call too.
const FluidLib* fluid_lib();
