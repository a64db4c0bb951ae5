#include "trackedit/trackedit.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "codec/codec.h"
#include "dos/file.h"
#include "eventedit/editor.h"
#include "eventedit/names.h"
#include "eventedit/range.h"
#include "eventedit/state.h"
#include "screen/filesel.h"
#include "screen/help.h"
#include "screen/input.h"
#include "screen/screen.h"
#include "screen/window.h"
#include "smf/smf.h"
#include "store/convert.h"
#include "store/division.h"
#include "store/editlist.h"
#include "store/history.h"
#include "store/measure.h"
#include "store/song.h"
#include "store/summary.h"
#include "store/trkbuf.h"
#include "store/trkio.h"

namespace {

constexpr TrackListState FRESH_STATE = {1, 0, 0, {}, 0, 1};
TrackListState tl_state = FRESH_STATE;

constexpr uint16_t LIST_ROWS = 20; // track rows of the box: the window of tracks shown
constexpr uint16_t ROW_WIDTH = 61; // inside width of the track box, also the bar's length
constexpr uint16_t FIRST_ROW = 4;  // screen row of the window's first track
constexpr uint16_t NUMBER_CELLS = 2;

// Cells of every track number the editor shows: two, or as many as the song's highest number needs,
// the same on every row so that the columns stay in line.
uint16_t number_cells() {
    return scr_dec_cells(song.ntrks, NUMBER_CELLS);
}

// Screen row of track t, which the window holds.
uint16_t row_of(uint16_t t) {
    return static_cast<uint16_t>(t - tl_state.top + FIRST_ROW);
}

// Sets the window so that it holds the track (and stays full where the song allows).
void window_over(uint16_t track) {
    uint16_t& top = tl_state.top;
    const uint16_t last_top = song.ntrks > LIST_ROWS ? static_cast<uint16_t>(song.ntrks - LIST_ROWS + 1) : 1;
    if (top < 1) top = 1;
    if (top > last_top) top = last_top;
    if (track < top) top = track;
    if (track >= top + LIST_ROWS) top = static_cast<uint16_t>(track - LIST_ROWS + 1);
}

// Where the window stands, on the box's bottom edge, when the song has more tracks than it shows:
// the numbers it shows and marks for the tracks above and below it.
void show_window_mark() {
    if (song.ntrks <= LIST_ROWS) return;
    const uint16_t top = tl_state.top;
    const uint32_t last = uint32_t{top} + LIST_ROWS - 1;
    char mark[48];
    std::snprintf(mark, sizeof mark, " %s %u-%lu of %u %s ", top > 1 ? "^" : " ", top,
                  static_cast<unsigned long>(last), song.ntrks, last < song.ntrks ? "v" : " ");
    scr_attr(ATTR_GREEN_REV);
    scr_puts(static_cast<uint16_t>(FIRST_ROW + ROW_WIDTH - std::strlen(mark)), FIRST_ROW + LIST_ROWS, mark);
    scr_attr(ATTR_NORMAL);
}

// Row 2's "Track No:" and the cursor track's number.
void show_cursor_number() {
    scr_label_udec(1, 2, "Track No:", "Track:", tl_state.cursor, NUMBER_CELLS, number_cells());
}

// A name text from summary_name, fitted by its own length: a NUL inside it shows as a blank.
const char* fit_name(const char* text, uint16_t w) {
    return ev_fit_text(reinterpret_cast<const uint8_t*>(text), summary_text_length(), w);
}

// A wide track number moves the columns after it over, and the name gives up the cells.
void draw_track_row(uint32_t t, uint16_t y) {
    if (t > song.ntrks) {
        scr_puts(2, y, "--");
        return;
    }
    const uint16_t track = static_cast<uint16_t>(t);
    const uint16_t w = number_cells(), x = static_cast<uint16_t>(w - NUMBER_CELLS);
    scr_udec(2, y, track, w);
    scr_udec(5 + x, y, summary_channel(track), 2);
    const uint8_t program = summary_program(track);
    if (program <= 127) {
        scr_udec(8 + x, y, program, 3);
        scr_puts(12 + x, y, ev_fit_text(reinterpret_cast<const uint8_t*>(ed_tone_name[program]), 18, 18));
    }
    // Track 1's first text is the song title on row 2; its second one names the track.
    scr_puts(31 + x, y, fit_name(summary_name(track, track == 1 ? 2 : 1), static_cast<uint16_t>(32 - x)));
}

// A failure line goes to the console and the next full redraw clears it: it is printed under the
// title bar, where no window cuts it, and held there until a key is pressed.
void place_failure_line() {
    scr_locate(1, 2);
}
void hold_failure_line() {
    key_wait();
}
// After the file selector the console cursor stands behind the typed name; the line gets row 2 to
// itself so that it does not read as part of the name.
void show_row2_line(const char* line) {
    scr_attr(ATTR_NORMAL);
    scr_fill(1, 2, ' ', 80);
    place_failure_line();
    con_puts(line);
    hold_failure_line();
}

// After a TRACK LOAD, says how the file's division met the song's, when they differed: the track was
// rescaled to the song's, or the song took the file's over.
void show_division_change(uint16_t before, uint16_t file_division) {
    char line[48];
    if (song.division != file_division)
        std::snprintf(line, sizeof line, "division %u rescaled to %u\n", file_division, song.division);
    else if (before != file_division)
        std::snprintf(line, sizeof line, "division %u taken over\n", file_division);
    else
        return;
    show_row2_line(line);
}

// ReadML with a failure line held on screen, so that a track too large for the edit list does not
// leave its command without a word; 0 when converted.
int read_in(uint16_t track) {
    const int r = ReadML(track);
    if (r == 1) {
        place_failure_line();
        con_puts("Out of memory![ReadML]\n");
        hold_failure_line();
    }
    return r;
}

// WriteML with its failure line held on screen; 0 when written.
int write_back(uint16_t track) {
    place_failure_line();
    if (WriteML(track) == 0) return 0;
    hold_failure_line();
    return 1;
}

// The event editor's list into its track (ed_write_back), with a failure line held on screen; 0
// when the track holds it.
int write_back_edits() {
    place_failure_line();
    if (ed_write_back() != ED_BACK_FAILED) return 0;
    hold_failure_line();
    return 1;
}

// Begins the history step of a command that changes the song; when the history cannot keep it, a
// line says so and the command must not run.
bool begin_step(uint8_t kind, uint16_t track) {
    if (hist_song_begin(kind, track)) return true;
    place_failure_line();
    con_puts("Not enough memory to keep this change for undo: it was not made\n");
    hold_failure_line();
    return false;
}

// Runs a track command as one step of the history.
void as_step(uint8_t kind, uint16_t track, void (*command)(uint16_t)) {
    if (!begin_step(kind, track)) return;
    command(track);
    hist_song_end();
}

// f-2 / Ctrl+Z and f-3 / Ctrl+R: the bar goes to the track the step changed.
void undo_or_redo(int (*op)(uint16_t*), const char* refused, const char* none) {
    uint16_t track = 0;
    const int r = op(&track);
    if (r == HIST_DONE) {
        tl_state.cursor = track;
    } else if (r == HIST_NONE) {
        msg_row(2, none);
    } else if (r == HIST_NO_MEMORY) {
        place_failure_line();
        con_puts(refused);
        hold_failure_line();
    }
}

// Opens the entry window of MODIFY MCH and MODIFY VEL with its first row filled; the second row
// gets the label. Returns the window; its saved flag is 0 when it could not be opened.
WinRec open_entry_window(const char* title, uint16_t track, const char* label) {
    WinRec w;
    win_open(&w, title, 65, 15, 12, 2);
    if (w.saved) {
        scr_label_udec(w.left + 1, w.top + 1, "TRACK NO:", "TRACK:", track, NUMBER_CELLS, number_cells());
        win_puts(w, 1, 2, label);
    }
    return w;
}

// Applies change(ev, arg) to every event of the edit list; an event it changed (true) is stored back.
// Returns the number of events changed.
uint32_t for_each_event(bool (*change)(Event*, uint16_t), uint16_t arg) {
    uint32_t changed = 0;
    Event ev{};
    el_unpack(el_head, &ev);
    for (uint32_t c = ev.next; c != 0; c = ev.next) {
        el_unpack(c, &ev);
        if (!change(&ev, arg)) continue;
        el_pack(c, &ev);
        ++changed;
    }
    return changed;
}

// Moves a channel message to channel 1-16; meta and SysEx events stay. True when the channel changed.
bool set_channel(Event* ev, uint16_t channel) {
    if (ev->status < 0x80 || ev->status > 0xEF) return false;
    const uint8_t s = static_cast<uint8_t>(midibyte_kind(ev->status) + channel - 1);
    if (s == ev->status) return false;
    ev->status = s;
    return true;
}

// Scales the velocity of a note by percent; notes of velocity 0 stay. True when the velocity changed.
bool scale_velocity(Event* ev, uint16_t percent) {
    if (ev->status < 0x80 || ev->status > 0x9F || ev->data2 == 0) return false;
    const uint8_t v = rng_scaled_velocity(ev->data2, percent);
    if (v == ev->data2) return false;
    ev->data2 = v;
    return true;
}

void put_new_track_events(uint16_t t) {
    static uint8_t text[10] = {'n', 'e', 'w', ' ', 't', 'r', 'a', 'c', 'k', 0};
    Event ev{};
    ev.status = META_TEXT;
    ev.data1 = 0;
    ev.data2 = sizeof text;
    ev.length = sizeof text;
    ev.data = text;
    trk_put_event(t, &ev);
    ev = Event{};
    ev.status = META_EOT;
    trk_put_event(t, &ev);
}

bool is_key(uint16_t key, char upper) {
    return key == static_cast<uint16_t>(upper) || key == static_cast<uint16_t>(upper - 'A' + 'a');
}

void open_copy_window() {
    TrackListState& s = tl_state;
    win_open(&s.copy_win, "TRACK COPY", 65, 15, 14, 4);
    if (!s.copy_win.saved) return;
    s.copy_mode = 1;
    s.copy_source = s.cursor;
    win_puts(s.copy_win, 1, 1, "SOURCE TRACK");
    scr_ludec(s.copy_win.left + 5, s.copy_win.top + 2, s.copy_source, number_cells());
    win_puts(s.copy_win, 1, 3, "DESTINED TRACK");
}

void close_copy_window() {
    win_close(tl_state.copy_win);
    tl_state.copy_mode = 0;
}

uint16_t last_track() {
    return song.ntrks ? song.ntrks : 1;
}

void cursor_up() {
    uint16_t& c = tl_state.cursor;
    if (c <= 1)
        c = last_track();
    else
        --c;
}

void cursor_down() {
    uint16_t& c = tl_state.cursor;
    if (c >= song.ntrks)
        c = 1;
    else
        ++c;
}

// ROLL UP and ROLL DOWN: the bar and the window a page back or on, the bar keeping its row where the
// song allows; at the first or the last track they stay.
void page(int direction) {
    TrackListState& s = tl_state;
    const int32_t step = direction * static_cast<int32_t>(LIST_ROWS);
    auto moved = [](int32_t v, int32_t last) { return static_cast<uint16_t>(v < 1 ? 1 : v > last ? last : v); };
    s.cursor = moved(s.cursor + step, last_track());
    s.top = moved(s.top + step, last_track());
}

// Moves the bar for a cursor key; true when the key is one. A move that takes the window along
// draws the list again.
bool move_key(uint16_t key) {
    TrackListState& s = tl_state;
    if (key == KEY_UP)
        cursor_up();
    else if (key == KEY_DOWN || key == KEY_SPACE)
        cursor_down();
    else if (key == KEY_HOME)
        s.cursor = 1;
    else if (key == KEY_END)
        s.cursor = last_track();
    else if (key == KEY_ROLLUP)
        page(-1);
    else if (key == KEY_ROLLDOWN)
        page(1);
    else
        return false;
    const uint16_t top = s.top;
    window_over(s.cursor);
    if (top != s.top || key == KEY_ROLLUP || key == KEY_ROLLDOWN) tl_list();
    return true;
}

// A command letter of the legend on the cursor track; false for other keys.
bool run_command(uint16_t key, uint16_t track) {
    if (is_key(key, 'D'))
        as_step(HIST_TRACK_REMOVED, track, trkbuf_remove_track);
    else if (is_key(key, 'I'))
        as_step(HIST_TRACK_ADDED, track, tl_insert);
    else if (is_key(key, 'M'))
        as_step(HIST_TRACK_CHANGED, track, tl_mch);
    else if (is_key(key, 'V'))
        as_step(HIST_TRACK_CHANGED, track, tl_vel);
    else if (is_key(key, 'S'))
        tl_save(track);
    else if (is_key(key, 'R'))
        as_step(HIST_SONG_REWRITTEN, track, tl_division);
    else if (is_key(key, 'L'))
        as_step(HIST_TRACK_ADDED, track, tl_load);
    else if (key == KEY_F2 || key == key_ctrl('Z'))
        undo_or_redo(hist_song_undo, "Not enough memory to undo\n", "Nothing to undo");
    else if (key == KEY_F3 || key == key_ctrl('R'))
        undo_or_redo(hist_song_redo, "Not enough memory to redo\n", "Nothing to redo");
    else
        return false;
    return true;
}

ScrExitHook hook_outside_editor = nullptr;

// SIGTERM or SIGHUP in the event editor: its changes go into the track first, so that the program's
// own end (the hook this one stands in for) finds them in the song.
void keep_edits_at_signal() {
    if (ed_write_back() == ED_BACK_RESTORED)
        hist_song_end(); // every change undone: the track has its own bytes and the song is as it was
    if (hook_outside_editor) hook_outside_editor();
}

// Runs the event editor on track t; 1 when its list is to be written back (ed_ev_main).
uint16_t edit_track_events(uint16_t t) {
    hook_outside_editor = scr_exit_hook(keep_edits_at_signal);
    const uint16_t changed = ed_ev_main(t, 0);
    scr_exit_hook(hook_outside_editor);
    return changed;
}

// Whether a new track can go in at position (1..ntrks + 1), with a line held on screen when the
// song is full.
bool room_or_say_why(uint16_t position) {
    if (song.ntrks == SONG_MAX_TRACKS) {
        show_row2_line("The song holds 65535 tracks, as many as a MIDI file can\n");
        return false;
    }
    return position != 0;
}

// The failure of a track file's load, with its reason: the system's when the file cannot be opened,
// the loader's otherwise.
void show_track_load_failure(int result) {
    char line[160];
    std::snprintf(line, sizeof line, "file I/O error: %s\n",
                  result == SMF_NOT_FOUND && *dos_error_text() ? dos_error_text() : smf_result_text(result));
    show_row2_line(line);
}

// Rows of the window that lists a file's tracks; more tracks scroll through it.
constexpr uint16_t PICK_ROWS = 18;
constexpr uint16_t PICK_WIDTH = 42;

// One track's row of that list: number, channel ("--" without channel messages), name, events.
const char* track_row(const SmfTrackInfo& t) {
    static char row[64];
    const char* name = ev_fit_text(reinterpret_cast<const uint8_t*>(t.name), uint16_t(std::strlen(t.name)), 20);
    char channel[4] = "--";
    if (t.channel) std::snprintf(channel, sizeof channel, "%2u", t.channel);
    std::snprintf(row, sizeof row, "%5u CH%s %-20s %7lu ev", t.number, channel, name,
                  static_cast<unsigned long>(t.events));
    return row;
}

// Lets the user pick one of count tracks in a window that scrolls: cursor keys, ROLL UP and ROLL DOWN,
// RETURN takes the track under the bar, ESC cancels. Returns the index, or -1.
int32_t pick_track_row(const SmfTrackInfo* tracks, uint32_t count) {
    const uint16_t rows = uint16_t(count < PICK_ROWS ? count : PICK_ROWS);
    WinRec rec;
    win_open(&rec, "Load which track?", 20, 2, PICK_WIDTH, rows);
    scr_cursor(0);
    uint32_t top = 0, i = 0;
    int32_t chosen = -2;
    while (chosen == -2) {
        if (i < top) top = i;
        if (i >= top + rows) top = i - rows + 1;
        scr_attr(ATTR_NORMAL);
        for (uint16_t r = 0; r < rows; ++r)
            win_puts(rec, 1, r + 1, track_row(tracks[top + r]));
        win_paint(rec, 1, uint16_t(i - top + 1), ATTR_REVERSE, PICK_WIDTH);
        const uint16_t key = key_get();
        if (key == KEY_RETURN)
            chosen = int32_t(i);
        else if (key == KEY_ESC)
            chosen = -1;
        else if (key == KEY_UP && i > 0)
            --i;
        else if ((key == KEY_DOWN || key == KEY_SPACE) && i + 1 < count)
            ++i;
        else if (key == KEY_ROLLUP)
            i = i >= rows ? i - rows : 0;
        else if (key == KEY_ROLLDOWN)
            i = i + rows < count ? i + rows : count - 1;
    }
    win_close(rec);
    scr_attr(ATTR_NORMAL);
    scr_cursor(1);
    return chosen;
}

// The file's track that TRACK LOAD takes: the one of a format-0 file (or of a file of one track),
// else the one the user picks from the list of the file's tracks. 0 after ESC or a failure (shown).
uint16_t pick_file_track(const char* path) {
    std::vector<SmfTrackInfo> tracks(UINT16_MAX); // as many as a file can hold
    uint16_t count = 0, format = 0;
    const int r = smf_list_tracks(path, tracks.data(), UINT16_MAX, &count, &format);
    if (r != SMF_OK) {
        show_track_load_failure(r);
        return 0;
    }
    if (format == 0 || count == 1) return 1;
    const int32_t i = pick_track_row(tracks.data(), count);
    return i < 0 ? 0 : tracks[size_t(i)].number;
}

} // namespace

void tl_list() {
    const TrackListState& s = tl_state;
    window_over(s.cursor >= 1 && s.cursor <= song.ntrks ? s.cursor : 1);
    scr_title(" EDIT ");
    scr_puts(14, 2, "Title:");
    show_cursor_number();
    scr_puts(20, 2, fit_name(summary_name(1, 1), 60));
    // The headings move over with the columns of a wide track number.
    const std::string title = "No" + std::string(number_cells() - NUMBER_CELLS, ' ') +
                              " CH PRG Tone_name          SEQ_NAME";
    scr_box(title.c_str(), 1, 3, ROW_WIDTH, LIST_ROWS);
    for (uint16_t i = 0; i < LIST_ROWS; ++i)
        draw_track_row(uint32_t{s.top} + i, FIRST_ROW + i);
    show_window_mark();
}

void tl_menu() {
    static const char* const legend[] = {"C:COPY",       "D:DELETE",     "E:EDIT",
                                         "I:INSERT",     "M:MODIFY CH",  "V:MODIFY VEL",
                                         "S:TRACK SAVE", "L:TRACK LOAD", "R:DIVISION"};
    constexpr uint16_t lines = sizeof legend / sizeof legend[0];
    scr_box("COMMAND", 65, 3, 14, lines);
    for (uint16_t i = 0; i < lines; ++i)
        scr_puts(66, 4 + i, legend[i]);
}

int tl_select() {
    TrackListState& s = tl_state;
    if (s.cursor < 1 || s.cursor > song.ntrks) s.cursor = 1;
    for (;;) {
        scr_cursor(0);
        show_cursor_number();
        if (s.copy_mode) scr_ludec(s.copy_win.left + 5, s.copy_win.top + 4, s.cursor, number_cells());
        scr_paint(2, row_of(s.cursor), ATTR_REVERSE, ROW_WIDTH);
        const uint16_t key = key_get();
        if (key == KEY_HELP) {
            help_show(HELP_TRACKS); // the bar comes back with the screen under the help
            continue;
        }
        if (key == KEY_RETURN || is_key(key, 'E')) {
            if (!s.copy_mode) {
                s.edit_track = s.cursor;
                return 2;
            }
            if (begin_step(HIST_TRACK_CHANGED, s.cursor)) {
                tl_copy(s.copy_source, s.cursor);
                hist_song_end();
            }
            close_copy_window();
            return 1;
        }
        if (!s.copy_mode && run_command(key, s.cursor)) return 1;
        scr_paint(2, row_of(s.cursor), ATTR_NORMAL, ROW_WIDTH);
        if (move_key(key)) {
        } else if (key == KEY_ESC) {
            if (!s.copy_mode) return 0;
            close_copy_window();
        } else if (is_key(key, 'C') && !s.copy_mode) {
            open_copy_window();
        }
    }
}

void tl_main() {
    meas_build();
    for (;;) {
        tl_list();
        tl_menu();
        const int r = tl_select();
        if (r == 0) return;
        if (r == 1) continue;
        // a visit that changed its track is one step
        const uint16_t t = tl_state.edit_track;
        if (!begin_step(HIST_TRACK_CHANGED, t)) continue;
        if (read_in(t) != 0) {
            hist_song_end();
            continue;
        }
        const bool failed = edit_track_events(t) && write_back_edits() != 0;
        hist_song_end();
        if (failed) return;
        meas_build();
    }
}

void tl_copy(uint16_t source, uint16_t destination) {
    if (source == destination) return;
    if (read_in(source) != 0) return;
    write_back(destination);
}

void tl_insert(uint16_t track) {
    if (!room_or_say_why(track)) return;
    const uint16_t t = trkbuf_insert_track(track);
    trk_rewind_counting(t);
    put_new_track_events(t);
    if (trkbuf_alloc(t, trk_cursor(t).wr_count) == nullptr) {
        place_failure_line();
        con_puts("Out of memory! [ed_trk_insert]\n");
        hold_failure_line();
        return;
    }
    trk_rewind(t);
    put_new_track_events(t);
}

void tl_mch(uint16_t track) {
    uint16_t channel = summary_channel(track);
    WinRec w = open_entry_window("MODIFY MCH", track, "MCH:");
    if (!w.saved) return;
    if (inp_num(w.left + 5, w.top + 2, 1, 16, 2, &channel, "MIDI channel") != KEY_ESC && read_in(track) == 0) {
        // A track whose messages are on that channel already keeps its bytes.
        if (for_each_event(set_channel, channel) != 0) write_back(track);
    }
    win_close(w);
}

void tl_vel(uint16_t track) {
    uint16_t percent = 100;
    WinRec w = open_entry_window("MODIFY VEL", track, "VEL(%):");
    if (!w.saved) return;
    if (inp_num(w.left + 8, w.top + 2, 1, 200, 3, &percent, "Velocity %") != KEY_ESC && read_in(track) == 0) {
        if (for_each_event(scale_velocity, percent) != 0) write_back(track);
    }
    win_close(w);
}

void tl_division(uint16_t) {
    uint16_t division = song.division >= 1 && song.division <= DIVISION_MAX ? song.division : 480;
    WinRec w;
    win_open(&w, "DIVISION", 65, 15, 12, 2);
    if (!w.saved) return;
    win_puts(w, 1, 1, "NOW:");
    win_udec(w, 6, 1, song.division, 5);
    win_puts(w, 1, 2, "NEW:");
    const uint16_t key = inp_num(w.left + 6, w.top + 2, 1, DIVISION_MAX, 5, &division, "Division");
    win_close(w);
    if (key == KEY_ESC) return;
    if (song_set_division(division) == DIVISION_NO_ROOM)
        show_row2_line("Out of memory: the tracks at the new division do not fit; nothing changed\n");
}

void tl_save(uint16_t track) {
    if (file_select("TrkSav") != 0) return;
    const char* path = file_path();
    // The song's own file holds the whole song: one track over it is asked about, as any other file is.
    const bool own = dos_name_taken(path) && dos_same_file(path, smf_song_path());
    if (own ? !msg_yes_no(2, "This is the song's own file. Replace it with one track? (Y/N)") : !file_may_replace(path))
        return;
    if (smf_save_track(path, track) != 0) {
        char line[160];
        std::snprintf(line, sizeof line, "file over fullow: %s\n", dos_error_text());
        show_row2_line(line);
        return;
    }
    if (own) song_file_lost(); // the song is no longer on file: Q asks again
}

void tl_load(uint16_t track) {
    // The new track is made only once there is a track to put in: a cancel or a failure leaves the
    // song as it was.
    if (!room_or_say_why(track)) return;
    if (file_select("TrkLod") != 0) return;
    const char* path = file_path();
    const uint16_t which = pick_file_track(path);
    if (which == 0) return;
    const uint32_t state = song_state();
    const uint16_t before = song.division;
    const uint16_t t = trkbuf_insert_track(track);
    uint16_t file_division = 0;
    const int r = smf_load_track(path, t, which, &file_division);
    if (r != SMF_OK) {
        trkbuf_remove_track(t);
        song_back_to(state);
        show_track_load_failure(r);
        return;
    }
    show_division_change(before, file_division);
}

TrackListState tl_get() {
    return tl_state;
}

void tl_reset() {
    tl_state = FRESH_STATE;
}

