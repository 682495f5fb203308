// The floor of the start-up bench: the least an ncursesw program can do to
// put a full 80 x 25 screen of coloured wide characters on the terminal and
// wait for a key. The shell's start-up is measured beside it.
#include <langinfo.h>

#include <clocale>
#include <cstring>

#include <ncursesw/curses.h>

int main() {
    // Wide characters need a UTF-8 character type, as in the shell.
    std::setlocale(LC_ALL, "");
    if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
    initscr();
    raw();
    noecho();
    start_color();
    init_pair(1, COLOR_BLUE, COLOR_BLACK);
    wchar_t shade[2] = {L'\u2592', 0};
    cchar_t cell;
    setcchar(&cell, shade, A_NORMAL, 1, nullptr);
    for (int row = 0; row < 25; ++row)
        for (int col = 0; col < 80; ++col) mvadd_wch(row, col, &cell);
    refresh();
    getch();
    endwin();
    return 0;
}
