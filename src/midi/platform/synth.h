#pragma once
// Built-in General MIDI synthesizer (FluidSynth, loaded when it first opens: fluid.h): a wire sink that
// plays the bytes it is given, either live through the desktop's sound server (PipeWire or PulseAudio,
// when its socket is there) or ALSA, or rendered into a 16-bit stereo 44.1 kHz WAV file.
//
// Every byte comes with its due time (wire.h) and starts at its own frame of the audio:
//   live: the audio driver calls zkt's own renderer for each period; it renders up to each byte's
//     frame and plays the byte there. The frame is the byte's due time plus the wire's latency L, on
//     the sound card's clock, one period ahead: the callbacks' times give the card's clock against
//     CLOCK_MONOTONIC (the earliest callback of each second, so the card's drift is followed), and
//     what is heard lags by L plus the driver's buffer, the same for every byte.
//   WAV file: the frame is the byte's song time, the difference of due times from the first clocked
//     byte of the play, never the wall clock, so a song renders to the same bytes on any load and in
//     virtual time (timer.h) alike. A virtual-time play into a WAV sink (wire_set_options with the
//     file, midi_open, then the play command) is what a render from the command line calls.
//     Timing clocks and other real-time bytes do not move the file on, so the file ends where the
//     last sounding byte is, whenever the foreground's Stop comes; the bytes the foreground sends
//     (Start, controller resets, notes off) go where the file is. The file holds only the plays: it
//     starts at the first play's first tick, and each play goes on SYNTH_TAIL_MS past the place of
//     its Stop (FCh), its last sounding byte, while the notes ring out.
//
// A worker thread renders the WAV file in real time, so the timer thread that sends the bytes never
// waits for the synth; in virtual time each byte is rendered as it comes, deterministically.

#include <cstdint>
#include <string>

// Sample rate of the synth and of rendered files.
constexpr uint32_t SYNTH_RATE = 44100;
// How long a WAV file goes on after each Stop.
constexpr uint32_t SYNTH_TAIL_MS = 2000;
// The live driver's period in frames (23.2 ms) and the number of periods ALSA buffers: a period is
// rendered one period ahead of what the sound server plays, which keeps a loaded machine free of
// dropouts, and the notes' timing does not depend on it.
constexpr int SYNTH_PERIOD_FRAMES = 1024;
constexpr int SYNTH_PERIODS = 2;

// The General MIDI SoundFont of the system, or nullptr when none is installed.
const char* synth_default_soundfont();

// Opens the synth with a SoundFont (nullptr: the system's), live (wav_path nullptr) or rendering into
// wav_path. Returns 0, or -1 with *why saying why in a few words (libfluidsynth not installed, no
// SoundFont, a SoundFont that does not load, no audio device, a file that cannot be created).
int synth_open(const char* soundfont, const char* wav_path, std::string* why);
// Plays one byte of the wire due at due_ns (timer base, wire.h); clocked when the clock gave the due
// time (the song's), false for a byte of the foreground's.
void synth_put(uint8_t b, uint64_t due_ns, bool clocked);
// Why the WAV file stopped taking frames ("cannot write x.wav: No space left on device"), once, also
// after the close; false when nothing failed.
bool synth_take_failure(std::string* why);
// Renders what is pending (a WAV file's tail too), finishes the WAV file and closes the synth. Safe
// when not open.
void synth_close();
