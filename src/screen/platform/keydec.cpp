#include "screen/platform/keydec.h"

#include <curses.h>

#include "screen/platform/cp932.h"
#include "screen/platform/kbd.h"

namespace {
struct CodeKey {
    int code;       // curses key code
    uint16_t value; // key value
    uint8_t shift;  // SHIFT held with it
};

constexpr CodeKey code_keys[] = {
    {KEY_UP, 0x803A, 0},        {KEY_SR, 0x803A, 1},        {KEY_LEFT, 0x803B, 0},  {KEY_SLEFT, 0x803B, 1},
    {KEY_RIGHT, 0x803C, 0},     {KEY_SRIGHT, 0x803C, 1},    {KEY_DOWN, 0x803D, 0},  {KEY_SF, 0x803D, 1},
    {KEY_PPAGE, 0x8036, 0},     {KEY_SPREVIOUS, 0x8036, 1}, {KEY_NPAGE, 0x8037, 0}, {KEY_SNEXT, 0x8037, 1},
    {KEY_IC, 0x8038, 0},        {KEY_SIC, 0x8038, 1},       {KEY_DC, 0x8039, 0},    {KEY_SDC, 0x8039, 1},
    {KEY_BACKSPACE, 0x0008, 0}, {KEY_ENTER, 0x000D, 0},
    {KEY_SUSPEND, 0x001A, 0}, // the Linux console's entry names Ctrl+Z so
    // Home and End (vt220: Find and Select, the keys in their place): key values beyond the PC-98's,
    // 803Eh and 803Fh, the codes of its HOME CLR and HELP keys, which stand where Home and End stand.
    {KEY_HOME, 0x803E, 0},      {KEY_FIND, 0x803E, 0},      {KEY_END, 0x803F, 0},   {KEY_SELECT, 0x803F, 0},
};

// Sequences registered with curses whatever the terminal's terminfo entry says, so that each terminal of
// the README's list (xterm, screen, tmux, the Linux console, vt220) is understood alike: xterm's cursor and
// function keys with and without Shift (screen-256color inside tmux has no Shift+Up), Home and End in all
// their forms, the Linux console's F1-F5 and the keypad in application mode. A later entry for the same
// bytes replaces the terminfo one.
struct Sequence {
    const char* bytes;
    int code;
};

// Codes of our own for the keypad in application mode, which types its characters: KEYPAD_CODE + the
// character. Far above the codes curses hands out for the terminal's extended keys.
constexpr int KEYPAD_CODE = 0x7000;
constexpr int keypad(char c) {
    return KEYPAD_CODE + c;
}

constexpr Sequence sequences[] = {
    {"\033[A", KEY_UP},           {"\033[B", KEY_DOWN},       {"\033[C", KEY_RIGHT},
    {"\033[D", KEY_LEFT},         {"\033OA", KEY_UP},         {"\033OB", KEY_DOWN},
    {"\033OC", KEY_RIGHT},        {"\033OD", KEY_LEFT},       {"\033[1;2A", KEY_SR},
    {"\033[1;2B", KEY_SF},        {"\033[1;2C", KEY_SRIGHT},  {"\033[1;2D", KEY_SLEFT},
    {"\033[2~", KEY_IC},          {"\033[3~", KEY_DC},        {"\033[5~", KEY_PPAGE},
    {"\033[6~", KEY_NPAGE},       {"\033[2;2~", KEY_SIC},     {"\033[3;2~", KEY_SDC},
    {"\033[5;2~", KEY_SPREVIOUS}, {"\033[6;2~", KEY_SNEXT},   {"\033[H", KEY_HOME},
    {"\033OH", KEY_HOME},         {"\033[1~", KEY_HOME},      {"\033[F", KEY_END},
    {"\033OF", KEY_END},          {"\033[4~", KEY_END},       {"\033OP", KEY_F(1)},
    {"\033OQ", KEY_F(2)},         {"\033OR", KEY_F(3)},       {"\033OS", KEY_F(4)},
    {"\033[11~", KEY_F(1)},       {"\033[12~", KEY_F(2)},     {"\033[13~", KEY_F(3)},
    {"\033[14~", KEY_F(4)},       {"\033[[A", KEY_F(1)},      {"\033[[B", KEY_F(2)},
    {"\033[[C", KEY_F(3)},        {"\033[[D", KEY_F(4)},      {"\033[[E", KEY_F(5)},
    {"\033[15~", KEY_F(5)},       {"\033[17~", KEY_F(6)},     {"\033[18~", KEY_F(7)},
    {"\033[19~", KEY_F(8)},       {"\033[20~", KEY_F(9)},     {"\033[21~", KEY_F(10)},
    {"\033[24~", KEY_F(12)},      {"\033[1;2P", KEY_F(13)},   {"\033[1;2Q", KEY_F(14)},
    {"\033[1;2R", KEY_F(15)},     {"\033[1;2S", KEY_F(16)},   {"\033[15;2~", KEY_F(17)},
    {"\033[17;2~", KEY_F(18)},    {"\033[18;2~", KEY_F(19)},  {"\033[19;2~", KEY_F(20)},
    {"\033[20;2~", KEY_F(21)},    {"\033[21;2~", KEY_F(22)},  {"\033[24;2~", KEY_F(24)},
    {"\033OM", KEY_ENTER},        {"\033Op", keypad('0')},    {"\033Oq", keypad('1')},
    {"\033Or", keypad('2')},      {"\033Os", keypad('3')},    {"\033Ot", keypad('4')},
    {"\033Ou", keypad('5')},      {"\033Ov", keypad('6')},    {"\033Ow", keypad('7')},
    {"\033Ox", keypad('8')},      {"\033Oy", keypad('9')},    {"\033Oj", keypad('*')},
    {"\033Ok", keypad('+')},      {"\033Ol", keypad(',')},    {"\033Om", keypad('-')},
    {"\033On", keypad('.')},      {"\033Oo", keypad('/')},    {"\033OX", keypad('=')},
};

void queue_code(int code) {
    if (code > KEYPAD_CODE && code < KEYPAD_CODE + 0x80) {
        kbd_push(static_cast<uint16_t>(code - KEYPAD_CODE), 0);
        return;
    }
    if (code >= KEY_F(1) && code <= KEY_F(10)) {
        kbd_push(static_cast<uint16_t>(0x8062 + (code - KEY_F(1))), 0);
        return;
    }
    // xterm reports Shift+F1..F10 as F13..F22.
    if (code >= KEY_F(13) && code <= KEY_F(22)) {
        kbd_push(static_cast<uint16_t>(0x8082 + (code - KEY_F(13))), 1);
        return;
    }
    if (code == KEY_F(12) || code == KEY_F(24)) {
        kbd_toggle_grph();
        return;
    }
    for (const CodeKey& k : code_keys)
        if (k.code == code) {
            kbd_push(k.value, k.shift);
            return;
        }
}

void queue_char(uint32_t c) {
    if (c == 0x7F) c = 0x08;
    if (c == 0) return; // Ctrl+@ would read as "no key"
    uint8_t bytes[2];
    int n = cp932_encode(c, bytes);
    for (int i = 0; i < n; ++i)
        kbd_push(bytes[i], 0);
}

constexpr int ESC_DELAY_MS = 25;
constexpr wint_t ESC = 0x1B;

// One input from curses: a character (code false) or a key code.
struct Input {
    bool got = false;
    bool code = false;
    wint_t c = 0;
};

Input read_input(int timeout_ms) {
    wtimeout(stdscr, timeout_ms);
    Input in;
    const int rc = wget_wch(stdscr, &in.c);
    in.got = rc != ERR;
    in.code = rc == KEY_CODE_YES;
    return in;
}

bool is_char(const Input& in, wint_t c) {
    return in.got && !in.code && in.c == c;
}

// The rest of a control sequence (ESC [ ... or ESC O ...) whose introducer has been read: parameter and
// intermediate bytes up to a final byte. What cannot belong to it is left for the next read.
void drop_sequence_rest(bool csi) {
    Input in = read_input(ESC_DELAY_MS);
    if (csi && is_char(in, '[')) {
        read_input(ESC_DELAY_MS); // ESC [ [ A .. E: the Linux console's F1-F5
        return;
    }
    for (; in.got; in = read_input(ESC_DELAY_MS)) {
        if (!in.code && in.c >= 0x20 && in.c <= 0x3F) continue;
        if (!in.code && in.c >= 0x40 && in.c <= 0x7E) return;
        if (in.code)
            ungetch(static_cast<int>(in.c));
        else
            unget_wch(static_cast<wchar_t>(in.c));
        return;
    }
}

// curses has handed over an ESC. When more input stands right behind it (curses has already waited the
// escape delay for it), the ESC began a sequence curses does not know, or Alt was held with a key (ESC
// and the key, ESC ESC and a cursor key): all of it is dropped, so that it never acts as ESC. Returns
// false, and takes nothing, for a lone ESC.
bool escape_dropped() {
    Input in = read_input(0);
    if (!in.got) return false;
    if (in.code && in.c == KEY_RESIZE) {
        ungetch(KEY_RESIZE);
        return false;
    }
    while (is_char(in, ESC))
        in = read_input(0);
    if (is_char(in, '[') || is_char(in, 'O')) drop_sequence_rest(in.c == '[');
    return true;
}
} // namespace

void keydec_setup() {
    raw();
    nonl();
    noecho();
    keypad(stdscr, TRUE);
    meta(stdscr, TRUE);
    set_escdelay(ESC_DELAY_MS);
    for (const Sequence& s : sequences)
        define_key(s.bytes, s.code);
}

int keydec_read(int timeout_ms) {
    Input in = read_input(timeout_ms);
    if (!in.got) return KEYDEC_NONE;
    if (in.code) {
        if (in.c == KEY_RESIZE) return KEYDEC_RESIZE;
        queue_code(static_cast<int>(in.c));
    } else if (in.c != ESC || !escape_dropped()) {
        queue_char(static_cast<uint32_t>(in.c));
    }
    return KEYDEC_INPUT;
}
