#include "screen/filesel.h"

#include <strings.h>

#include <cstring>

#include "dos/path.h"
#include "screen/input.h"
#include "screen/screen.h"

namespace {

constexpr uint16_t PAGE_NAMES = 110; // 22 rows of 5 names, rows 4-25
constexpr uint16_t COLUMN_WIDTH = 15;
constexpr uint16_t NAME_CELLS = 14; // a blank parts a name from the next
constexpr uint16_t HEAD_CELLS = 6;  // a longer name shows its first cells, a mark and its last cells
constexpr uint16_t TAIL_CELLS = NAME_CELLS - HEAD_CELLS - 1;
constexpr char LONG_MARK[] = "~";
constexpr uint16_t NAME_FIELD = 65;
constexpr uint16_t PATH_CELLS = 73;       // columns 8-80 of row 3
constexpr uint16_t PAGED_PATH_CELLS = 62; // columns 8-69 when the mark takes columns 71-80
constexpr uint16_t MARK_COL = 71;

char current_path[DOS_PATH_MAX];

// The names of the page shown, so that a pick names exactly the file the user saw.
char listed[PAGE_NAMES][sizeof DosDirEntry::name];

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
        if (count >= first && count - first < PAGE_NAMES) std::strcpy(listed[count - first], entry.name);
    return count;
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
        show_list_name(n, listed[n]);
    show_path_row(*l);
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
// Returns the chosen index on the page shown, -1 after ESC, -2 when the directory has no name left.
int32_t pick_from_list(Listing* l, uint32_t g) {
    uint16_t shown = PAGE_NAMES;
    scr_cursor(0);
    for (;;) {
        if (g < l->first || g >= l->first + PAGE_NAMES) {
            shown = show_page(l, g / PAGE_NAMES * PAGE_NAMES);
            if (shown == 0) return -2;
        }
        if (g >= l->first + shown) g = l->first + shown - 1;
        uint32_t n = g - l->first;
        scr_paint(list_col(n), list_row(n), ATTR_REVERSE, COLUMN_WIDTH);
        uint16_t key = key_at(12, 2);
        scr_paint(list_col(n), list_row(n), ATTR_NORMAL, COLUMN_WIDTH);
        if (key == KEY_RETURN) return int32_t(n);
        if (key == KEY_ESC) return -1;
        if (page_key(*l, key, &g)) continue;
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

// The title bar clears rows 1-24 only, and the list reaches row 25.
void clear_last_row() {
    scr_attr(ATTR_NORMAL);
    scr_fill(1, 25, ' ', 80);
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

// The selector's rounds: listing, then a pick or a typed name, until a file is named. 0 named, 1 ESC.
int16_t select_rounds(const char* title) {
    static Listing listing;
    static char typed[DOS_PATH_MAX];
    int16_t again;
    do {
        scr_title(title);
        clear_last_row();
        scr_puts(1, 2, "File Name:");
        build_pattern(listing.pattern, sizeof listing.pattern);
        listing.first = listing.count = 0;
        uint16_t shown = show_page(&listing, 0);
        uint16_t key = first_key(&listing);
        int32_t i = -2;
        if (key == KEY_DOWN && shown > 0) {
            i = pick_from_list(&listing, listing.first);
            if (i == -1) return 1;
        }
        if (i >= 0) {
            const char* pick = listed[i];
            again = file_merge(pick);
            // The pick keeps its own spelling of ".MID", so it names that very file.
            if (again == 0)
                std::memcpy(current_path + std::strlen(current_path) - 4, pick + std::strlen(pick) - 4, 4);
        } else if (key == KEY_DOWN && shown > 0) {
            again = 1; // the names went away while the list was walked: list again
        } else {
            key_unget(key);
            const char* name = inp_text(12, 2, NAME_FIELD, nullptr);
            if (!name) return 1;
            dos_name_from_sjis(name, typed, sizeof typed);
            trim_blanks(typed);
            again = file_merge(typed);
        }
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
    int16_t r = select_rounds(title);
    clear_last_row();
    return r;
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
