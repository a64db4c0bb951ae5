#pragma once
// Inside the MIDI input (midi/midiin.h): its ALSA sources. Each reads on a thread of its own and feeds
// what comes in to midiin_feed with its arrival time; where it is connected from goes to
// input_set_source whenever that changes. Read only by midiin.cpp and the source files (input_*.cpp).

#include <string>

// The sequencer source (input_seq.cpp): client and port "zkt in"; port "" subscribes to every hardware
// and VirMIDI port that sends, and to those that come later; else to that port alone. False with
// *error saying why in one line.
bool input_seq_open(const std::string& port, std::string* error);
void input_seq_close();

// The rawmidi source (input_rawmidi.cpp): the input of device ("hw:1,0").
bool input_rawmidi_open(const std::string& device, std::string* error);
void input_rawmidi_close();

// Where the input is connected from now ("" for nothing), for midiin_source. Any thread.
void input_set_source(const std::string& text);
