#pragma once
// Track summaries read from a track's start: name texts, first program, MIDI channel.

#include <cstdint>

#include "store/event.h"

// Copies up to 80 bytes of a long event's data into a static 81-byte buffer, NUL-terminated; returns it.
const char* summary_text_of(const Event* ev);

// The n-th (1 = first) text, track name or instrument name at the track's start (delta 0), skipping an
// instrument name "MPU" or "RS". "unused" above ntrks, "delete" without a block, "no name" if none.
const char* summary_name(uint16_t trk, int n);

// Number of bytes of the text summary_text_of or summary_name returned last (of a fixed text of
// summary_name, its own length): a NUL inside a name ends the returned string but not the name.
uint32_t summary_text_length();

// First program number among the first 51 events; FFh if none; 0 above ntrks or without a block.
uint8_t summary_program(uint16_t trk);

// Channel 1-16 of the first channel message (1 if none), also stored in the channel table;
// 0 above ntrks or without a block (table untouched).
uint8_t summary_channel(uint16_t trk);
