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
// Ends with the terminal restored and "PROBE-END" on the standard output.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/term/backend.h"
#include "platform/term/console.h"
#include "platform/disk/dos_file.h"
#include "platform/disk/drives.h"
#include "platform/term/keyboard.h"
#include "platform/term/platform.h"
#include "platform/term/video.h"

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
    if (std::strcmp(mode, "keys") == 0) {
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
