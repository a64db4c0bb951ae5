#pragma once
// Inside the MIDI input (midi/midiin.h): its ALSA sources. Each reads on a thread of its own and feeds
// what comes in to midiin_feed with its arrival time; where it is connected from goes to
// input_set_source whenever that changes. Read only by midiin.cpp and the source files (input_*.cpp).

#include <poll.h>

#include <string>

// The sequencer source (input_seq.cpp): client and port "zkt in"; port "" subscribes to every hardware
// and VirMIDI port that sends, and to those that come later; else to that port alone. False with
// *error saying why in one line.
bool input_seq_open(const std::string& port, std::string* error);
void input_seq_close();

// The rawmidi source (input_rawmidi.cpp): the input of device ("hw:1,0").
bool input_rawmidi_open(const std::string& device, std::string* error);
void input_rawmidi_close();

// What the reader thread waits on for a source, and what the source does after each wait.
struct InputSource {
    int (*descriptors)(pollfd* fds, int room); // puts at most room descriptors; returns how many
    void (*take)();                            // reads what is there, without waiting
};
// Starts the one reader thread for the open source; false with *error saying why.
bool input_reader_start(const InputSource& source, std::string* error);
// Stops it (it has taken its last). Safe when none runs.
void input_reader_stop();

// Where the input is connected from now ("" for nothing), for midiin_source. Any thread.
void input_set_source(const std::string& text);
