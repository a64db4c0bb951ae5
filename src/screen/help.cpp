/*
 * Shows a screen's key list in a box over that screen and puts the screen back afterwards.
 * help_open saves the cells and the cursor in a HelpOpen and draws the first page, help_key turns
 * pages or answers that the help is done, and help_close restores what was saved. The three calls
 * need the same HelpOpen, in that order. help_show runs them as one loop that waits for keys; a
 * caller that must not wait can pass in its keys itself.
 */
#include "screen/help.h"

#include <cstdio>

#include "screen/screen.h"
#include "screen/window.h"

namespace {

// One row of a help page, keys in the left column and what in the right. Nothing here cuts or
// wraps them, so keys must stay shorter than KEYS_W cells, or what is drawn over its end.
struct HelpLine {
    const char* keys;
    const char* what;
};

constexpr HelpLine MAIN_KEYS[] = {
    {"P", "play the song with the play screen"},
    {"E", "the track list and the event editor"},
    {"L", "load a song (asks first when the song is not saved)"},
    {"S", "save the song"},
    {"Q", "quit (asks first when the song is not saved)"},
    {"Up / Down", "move the bar (it wraps at both ends)"},
    {"RETURN", "choose the item under the bar"},
    {"?", "this help"},
};

constexpr HelpLine TRACK_KEYS[] = {
    {"Up / Down, SPACE", "move the bar over the tracks"},
    {"ROLL UP / ROLL DOWN", "a page of 20 tracks back / on"},
    {"Home / End", "the first / the last track"},
    {"E, RETURN", "edit the track's events"},
    {"C", "copy the track: the bar to the destination, RETURN"},
    {"D", "delete the track"},
    {"I", "insert a new track before this one"},
    {"M", "set the MIDI channel of every message of the track"},
    {"V", "scale the track's velocities by 1-200 %"},
    {"S", "save the track alone as a format-0 file"},
    {"L", "load a track of a file before this one"},
    {"R", "set the song's division, every track rescaled"},
    {"f-2, Ctrl+Z", "undo the last command that changed the song"},
    {"f-3, Ctrl+R", "redo the command undone last"},
    {"ESC", "back to the main menu"},
    {"?", "this help"},
};

// These 29 rows exceed the 19 of one page, so the help takes two, the second starting at the "P,
// f-1" row. Rows added above that one shift the break.
constexpr HelpLine EVENT_KEYS[] = {
    {"Up / Down", "one event up or down; with SHIFT a page of 21"},
    {"Home / End", "the first event (the mark start) / the end of track"},
    {"LEFT / RIGHT, SPACE", "move between the columns of the event"},
    {"digits, ROLL UP/DOWN", "change the value under the cursor"},
    {"A-G (NOTE column)", "a note name: letter, octave digit, + or -"},
    {"RETURN", "one event down; in insert mode a new note first"},
    {"I, INS", "insert mode on or off"},
    {"MIDI keyboard", "notes go in (insert mode), else set this key"},
    {"CTRL+B, f-10", "start a mark here, or drop it"},
    {"CTRL+Y, f-8", "cut the range (or this event) into the buffer"},
    {"CTRL+K, SHIFT+f-8", "copy the range into the cut buffer"},
    {"CTRL+J, f-9", "insert the cut buffer here (it is emptied)"},
    {"CTRL+C, SHIFT+f-9", "insert a copy of the cut buffer here"},
    {"T", "transpose the range by -127..+127 semitones"},
    {"Q", "quantize the range to a grid"},
    {"V", "set, scale or shift the range's velocities"},
    {"L", "loop play of the range (or this measure)"},
    {"J, f-5", "jump to a measure"},
    {"M", "play this measure of this track (or the range)"},
    {"P, f-1", "play this track from this measure"},
    {"S, SHIFT+f-1", "play all tracks from this measure"},
    {"R", "record a take from this measure (ESC ends)"},
    {"@, f-6", "the Meta Event menu"},
    {"f-7", "the Midi Event menu"},
    {"\\ (yen), f-4", "edit this text or SysEx event"},
    {"f-2, Ctrl+Z", "undo the last change of the list"},
    {"f-3, Ctrl+R", "redo the change undone last"},
    {"ESC", "back to the track list"},
    {"?", "this help"},
};

constexpr HelpLine SYSEX_KEYS[] = {
    {"hex digits", "two digits type the byte under the cursor"},
    {"cursor keys", "move from byte to byte"},
    {"ROLL UP / ROLL DOWN", "a page of 17 rows back / on"},
    {"Home / End", "the first / the last byte"},
    {"Up on the first row", "edit the byte count"},
    {"S", "the checksum starts at this byte"},
    {"M", "put the Roland checksum of the bytes from there here"},
    {"RETURN", "keep the bytes"},
    {"ESC", "drop the changes"},
    {"?", "this help"},
};

constexpr HelpLine FILE_KEYS[] = {
    {"cursor keys", "move the bar over the names"},
    {"letters", "jump to the next name that starts with them"},
    {"ROLL UP / ROLL DOWN", "the page of names before / after"},
    {"RETURN", "take the name under the bar"},
    {"ESC", "cancel"},
    {"?", "this help"},
};

constexpr HelpLine PLAY_KEYS[] = {
    {"cursor keys", "move over CH, VOL, EXP, PAN, PRG and the offset"},
    {"RETURN on CH", "mute or unmute the channel"},
    {"ROLL UP / ROLL DOWN", "change the value under the cursor and send it"},
    {"GRPH (F12)", "held: 200 BPM faster"},
    {"ESC, SPACE", "stop"},
    {"?", "this help"},
};

struct HelpPage {
    const char* title;
    const HelpLine* lines;
    uint16_t count;
};

// Takes the row count from the array's type, so a row added to a table needs no count kept in
// step.
template <size_t N> constexpr HelpPage page(const char* title, const HelpLine (&lines)[N]) {
    return {title, lines, static_cast<uint16_t>(N)};
}

// Indexed by the screen number less HELP_MAIN, so the order here must follow the HELP_ numbers. A
// page added after the last also needs the upper bound in page_of moved.
constexpr HelpPage PAGES[] = {
    page("HELP: MAIN MENU", MAIN_KEYS),     page("HELP: TRACK LIST", TRACK_KEYS),
    page("HELP: EVENT EDITOR", EVENT_KEYS), page("HELP: SYSEX EDITOR", SYSEX_KEYS),
    page("HELP: FILE SELECTOR", FILE_KEYS), page("HELP: PLAY SCREEN", PLAY_KEYS),
};

constexpr uint16_t BOX_X = 2;
constexpr uint16_t BOX_Y = 2;
constexpr uint16_t BOX_W = 74;
constexpr uint16_t BOX_H = 21;
// The inside of the box is rows 3-23: text on 3-21, row 22 blank, the footer on 23.
constexpr uint16_t LINES_PER_PAGE = BOX_H - 2; // a blank row and the footer below them
constexpr uint16_t KEYS_W = 23;

// A number outside HELP_MAIN..HELP_PLAY gets the main menu's page instead of an index beyond the
// table.
const HelpPage& page_of(uint16_t screen) {
    return PAGES[screen >= HELP_MAIN && screen <= HELP_PLAY ? screen - HELP_MAIN : 0];
}

// Rounds up: 16 rows give 34 / 19 = 1 page, 29 rows give 47 / 19 = 2.
uint16_t pages_of(const HelpPage& p) {
    return static_cast<uint16_t>((p.count + LINES_PER_PAGE - 1) / LINES_PER_PAGE);
}

void draw(const HelpOpen& h) {
    const HelpPage& p = page_of(h.screen);
    scr_box(p.title, BOX_X, BOX_Y, BOX_W, BOX_H);
    scr_attr(ATTR_GREEN);
    // Blanks every inside row before the text: the event editor's second page has 10 rows and
    // would otherwise leave 9 of the first page's 19 standing.
    for (uint16_t r = 0; r < BOX_H; ++r)
        scr_fill(BOX_X + 1, BOX_Y + 1 + r, ' ', BOX_W);
    const uint16_t first = static_cast<uint16_t>(h.page * LINES_PER_PAGE);
    for (uint16_t i = first; i < p.count && i < first + LINES_PER_PAGE; ++i) {
        const uint16_t y = static_cast<uint16_t>(BOX_Y + 1 + i - first);
        scr_puts(BOX_X + 2, y, p.lines[i].keys);
        scr_puts(BOX_X + 2 + KEYS_W, y, p.lines[i].what);
    }
    char footer[BOX_W + 1];
    const uint16_t n = pages_of(p);
    if (h.page + 1 < n)
        std::snprintf(footer, sizeof footer, "page %u/%u   SPACE: next page   any other key: close",
                      unsigned(h.page + 1), unsigned(n));
    else if (n > 1)
        std::snprintf(footer, sizeof footer, "page %u/%u   any key: close", unsigned(h.page + 1),
                      unsigned(n));
    else
        std::snprintf(footer, sizeof footer, "any key: close");
    scr_puts(BOX_X + 2, BOX_Y + BOX_H, footer);
    scr_attr(ATTR_NORMAL);
    scr_refresh(); // the play screen shows it at once: nothing waits for a key there
}

} // namespace

// The cells and the cursor are saved before anything is hidden or drawn; the other way round,
// help_close would bring back the help box and a hidden cursor. Opening the same HelpOpen twice
// without closing it has that effect too.
void help_open(HelpOpen* h, uint16_t screen) {
    h->saved = scr_save(1, 1, 80, scr_rows(), h->cells);
    h->cursor = scr_cursor_shown();
    h->x = scr_cursor_x();
    h->y = scr_cursor_y();
    h->screen = screen;
    h->page = 0;
    scr_cursor(0);
    draw(*h);
}

// Returns 1 when it has drawn the next page and 0 when the caller should close. A next-page key on
// the last page also gives 0, so any key closes a one-page help. There is no way back: ROLL UP
// closes as well.
int help_key(HelpOpen* h, uint16_t k) {
    const bool next = k == KEY_SPACE || k == KEY_ROLLDOWN || k == KEY_DOWN;
    if (!next || h->page + 1 >= pages_of(page_of(h->screen))) return 0;
    ++h->page;
    draw(*h);
    return 1;
}

void help_close(HelpOpen* h) {
    // The cells are put back just when scr_save reported success; the cursor's place and
    // visibility are restored either way.
    if (h->saved) scr_restore(1, 1, 80, scr_rows(), h->cells);
    scr_locate(h->x, h->y);
    scr_cursor(h->cursor);
    scr_refresh();
}

void help_show(uint16_t screen) {
    // Being static, it is shared by all calls, so help_show must not be entered again while a help
    // is open.
    static HelpOpen h; // a screen's worth of cells: kept off the stack
    help_open(&h, screen);
    while (help_key(&h, key_get()))
        ;
    help_close(&h);
}
