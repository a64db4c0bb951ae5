#pragma once
// The help screen: every key of the screen it is asked on, with what it does, shown over that screen
// in a box, page by page; the screen under it is put back cell for cell when it closes.

#include <cstdint>

// Screens that have a help page.
constexpr uint16_t HELP_MAIN = 1;   // main menu
constexpr uint16_t HELP_TRACKS = 2; // track list
constexpr uint16_t HELP_EVENTS = 3; // event editor
constexpr uint16_t HELP_SYSEX = 4;  // SysEx editor
constexpr uint16_t HELP_FILES = 5;  // file selector's list
constexpr uint16_t HELP_PLAY = 6;   // play screen

// The screen, the cursor's state and the page shown while help is open.
struct HelpOpen {
    uint8_t cells[80 * 25 * 4];
    int saved;
    int cursor;
    uint16_t x, y; // where the cursor was
    uint16_t screen;
    uint16_t page;
};

// Saves the screen and shows the first page of screen's keys over it.
void help_open(HelpOpen* h, uint16_t screen);

// Takes key k while help is open: SPACE, ROLL DOWN and cursor down turn to the next page where there is
// one; any other key (or one of those on the last page) closes. Returns 1 while it stays open.
int help_key(HelpOpen* h, uint16_t k);

// Puts the screen and the cursor back as they were at help_open.
void help_close(HelpOpen* h);

// Help for screen until it is closed: help_open, keys, help_close.
void help_show(uint16_t screen);
