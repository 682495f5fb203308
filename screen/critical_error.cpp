// The Retry-or-Abort box for critical disk errors, and the retry pattern.
//
// The platform calls the handler from inside the failing disk operation,
// before that operation returns its failure. The help window shown from the
// box reads the help file's copy in memory, so it never meets the failing
// device again.
#include "screen/critical_error.h"

#include "platform/term/kit.h"
#include "screen/colours.h"
#include "screen/screen.h"
#include "screen/video.h"
#include "screen/help_topics.h"

int criticalErrorChoice = 0;

namespace {

constexpr int kTop = 20, kLeft = 25, kBottom = 23, kRight = 55;
constexpr int kCells = (kBottom - kTop + 1) * (kRight - kLeft + 1);

}  // namespace

void CriticalErrorHandler(int drive, int hostErrno) {
    (void)drive;
    (void)hostErrno;
    // On the stack, so that a handler raised again from inside this one (a
    // disk call made while the box waits) keeps its own copy.
    uint8_t saved[kCells * 2];
    SaveRect(kTop, kLeft, kBottom, kRight, saved);
    DrawBox(kTop, kLeft, kBottom, kRight, 0, colours.errorBoxAttr);
    FillRect(kTop + 1, kLeft + 1, kBottom - 1, kRight - 1, ' ', colours.errorBoxAttr);
    // Under the R of Retry and the A of Abort.
    PutAttrAt(22, 34, 0x4E);
    PutAttrAt(22, 43, 0x4E);
    HideCursor();
    KitSetHelpCategory(kTopicCriticalError);
    PutText(21, 26, "     ERROR READING DRIVE     ");
    PutText(22, 26, "        Retry or Abort      ");
    int choice = 0;
    while (choice == 0) {
        int key = ReadKey();
        if (key == 'A' || key == 'a') choice = 2;
        if (key == 'R' || key == 'r') choice = 1;
    }
    ShowCursor();
    RestoreRect(kTop, kLeft, kBottom, kRight, saved);
    criticalErrorChoice = choice;
}

