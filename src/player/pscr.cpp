/*
 * Holds the play screen's state in globals that start at zero; the drawing, key, meter, reset and
 * decay functions have empty bodies and leave it unchanged.
 */
#include "player/pscr.h"

std::atomic<uint8_t> pscr_mute[PSCR_SLOTS];
uint8_t pscr_vol[PSCR_SLOTS];
uint8_t pscr_exp[PSCR_SLOTS];
uint8_t pscr_pan[PSCR_SLOTS];
uint8_t pscr_prg[PSCR_SLOTS];
std::atomic<uint8_t> pscr_level[PSCR_CHANNELS];
uint8_t pscr_colour[PSCR_CHANNELS];
uint8_t pscr_shown[PSCR_CHANNELS + 1];
uint16_t pscr_row;
uint16_t pscr_col;

void pscr_draw() {}
void pscr_refresh() {}
void pscr_cursor_key(uint16_t) {}
void pscr_value_key(uint16_t) {}
void pscr_meters() {}
void pscr_reset() {}
void pscr_decay() {}
