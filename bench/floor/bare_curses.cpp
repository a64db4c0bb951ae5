// The floor of zkt's start-up: a curses program linked with ncursesw alone that draws a framed menu
// as zkt's main menu stands, shows it, and ends on a key.
#include <curses.h>

#include <clocale>

int main() {
    std::setlocale(LC_ALL, "");
    initscr();
    cbreak();
    noecho();
    keypad(stdscr, TRUE);
    const char* items[] = {"P Play", "E Edit", "L Load", "S Save", "Q Quit"};
    WINDOW* w = newwin(7, 12, 2, 9);
    box(w, 0, 0);
    mvwaddstr(w, 0, 1, "Main Menu");
    for (int i = 0; i < 5; i++)
        mvwaddstr(w, i + 1, 1, items[i]);
    mvaddstr(0, 0, " MENU  bare curses");
    refresh();
    wrefresh(w);
    getch();
    delwin(w);
    endwin();
    return 0;
}
