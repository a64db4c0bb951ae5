#include "screen/filesel.h"

#include <strings.h>

#include <cstring>

#include "dos/path.h"
#include "screen/input.h"
#include "screen/screen.h"

namespace {

constexpr uint16_t LIST_MAX = 110; // 22 rows of 5 names, rows 4-25
constexpr uint16_t COLUMN_WIDTH = 15;
constexpr uint16_t NAME_CELLS = 14; // a long name is cut so that a blank parts it from the next
constexpr uint16_t NAME_FIELD = 65;
constexpr uint16_t PATH_CELLS = 73; // columns 8-80 of row 3

char current_path[DOS_PATH_MAX];

// The names as listed, so that a pick names exactly the file the user saw.
char listed[LIST_MAX][sizeof DosDirEntry::name];

uint16_t list_col(uint16_t n) {
    return n % 5 * COLUMN_WIDTH + 1;
}
uint16_t list_row(uint16_t n) {
    return n / 5 + 4;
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

// Lists the directory's .MID files; returns how many are shown.
uint16_t list_files(const char* pattern) {
    DosDirEntry entry;
    int16_t state = 0;
    uint16_t count = 0;
    while (count < LIST_MAX && file_next_mid(pattern, &entry, &state) > 0) {
        std::strcpy(listed[count], entry.name);
        file_show_name(list_col(count), list_row(count), entry.name, NAME_CELLS, false);
        ++count;
    }
    return count;
}

// Moves the highlight over the list; returns the chosen index, or -1 after ESC.
int16_t pick_from_list(uint16_t count) {
    int16_t i = 0;
    scr_cursor(0);
    for (;;) {
        scr_paint(list_col(i), list_row(i), ATTR_REVERSE, COLUMN_WIDTH);
        uint16_t key = key_at(12, 2);
        scr_paint(list_col(i), list_row(i), ATTR_NORMAL, COLUMN_WIDTH);
        if (key == KEY_RETURN) return i;
        if (key == KEY_ESC) return -1;
        if (key == KEY_UP && i - 5 >= 0) i -= 5;
        if (key == KEY_DOWN && i + 5 < count) i += 5;
        if (key == KEY_LEFT && i - 1 >= 0) i -= 1;
        if (key == KEY_RIGHT && i + 1 < count) i += 1;
    }
}

// The title bar clears rows 1-24 only, and the list reaches row 25.
void clear_last_row() {
    scr_attr(ATTR_NORMAL);
    scr_fill(1, 25, ' ', 80);
}

// The selector's rounds: listing, then a pick or a typed name, until a file is named. 0 named, 1 ESC.
int16_t select_rounds(const char* title) {
    static char pattern[DOS_PATH_MAX], typed[DOS_PATH_MAX];
    int16_t again;
    do {
        scr_title(title);
        clear_last_row();
        scr_puts(1, 2, "File Name:");
        build_pattern(pattern, sizeof pattern);
        scr_puts(1, 3, "PATH =");
        file_show_name(8, 3, pattern, PATH_CELLS, true);
        uint16_t count = list_files(pattern);
        scr_cursor(1);
        uint16_t key = key_at(12, 2);
        if (key == KEY_DOWN && count > 0) {
            int16_t i = pick_from_list(count);
            if (i < 0) return 1;
            again = file_merge(listed[i]);
            // The pick keeps its own spelling of ".MID", so it names that very file.
            if (again == 0)
                std::memcpy(current_path + std::strlen(current_path) - 4,
                            listed[i] + std::strlen(listed[i]) - 4, 4);
        } else {
            key_unget(key);
            const char* name = inp_text(12, 2, NAME_FIELD, nullptr);
            if (!name) return 1;
            dos_name_from_sjis(name, typed, sizeof typed);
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
    if (dos_path_merge(merged, sizeof merged, drive, dir, typed.name, ".MID") != 0) return -1;
    std::strcpy(current_path, merged);
    return typed.name[0] ? 0 : 1;
}

int16_t file_next_mid(const char* pattern, DosDirEntry* entry, int16_t* state) {
    for (;;) {
        int16_t found = *state == 0 ? dos_findfirst(pattern, DOS_A_SUBDIR, entry) : dos_findnext(entry);
        if (found != 0) return *state = -1;
        if (*state < INT16_MAX) ++*state;
        if (entry->attrib == DOS_A_SUBDIR) continue;
        if (dos_is_mid_name(entry->name)) return *state;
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
