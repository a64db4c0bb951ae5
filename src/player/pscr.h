#pragma once
// Play screen: one row per MIDI channel with name, level meter, last VOL/EXP/PAN/PRG/pitch bend, hold
// mark and text, and the song's title, tempo, beat, key, copyright, division, file and interface names
// and position. Fed by the sequencer's display ring; drawn only from the foreground (pscr_paint.cpp).
// The timer thread's side (pscr_decay.cpp) lowers the meters, keeps the mute flags the dispatcher reads
// and wakes the foreground for a new entry of the ring.

#include <cstdint>

// Slots of the per-channel live values (channels 0..15 used).
constexpr int PSCR_SLOTS = 20;
constexpr int PSCR_CHANNELS = 16;

// The terminal is painted at most once every PSCR_PAINT_EVERY interrupts (about 24 times a second, and
// only when something on it changed): the meters still move smoothly, and a play costs little CPU.
constexpr uint32_t PSCR_PAINT_EVERY = 6;

// Channel ch's mute flag (0..PSCR_SLOTS-1), cleared by pscr_reset at every play command: 1 = its
// note-ons are not sent (the dispatcher reads it).
uint8_t pscr_muted(uint16_t ch);
// Sets or clears channel ch's mute flag; nothing is drawn (the CH column's key, and tests).
void pscr_set_mute(uint16_t ch, uint8_t on);

// A channel's live values, set to their defaults by pscr_reset at every play command.
struct PscrLive {
    uint8_t vol;    // last volume, 100
    uint8_t exp;    // last expression, 127
    uint8_t pan;    // last pan, 64
    uint8_t prg;    // last program, 0
    uint8_t level;  // meter level 0..127 (lowered by the interrupt)
    uint8_t colour; // 40h after a raising note-on, 80h after a note-off
};
// The live values of channel ch (0..15), as tests read them.
PscrLive pscr_live(uint16_t ch);
// Test hook: sets the live values of channel ch (0..15); nothing is drawn.
void pscr_set_live(uint16_t ch, const PscrLive& v);

// Cursor: row 0 = tempo offset field, 1..16 = channel rows; column 3, 34, 38, 42, 46 (0 on row 0).
struct PscrCursor {
    uint16_t row;
    uint16_t col;
};
PscrCursor pscr_cursor(); // where it stands (tests)
// Test hook: puts the cursor on row, col; nothing is drawn.
void pscr_place_cursor(uint16_t row, uint16_t col);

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

// Writes the clock's tempo offset into the tempo offset field.
void pscr_show_offset();

// Writes the 16 meters (two cells each) from the channels' levels and colours.
void pscr_meters();

// Sets the live values to their defaults (the player, with every reset of the clock).
void pscr_reset();

// Lowers every meter level that is not 0 by one (the clock interrupt, once per interrupt); ends the
// foreground's wait for an entry sent within the paint interval once that is over.
void pscr_decay();

// Between the paints and the interrupt side (both threads, atomically):
// channel ch's meter level (0..15), raised by the paints' note-ons and lowered by pscr_decay;
uint8_t pscr_level(uint16_t ch);
void pscr_set_level(uint16_t ch, uint8_t level);
// the interrupts since the last paint, and the paint noted as made now;
uint32_t pscr_since_paint();
void pscr_mark_painted();
// whether an entry went into the display ring since the refresh last took them, and that it took them.
bool pscr_entry_unshown();
void pscr_entries_taken();
