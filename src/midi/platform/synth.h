#pragma once
// Built-in General MIDI synthesizer (FluidSynth): a wire sink that plays the bytes it is given, either
// live through the desktop's sound server (PipeWire or PulseAudio, when its socket is there) or ALSA,
// or rendered into a 16-bit stereo 44.1 kHz WAV file as the song plays, timed by the clock of timer.h.
//
// The bytes are parsed back into messages (midiparse.h) and fed to the synth by a worker thread, so
// the timer thread that sends them never waits for the synth. In virtual time there is no worker:
// each byte is rendered up to its time and played at once, deterministically.

#include <cstdint>
#include <string>

// Sample rate of the synth and of rendered files.
constexpr uint32_t SYNTH_RATE = 44100;

// The General MIDI SoundFont of the system, or nullptr when none is installed.
const char* synth_default_soundfont();

// Opens the synth with a SoundFont (nullptr: the system's), live (wav_path nullptr) or rendering into
// wav_path. Returns 0, or -1 with *why saying why in a few words (no SoundFont, a SoundFont that does
// not load, no audio device, a file that cannot be created).
int synth_open(const char* soundfont, const char* wav_path, std::string* why);
// Plays one byte of the wire (kept in order with its time).
void synth_put(uint8_t b);
// Why the WAV file stopped taking frames ("cannot write x.wav: No space left on device"), once, also
// after the close; false when nothing failed.
bool synth_take_failure(std::string* why);
// Plays what is pending, finishes the WAV file and closes the synth. Safe when not open.
void synth_close();
