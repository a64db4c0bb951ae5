#include "screen/filesel.h"

#include <strings.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "dos/file.h"
#include "dos/path.h"
#include "screen/help.h"
#include "screen/input.h"
#include "screen/screen.h"
#include "screen/window.h"

namespace {

constexpr uint16_t PAGE_NAMES = 100; // 20 rows of 5 names, rows 4-23
constexpr uint16_t INFO_ROW = 24;    // rows 24-25: the highlighted file's whole name, size and date, or why
                                     // the folder shows no names
constexpr uint16_t INFO_CELLS = 160;
constexpr int64_t TYPE_AHEAD_PAUSE_MS = 1000; // a longer pause starts a new name
constexpr uint16_t COLUMN_WIDTH = 15;
constexpr uint16_t NAME_CELLS = 14; // a blank parts a name from the next
constexpr uint16_t HEAD_CELLS = 6;  // a longer name shows its first cells, a mark and its last cells
constexpr uint16_t TAIL_CELLS = NAME_CELLS - HEAD_CELLS - 1;
constexpr char LONG_MARK[] = "~";
constexpr uint16_t NAME_FIELD = 65; // cells of the name field; it scrolls over longer names
constexpr uint16_t PATH_CELLS = 73;       // columns 8-80 of row 3
constexpr uint16_t PAGED_PATH_CELLS = 62; // columns 8-69 when the mark takes columns 71-80
constexpr uint16_t MARK_COL = 71;

char current_path[DOS_PATH_MAX];

// The entries of the page shown, so that a pick names exactly the file the user saw.
DosDirEntry listed[PAGE_NAMES];

// The listing on the screen: its search pattern, the directory's .MID files, the page shown.
struct Listing {
    char pattern[DOS_PATH_MAX];
    uint32_t count; // .MID files of the directory
    uint32_t first; // index of the page's first name (a multiple of PAGE_NAMES)
};

uint16_t list_col(uint32_t n) {
    return uint16_t(n % 5 * COLUMN_WIDTH + 1);
}
uint16_t list_row(uint32_t n) {
    return uint16_t(n / 5 + 4);
}

// Byte index where the last `cells` cells of Shift-JIS text s begin (one cell per byte).
size_t tail_start(const char* s, size_t cells) {
    size_t len = std::strlen(s);
    if (len <= cells) return 0;
    size_t i = 0;
    while (i < len - cells)
        i += sjis_lead(uint8_t(s[i])) && s[i + 1] ? 2 : 1;
    return i;
}

// Length of the first `cells` cells of Shift-JIS text s without cutting a double-byte character.
size_t head_len(const char* s, size_t cells) {
    size_t i = 0;
    while (s[i]) {
        size_t n = sjis_lead(uint8_t(s[i])) && s[i + 1] ? 2 : 1;
        if (i + n > cells) break;
        i += n;
    }
    return i;
}

// The search pattern of the current file path's directory.
void build_pattern(char* pattern, size_t size) {
    static DosPathParts parts;
    dos_path_split(current_path, &parts);
    dos_path_merge(pattern, size, parts.drive, parts.dir, "*", ".*");
}

// Shows list entry n of the page. A name too long for its column keeps its start and its end, so that
// names that differ only near the end still look different.
void show_list_name(uint32_t n, const char* name) {
    static char sjis[DOS_PATH_MAX];
    dos_name_to_sjis(name, sjis, sizeof sjis);
    uint16_t x = list_col(n), y = list_row(n);
    if (std::strlen(sjis) <= NAME_CELLS) {
        scr_puts(x, y, sjis);
        return;
    }
    const char* tail = sjis + tail_start(sjis, TAIL_CELLS);
    sjis[head_len(sjis, HEAD_CELLS)] = 0;
    scr_puts(x, y, sjis);
    x = uint16_t(x + std::strlen(sjis));
    scr_puts(x, y, LONG_MARK);
    scr_puts(uint16_t(x + 1), y, tail);
}

// Row 3: the pattern, and when the names fill more than one page a mark for the pages before and after.
void show_path_row(const Listing& l) {
    scr_fill(1, 3, ' ', 80);
    scr_puts(1, 3, "PATH =");
    bool before = l.first > 0, after = l.first + PAGE_NAMES < l.count;
    file_show_name(8, 3, l.pattern, before || after ? PAGED_PATH_CELLS : PATH_CELLS, true);
    if (before) scr_puts(MARK_COL, 3, "<<");
    if (before || after) scr_puts(MARK_COL + 3, 3, "more");
    if (after) scr_puts(MARK_COL + 8, 3, ">>");
}

// Keeps the names of the page that starts at index first; returns the number of .MID files.
uint32_t search_page(const char* pattern, uint32_t first) {
    DosDirEntry entry;
    int16_t state = 0;
    uint32_t count = 0;
    for (; file_next_mid(pattern, &entry, &state) > 0; ++count)
        if (count >= first && count - first < PAGE_NAMES) listed[count - first] = entry;
    return count;
}

// Rows 24-25 blank (the title bar clears rows 1-24 only).
void clear_info_rows() {
    scr_attr(ATTR_NORMAL);
    scr_fill(1, INFO_ROW, ' ', 80);
    scr_fill(1, INFO_ROW + 1, ' ', 80);
}

// Shift-JIS text over rows 24-25 from column 1, broken at column 80 and never inside a double-byte
// character; what does not fit in the two rows is left out.
void show_info(const char* sjis) {
    clear_info_rows();
    const char* p = sjis;
    for (uint16_t y = INFO_ROW; y <= INFO_ROW + 1 && *p; ++y) {
        static char row[81];
        const size_t n = head_len(p, 80);
        std::memcpy(row, p, n);
        row[n] = 0;
        scr_puts(1, y, row);
        p += n;
    }
}

// An empty listing of a folder that cannot be read says why.
void show_folder_problem() {
    static DosPathParts parts;
    dos_path_split(current_path, &parts);
    const char* why = dos_dir_problem(parts.dir);
    if (!*why) return;
    static char text[INFO_CELLS + 1];
    std::snprintf(text, sizeof text, "Cannot read this folder: %s", why);
    show_info(text);
}

// The whole name of an entry, its size and its date on rows 24-25.
void show_entry_info(const DosDirEntry& e) {
    static char text[DOS_PATH_MAX + 64];
    dos_name_to_sjis(e.name, text, sizeof text - 64);
    const size_t n = std::strlen(text);
    std::snprintf(text + n, sizeof text - n, "  %lu bytes  %04u-%02u-%02u %02u:%02u", static_cast<unsigned long>(e.size),
                  1980u + (e.wr_date >> 9), (e.wr_date >> 5) & 15u, e.wr_date & 31u, e.wr_time >> 11,
                  (e.wr_time >> 5) & 63u);
    show_info(text);
}

int64_t now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Index of the first name from index from on, wrapping round, whose Shift-JIS spelling starts with
// prefix (letters in either case); -1 when none does.
int32_t find_prefix(const char* pattern, const char* prefix, uint32_t from) {
    static char sjis[DOS_PATH_MAX];
    DosDirEntry entry;
    int16_t state = 0;
    int32_t first = -1;
    const size_t len = std::strlen(prefix);
    for (uint32_t i = 0; file_next_mid(pattern, &entry, &state) > 0; ++i) {
        dos_name_to_sjis(entry.name, sjis, sizeof sjis);
        if (strncasecmp(sjis, prefix, len) != 0) continue;
        if (i >= from) return int32_t(i);
        if (first < 0) first = int32_t(i);
    }
    return first;
}

// What has been typed in the list: the start of the name to jump to.
struct TypeAhead {
    char prefix[64];
    int64_t last; // when its last character was typed
};
TypeAhead typed_ahead;

// Type-ahead in the list: the characters typed without a long pause between them name the start of the
// name to jump to. Takes key (and the second byte of a double-byte character); returns the index to
// move to, or -1 when no name starts so.
int32_t type_ahead(const Listing& l, uint16_t key, uint32_t g) {
    TypeAhead& t = typed_ahead;
    const int64_t now = now_ms();
    size_t n = std::strlen(t.prefix);
    if (now - t.last > TYPE_AHEAD_PAUSE_MS) n = 0;
    t.last = now;
    char typed[3] = {char(key), 0, 0};
    if (sjis_lead(uint8_t(key))) typed[1] = char(key_get() & 0xFF);
    if (n + std::strlen(typed) >= sizeof t.prefix) return int32_t(g);
    std::strcpy(t.prefix + n, typed);
    // One character, or the same one again and again, steps to the next name that starts with it; a
    // longer start looks from the highlighted name on.
    const size_t len = std::strlen(t.prefix), one = sjis_lead(uint8_t(t.prefix[0])) ? 2 : 1;
    bool repeated = len % one == 0;
    for (size_t i = one; i < len && repeated; i += one)
        repeated = std::strncmp(t.prefix + i, t.prefix, one) == 0;
    return repeated ? find_prefix(l.pattern, typed, g + 1) : find_prefix(l.pattern, t.prefix, g);
}

// A key that types a character (not a control key, not a key without a character code).
bool is_typed_char(uint16_t key) {
    return key >= 0x20 && key <= 0xFF && key != 0x7F;
}

// Lists the page that starts at index first (the last page, should the directory hold fewer names by
// now) with its row 3. Returns the number of names shown.
uint16_t show_page(Listing* l, uint32_t first) {
    l->count = search_page(l->pattern, first);
    if (first >= l->count && l->count > 0) {
        first = (l->count - 1) / PAGE_NAMES * PAGE_NAMES;
        l->count = search_page(l->pattern, first);
    }
    if (first >= l->count) first = 0;
    l->first = first;
    scr_attr(ATTR_NORMAL);
    for (uint16_t y = list_row(0); y <= list_row(PAGE_NAMES - 1); ++y)
        scr_fill(1, y, ' ', 80);
    uint16_t shown = uint16_t(l->count - first < PAGE_NAMES ? l->count - first : PAGE_NAMES);
    for (uint16_t n = 0; n < shown; ++n)
        show_list_name(n, listed[n].name);
    show_path_row(*l);
    clear_info_rows();
    if (l->count == 0) show_folder_problem();
    return shown;
}

// ROLL DOWN (Page Down) and ROLL UP (Page Up): the index a whole page on, or back; *g unchanged when
// there is no such page. Returns whether the key is one of them.
bool page_key(const Listing& l, uint16_t key, uint32_t* g) {
    if (key == KEY_ROLLDOWN) {
        if (l.first + PAGE_NAMES < l.count) *g = *g + PAGE_NAMES < l.count ? *g + PAGE_NAMES : l.count - 1;
        return true;
    }
    if (key == KEY_ROLLUP) {
        if (*g >= PAGE_NAMES) *g -= PAGE_NAMES;
        return true;
    }
    return false;
}

// Moves the highlight over the list from index g, turning the page when the highlight leaves it.
// Returns the chosen index on the page shown, -1 after ESC, -2 when the directory has no name left,
// -3 when what was typed is the start of no name (it is in typed_ahead.prefix).
int32_t pick_from_list(Listing* l, uint32_t g) {
    uint16_t shown = PAGE_NAMES;
    typed_ahead = TypeAhead{};
    scr_cursor(0);
    for (;;) {
        if (g < l->first || g >= l->first + PAGE_NAMES) {
            shown = show_page(l, g / PAGE_NAMES * PAGE_NAMES);
            if (shown == 0) return -2;
        }
        if (g >= l->first + shown) g = l->first + shown - 1;
        uint32_t n = g - l->first;
        scr_paint(list_col(n), list_row(n), ATTR_REVERSE, COLUMN_WIDTH);
        show_entry_info(listed[n]);
        uint16_t key = key_at(12, 2);
        scr_paint(list_col(n), list_row(n), ATTR_NORMAL, COLUMN_WIDTH);
        if (key == KEY_RETURN) return int32_t(n);
        if (key == KEY_ESC) return -1;
        if (page_key(*l, key, &g)) continue;
        if (key == KEY_HELP) {
            help_show(HELP_FILES);
            continue;
        }
        if (key > 0x20 && is_typed_char(key)) {
            const int32_t found = type_ahead(*l, key, g);
            if (found < 0) return -3;
            g = uint32_t(found);
            continue;
        }
        if (key == KEY_UP && g >= 5) g -= 5;
        if (key == KEY_DOWN && g + 5 < l->count) {
            g += 5;
        } else if (key == KEY_DOWN && l->first + PAGE_NAMES < l->count) {
            g = l->count - 1; // below the last row, where the next page holds fewer names: its last
        }
        if (key == KEY_LEFT && g >= 1) g -= 1;
        if (key == KEY_RIGHT && g + 1 < l->count) g += 1;
    }
}

// Blanks around a typed name go: a DOS name never held them, and here "song  .MID" would be another
// file than song.MID (RIGHT at the end of the field adds a blank).
void trim_blanks(char* s) {
    size_t n = std::strlen(s);
    while (n > 0 && s[n - 1] == ' ')
        --n;
    size_t lead = 0;
    while (lead < n && s[lead] == ' ')
        ++lead;
    std::memmove(s, s + lead, n - lead);
    s[n - lead] = 0;
}

// Waits for the first key of a round at the name field; ROLL UP and ROLL DOWN page the listing meanwhile.
uint16_t first_key(Listing* l) {
    for (;;) {
        scr_cursor(1);
        uint16_t key = key_at(12, 2);
        uint32_t g = l->first;
        if (!page_key(*l, key, &g)) return key;
        if (g != l->first) show_page(l, g / PAGE_NAMES * PAGE_NAMES);
    }
}

// The offered name in Shift-JIS for the name field; null when there is none or it does not fit there.
const char* offer_for_field(const char* offer) {
    static char sjis[DOS_PATH_MAX];
    if (!offer || !*offer) return nullptr;
    dos_name_to_sjis(offer, sjis, sizeof sjis);
    return std::strlen(sjis) <= INP_TEXT_WIDE_MAX ? sjis : nullptr;
}

// The selector's rounds: listing, then a pick or a typed name, until a file is named. 0 named, 1 ESC.
int16_t select_rounds(const char* title, const char* offer) {
    static Listing listing;
    static char typed[DOS_PATH_MAX];
    const char* init = offer_for_field(offer);
    bool too_long = false; // the last name typed made no path
    int16_t again;
    do {
        scr_title(title);
        scr_puts(1, 2, "File Name:");
        if (init) {
            static char head[NAME_FIELD + 1];
            const size_t n = head_len(init, NAME_FIELD);
            std::memcpy(head, init, n);
            head[n] = 0;
            scr_puts(12, 2, head);
        }
        build_pattern(listing.pattern, sizeof listing.pattern);
        listing.first = listing.count = 0;
        uint16_t shown = show_page(&listing, 0);
        if (too_long) show_info("The name is too long for a path: type a shorter one");
        too_long = false;
        uint16_t key = first_key(&listing);
        int32_t i = -2;
        if (key == KEY_DOWN && shown > 0) {
            i = pick_from_list(&listing, listing.first);
            if (i == -1) return 1;
        }
        // Typed in the list, a start of no listed name is a name to type on: it goes to the field.
        const char* typed_on = i == -3 ? typed_ahead.prefix : nullptr;
        if (i >= 0) {
            const char* pick = listed[i].name;
            again = file_merge(pick);
            // The pick keeps its own spelling of ".MID", so it names that very file.
            if (again == 0)
                std::memcpy(current_path + std::strlen(current_path) - 4, pick + std::strlen(pick) - 4, 4);
        } else if (key == KEY_DOWN && shown > 0 && !typed_on) {
            again = 1; // the names went away while the list was walked: list again
        } else {
            // A typed character starts a new name; RETURN takes the offered one, the cursor keys edit it.
            const char* start = init && !is_typed_char(key) ? init : nullptr;
            if (typed_on)
                start = typed_on;
            else
                key_unget(key);
            const char* name = inp_text_wide(12, 2, NAME_FIELD, INP_TEXT_WIDE_MAX, start, true);
            if (!name || name == start) return 1; // ESC gives back what the field started with
            clear_info_rows();
            again = dos_name_from_sjis(name, typed, sizeof typed) == 0 ? (trim_blanks(typed), file_merge(typed)) : -1;
        }
        too_long = again < 0; // said with the next round's listing, which clears the rows first
    } while (again != 0);
    return 0;
}

} // namespace

const char* file_path() {
    return current_path;
}

void file_path_reset() {
    current_path[0] = 0;
}

int16_t file_merge(const char* name) {
    static DosPathParts cur, typed;
    static char merged[DOS_PATH_MAX], dir[DOS_PATH_MAX];
    if (dos_path_split(current_path, &cur) != 0 || dos_path_split(name, &typed) != 0) return -1;
    const char* drive = typed.drive[0] ? typed.drive : cur.drive;
    std::strcpy(dir, typed.dir[0] ? typed.dir : cur.dir);
    const char* file = name + std::strlen(typed.dir);
    // A name that is an existing directory (".." included) is moved into, as if typed with a "/".
    if (file[0] && dos_path_merge(merged, sizeof merged, drive, dir, file, "") == 0 && dos_is_dir(merged)) {
        if (dos_path_merge(dir, sizeof dir, "", merged, "/", "") != 0) return -1;
        typed.name[0] = 0;
    }
    dos_path_tidy(dir);
    // A RIFF MIDI file keeps its own extension: it could not be named otherwise.
    const char* ext = dos_is_rmi_name(typed.ext) ? typed.ext : ".MID";
    if (dos_path_merge(merged, sizeof merged, drive, dir, typed.name, ext) != 0) return -1;
    std::strcpy(current_path, merged);
    return typed.name[0] ? 0 : 1;
}

int16_t file_next_mid(const char* pattern, DosDirEntry* entry, int16_t* state) {
    for (;;) {
        int16_t found = *state == 0 ? dos_findfirst(pattern, DOS_A_SUBDIR, entry) : dos_findnext(entry);
        if (found != 0) return *state = -1;
        if (*state < INT16_MAX) ++*state;
        if (entry->attrib == DOS_A_SUBDIR) continue;
        if (dos_is_mid_name(entry->name) || dos_is_rmi_name(entry->name)) return *state;
    }
}

int16_t file_select(const char* title) {
    return file_select_offering(title, nullptr);
}

int16_t file_select_offering(const char* title, const char* offer) {
    int16_t r = select_rounds(title, offer);
    clear_info_rows();
    return r;
}

int16_t file_may_replace(const char* path) {
    if (!dos_name_taken(path)) return 1;
    static char name[DOS_PATH_MAX];
    static char question[80 + 1];
    const char* slash = std::strrchr(path, '/');
    dos_name_to_sjis(slash ? slash + 1 : path, name, sizeof name);
    static const char tail[] = " exists. Replace it? (Y/N)";
    // A long name keeps its start; the question always shows whole.
    const size_t room = 80 - 2 - (sizeof tail - 1);
    if (std::strlen(name) > room) std::strcpy(name + head_len(name, room - 3), "...");
    std::snprintf(question, sizeof question, "%.*s%s", static_cast<int>(room), name, tail); // name fits room
    return msg_yes_no(2, question);
}

void file_show_name(uint16_t x, uint16_t y, const char* name, size_t cells, bool keep_tail) {
    static char sjis[DOS_PATH_MAX];
    dos_name_to_sjis(name, sjis, sizeof sjis);
    if (keep_tail && std::strlen(sjis) > cells) {
        scr_puts(x, y, "...");
        scr_puts(x + 3, y, sjis + tail_start(sjis, cells - 3));
    } else {
        sjis[head_len(sjis, cells)] = 0;
        scr_puts(x, y, sjis);
    }
}
