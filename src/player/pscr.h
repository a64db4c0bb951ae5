#pragma once
// Play screen: one row per MIDI channel with name, level meter, last VOL/EXP/PAN/PRG/pitch bend, hold
// mark and text, and the song's title, tempo, beat, key, copyright, division, file and interface names
// and position. Fed by the sequencer's display ring; drawn only from the foreground.

#include <atomic>
#include <cstdint>

// Slots of the per-channel live values (channels 0..15 used).
constexpr int PSCR_SLOTS = 20;
constexpr int PSCR_CHANNELS = 16;

// Live values, set to their defaults by pscr_reset at every play command.
extern std::atomic<uint8_t> pscr_mute[PSCR_SLOTS];     // 1 = note-ons not sent (read by the dispatcher)
extern uint8_t pscr_vol[PSCR_SLOTS];                   // last volume, 100
extern uint8_t pscr_exp[PSCR_SLOTS];                   // last expression, 127
extern uint8_t pscr_pan[PSCR_SLOTS];                   // last pan, 64
extern uint8_t pscr_prg[PSCR_SLOTS];                   // last program, 0
extern std::atomic<uint8_t> pscr_level[PSCR_CHANNELS]; // meter level 0..127 (lowered by the interrupt)
extern uint8_t pscr_colour[PSCR_CHANNELS];             // 40h after a raising note-on, 80h after a note-off

// Cursor: row 0 = tempo offset field, 1..16 = channel rows; column 3, 34, 38, 42, 46 (0 on row 0).
extern uint16_t pscr_row;
extern uint16_t pscr_col;

// Draws the empty play screen and puts the cursor on channel 1's CH column.
void pscr_draw();

// Drains the display ring into the screen, writes the position and the meters (does nothing unless
// the play screen is shown).
void pscr_refresh();

// Writes the wire's latest notice on row 25 when it is new (does nothing unless the play screen is
// shown): pscr_refresh does it while the song plays, the player once more when the play has ended.
void pscr_notice();

// Interrupts until the play screen next has something new to show (at least 1): how long the player
// may wait. The paint interval after the last paint when what it shows changed since; else until a
// meter moves to its next cell or the position to its next beat, at most a second. A new entry of the
// display ring ends the wait sooner (pscr_entry_sent).
uint32_t pscr_paint_due();

// Interrupt side: an entry went into the display ring. While the play screen is shown, the
// foreground's wait ends after this interrupt, or after the first once the paint interval is over.
void pscr_entry_sent();

// Moves the cursor with KEY_UP, KEY_DOWN, KEY_LEFT, KEY_RIGHT.
void pscr_cursor_key(uint16_t key);

// Changes and sends the value under the cursor (ROLL UP/DOWN, Enter for mute) and redraws it.
void pscr_value_key(uint16_t key);

// Writes clk_tempo_offset into the tempo offset field.
void pscr_show_offset();

// Writes the 16 meters (two cells each) from pscr_level and pscr_colour.
void pscr_meters();

// Sets the live values to their defaults (the player, with every reset of the clock).
void pscr_reset();

// Lowers every meter level that is not 0 by one (the clock interrupt, once per interrupt); ends the
// foreground's wait for an entry sent within the paint interval once that is over.
void pscr_decay();
