#pragma once
// What loop play keeps of the events it queues: the state in force at the range's start (tempo,
// programs, controllers, pitch bend, channel pressure) and the notes sounding, so that every pass can
// end its notes at the wrap and start from the range's own state again.

#include <cstdint>

#include "store/event.h"

// Forgets the state and the sounding notes (the start of a loop play).
void loop_reset();

// Notes an event as it is queued: one sent ahead of the range's start (chased) is part of the state at
// the start; a note-on sounds until a note-off of its key and channel.
void loop_note(const Event* ev, bool chased);

// Puts out (through put, with the track of the event) the events of the wrap: a note-off for every
// note still sounding; with restart, then the tempo in force at the start (120 BPM without one), reset
// all controllers on the 16 channels and the programs, controllers, pressure and pitch bend in force
// at the start. The sounding notes are forgotten.
void loop_wrap(bool restart, void (*put)(uint16_t track, const Event* ev));
