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
};

// xterm's sequences, registered where terminfo has none (screen-256color inside tmux has no Shift+Up).
struct Sequence {
    const char* bytes;
    int code;
};

constexpr Sequence xterm_sequences[] = {
    {"\033[A", KEY_UP},           {"\033[B", KEY_DOWN},      {"\033[C", KEY_RIGHT},
    {"\033[D", KEY_LEFT},         {"\033OA", KEY_UP},        {"\033OB", KEY_DOWN},
    {"\033OC", KEY_RIGHT},        {"\033OD", KEY_LEFT},      {"\033[1;2A", KEY_SR},
    {"\033[1;2B", KEY_SF},        {"\033[1;2C", KEY_SRIGHT}, {"\033[1;2D", KEY_SLEFT},
    {"\033[2~", KEY_IC},          {"\033[3~", KEY_DC},       {"\033[5~", KEY_PPAGE},
    {"\033[6~", KEY_NPAGE},       {"\033[2;2~", KEY_SIC},    {"\033[3;2~", KEY_SDC},
    {"\033[5;2~", KEY_SPREVIOUS}, {"\033[6;2~", KEY_SNEXT},  {"\033OP", KEY_F(1)},
    {"\033OQ", KEY_F(2)},         {"\033OR", KEY_F(3)},      {"\033OS", KEY_F(4)},
    {"\033[11~", KEY_F(1)},       {"\033[12~", KEY_F(2)},    {"\033[13~", KEY_F(3)},
    {"\033[14~", KEY_F(4)},       {"\033[15~", KEY_F(5)},    {"\033[17~", KEY_F(6)},
    {"\033[18~", KEY_F(7)},       {"\033[19~", KEY_F(8)},    {"\033[20~", KEY_F(9)},
    {"\033[21~", KEY_F(10)},      {"\033[24~", KEY_F(12)},   {"\033[1;2P", KEY_F(13)},
    {"\033[1;2Q", KEY_F(14)},     {"\033[1;2R", KEY_F(15)},  {"\033[1;2S", KEY_F(16)},
    {"\033[15;2~", KEY_F(17)},    {"\033[17;2~", KEY_F(18)}, {"\033[18;2~", KEY_F(19)},
    {"\033[19;2~", KEY_F(20)},    {"\033[20;2~", KEY_F(21)}, {"\033[21;2~", KEY_F(22)},
    {"\033[24;2~", KEY_F(24)},    {"\033OM", KEY_ENTER},
};

void queue_code(int code) {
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
} // namespace

void keydec_setup() {
    raw();
    nonl();
    noecho();
    keypad(stdscr, TRUE);
    meta(stdscr, TRUE);
    set_escdelay(25);
    for (const Sequence& s : xterm_sequences)
        if (key_defined(s.bytes) == 0) define_key(s.bytes, s.code);
}

int keydec_read(int timeout_ms) {
    wtimeout(stdscr, timeout_ms);
    wint_t c;
    int rc = wget_wch(stdscr, &c);
    if (rc == ERR) return KEYDEC_NONE;
    if (rc == KEY_CODE_YES) {
        if (c == KEY_RESIZE) return KEYDEC_RESIZE;
        queue_code(static_cast<int>(c));
    } else {
        queue_char(static_cast<uint32_t>(c));
    }
    return KEYDEC_INPUT;
}
