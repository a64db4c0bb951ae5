#pragma once
// What a MIDI keyboard plays into the event editor (midi/midiin.h): thru to the output on the track's
// channel, step entry in insert mode, and the current note's key outside it.
//
// Step entry: each note played goes in after the current event as RETURN puts one in (the last
// note's step and gate), with the played key and velocity, and the cursor moves onto it. A rest does
// not change the step: the note after the one a rest delayed takes the step again. Keys pressed
// before the first of them is released form a chord: the first takes the step, the others a delta of
// 0, the cursor on the last; the chord is one history step. A sustain-pedal press (controller 64
// going to 64 or more) is a rest of one step: the next note's delta grows by one step.

#include <cstdint>

struct MidiInMsg;

// Takes one message that came in. Returns true when it changed the list or moved the cursor.
bool ed_ev_midi_in(const MidiInMsg& m);
// A key is about to act (or the editor to be left): the chord being played in ends, its notes one
// history step, and the next note played takes its step from the list again.
void ed_ev_midi_key();
// Forgets the chord, the pedals and the rests played (the editor's entry, and tests).
void ed_ev_midi_reset();
// A message that came in while a command ran (a play, a menu): not entered, but a note-off still goes
// thru, so that no note is left sounding, and the pedal's state follows.
void ed_ev_midi_stale(const MidiInMsg& m);
// Row 2's input field, after "MARK SET": "In" and the address the input comes from ("In 24:0", "In
// 20:0+" for more than one port, "In 1,0" for a card's rawmidi), blank when it comes from nowhere; the
// rests waiting for the next note instead while there are any ("Rest   2").
void ed_ev_midi_indicator();
