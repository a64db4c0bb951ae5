#pragma once
// The event list view: the editor's screen, one row per event with its position and decoded body,
// the status line that follows the current event, and the cursor moves over the list.

#include <cstdint>

// Draws the fixed parts of the screen: title bar, status labels of row 2, column header, legend.
void ed_ev_screen();

// Draws the "Insert" and "MARK SET" indicators of row 2.
void ed_ev_indicators();

// Clears row y and draws cell c, whose absolute time is t, on it in the current attribute.
void ed_ev_draw_row(uint32_t c, uint32_t t, uint16_t y);

// Shows the list from cell c on row 4 down; sets the state's top to c and cur to the event on
// the cursor row (the cursor row moves up to the last event when the list ends above it).
void ed_ev_redraw(uint32_t c);

// Refreshes the status values of row 2, draws the current row again and paints it with attribute a.
void ed_ev_status(uint8_t a);

// Brings the current event on screen and redraws the list (after any change of the list).
void ed_ev_reposition();

// Makes cell c the current event and brings it on screen: on its row when the list shows it there,
// else on row 4; the list is drawn again.
void ed_ev_go_to(uint32_t c);

// 1 when cell c lies in the marked range, else 0. While marking, the range ends at the current event.
int16_t ed_ev_in_mark(uint32_t c);

// Cursor one event up; never above the first event or, while marking, above the mark start.
void ed_ev_up();

// Cursor one event down; never past the last cell. While marking, the left row stays marked.
void ed_ev_down();

// One screen (21 events) up, stopping at the first event or the mark start.
void ed_ev_page_up();

// One screen (21 events) down, stopping at the end-of-track event or the last cell.
void ed_ev_page_down();

// Cells the GT column of a note takes: 4, or as many as a longer gate's digits need (a note's row
// has nothing further right).
uint16_t ed_ev_gate_width(uint32_t gate);

// Cells the DT column takes: 6, or 7 (the blank after it) for a delta of more digits; a longer one
// shows its lowest 7.
uint16_t ed_ev_delta_width(uint32_t delta);

// First event of the edit list (the head's next), 0 when the list is empty.
uint32_t ed_first_event();
