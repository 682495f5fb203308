// A tiny program on the terminal backend, for the tmux tests: draws a
// double-line box in yellow on blue, a line in bright white on red and the
// display mode, then acts by its first word:
//   keys   shows each key word read ("3B00 4800 ..." from row 8 on) and the
//          Insert state (row 12) until 'q'
//   wait   writes its process id to the file named by the second word and
//          waits for a key (the test sends a signal instead); with a third
//          word, a host folder, it first makes a temporary file there (the
//          folder is drive C:)
//   fatal  waits for a key, then ends through FatalExit("Out of memory\n")
//   scatter  draws rounds of changes at places of a fixed random sequence
//          (single cells, runs of one character and attribute, whole
//          lines, the last cell, the cursor's place and shape), each round
//          shown on its own, then "PHASE 1" at the bottom left; after a key
//          the same grid again on a cleared terminal and "PHASE 2" (two
//          pictures a test can compare), "LAST-ON" in yellow on blue ending in
//          the last cell
//          both times; then waits for 'q'
// Ends with the terminal restored and "PROBE-END" on the standard output.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "platform/term/backend.h"
#include "platform/term/console.h"
#include "platform/disk/dos_file.h"
#include "platform/disk/drives.h"
#include "platform/term/keyboard.h"
#include "platform/term/platform.h"
#include "platform/term/video.h"

namespace {

void PutCell(int row, int col, uint8_t ch, uint8_t attr) {
    BiosSetCursorPos(row, col);
    BiosWriteCharAttr(ch, attr);
}

// The rounds of the scatter mode. Characters include the NUL, which shows
// as a blank like the space, and attributes every one of the 256.
void Scatter() {
    std::minstd_rand random(20270103);
    auto pick = [&](int below) { return static_cast<int>(random() % static_cast<unsigned>(below)); };
    for (int round = 0; round < 120; ++round) {
        int kind = pick(4);
        uint8_t attr = static_cast<uint8_t>(pick(256));
        if (kind == 0) {
            for (int n = 1 + pick(30); n > 0; --n)
                PutCell(pick(25), pick(80), static_cast<uint8_t>(pick(256)), static_cast<uint8_t>(pick(256)));
        } else if (kind == 1) {
            // A run of blanks (or of one character) that may reach the end
            // of its line.
            int row = pick(25), col = pick(80), length = 1 + pick(80 - col);
            uint8_t ch = pick(3) == 0 ? static_cast<uint8_t>(pick(256)) : pick(2) ? ' ' : 0;
            for (int c = col; c < col + length; ++c) PutCell(row, c, ch, attr);
        } else if (kind == 2) {
            int row = pick(25);
            for (int c = 0; c < 80; ++c) PutCell(row, c, static_cast<uint8_t>(pick(3) ? 'a' + pick(26) : ' '), attr);
        } else {
            // Neighbours with the same look from different bytes.
            int row = pick(25), col = pick(78);
            PutCell(row, col, pick(2) ? ' ' : 0, attr);
            PutCell(row, col + 1, pick(2) ? ' ' : 0, attr);
        }
        if (pick(3) == 0) PutCell(24, 79, static_cast<uint8_t>(pick(256)), static_cast<uint8_t>(pick(256)));
        BiosSetCursorPos(pick(25), pick(80));
        BiosSetCursorShape(pick(3) == 0 ? 0x20 : pick(2) ? 6 : 0, 7);
        FlushScreen();
    }
    ConsoleWriteAt(25, 1, 0x07, "PHASE 1");
    // Cell by cell: a console write that ends in the last cell scrolls.
    for (int i = 0; i < 7; ++i) PutCell(24, 73 + i, static_cast<uint8_t>("LAST-ON"[i]), 0x1E);
    FlushScreen();
    int row, col, startLine, endLine;
    BiosGetCursor(row, col, startLine, endLine);
    BiosReadKey();
    ConsoleWriteAt(25, 1, 0x07, "PHASE 2");
    BiosSetCursorPos(row, col);
    backendOps.resume();
    while (BiosReadKey() != KeyChar('q')) {
    }
}

}  // namespace

int main(int argc, char** argv) {
    const char* mode = argc > 1 ? argv[1] : "keys";
    std::string error;
    if (TerminalInit(error) != 0) {
        std::printf("%s\n", error.c_str());
        return 1;
    }
    ConsoleSetAttr(0x07);
    ConsoleClear();
    ConsoleWriteAt(1, 1, 0x1E, "\xC9\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBB");
    ConsoleWriteAt(2, 1, 0x1E, "\xBA PROBE  \xBA");
    ConsoleWriteAt(3, 1, 0x1E, "\xC8\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBC");
    ConsoleWriteAt(5, 1, 0x4F, "BRIGHT on red \xB1\x10");
    ConsoleWriteAt(6, 1, 0x07, ("mode " + std::to_string(BiosVideoMode())).c_str());
    ConsoleWriteAt(25, 70, 0x70, "bottom-end");  // the last cell of the grid included

    TempFile temp;
    if (std::strcmp(mode, "wait") == 0 && argc > 3) {
        std::string drives = std::string("C=") + argv[3];
        if (DrivesInit(drives.c_str(), "/proc/self/exe", error) != 0 || temp.Create("C:\\") != 0)
            ConsoleWriteAt(7, 10, 0x07, "NO TEMPORARY FILE");
    }
    if (std::strcmp(mode, "wait") == 0 && argc > 2) {
        if (FILE* f = std::fopen(argv[2], "w")) {
            std::fprintf(f, "%d\n", static_cast<int>(getpid()));
            std::fclose(f);
        }
    }
    ConsoleWriteAt(7, 1, 0x07, "READY");
    if (std::strcmp(mode, "scatter") == 0) {
        Scatter();
    } else if (std::strcmp(mode, "keys") == 0) {
        std::string shown;
        for (;;) {
            uint16_t key = BiosReadKey();
            if (key == KeyChar('q')) break;
            char word[8];
            std::snprintf(word, sizeof word, "%04X ", key);
            shown += word;
            ConsoleWriteAt(8, 1, 0x07, shown.c_str());
            ConsoleWriteAt(12, 1, 0x07, BiosInsertState() ? "INS ON " : "INS OFF");
        }
    } else {
        BiosReadKey();
        if (std::strcmp(mode, "fatal") == 0) FatalExit("Out of memory\n");
    }
    backendOps.shutdown();
    std::printf("PROBE-END\n");
    return 0;
}
