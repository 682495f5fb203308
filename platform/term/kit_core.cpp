// The text-window kit's core: video state, help definition and category,
// and the key read with its help hot key.
#include <cstdio>

#include "platform/term/backend.h"
#include "platform/term/keyboard.h"
#include "platform/term/kit.h"
#include "platform/term/video.h"

KitVideo kitVideo{};
KitHelpDef kitHelp{};
int pickError = 0;

namespace {

int helpCategory = 0;
// Set while the help routine runs: the hot key is then an ordinary key for
// the help window's own key reads, so help never opens inside help.
bool inHelp = false;

void NoHelp(int) {}

}  // namespace

void ResetKitState() {
    kitVideo = KitVideo{};
    kitHelp = KitHelpDef{};
    pickError = kPickOk;
    helpCategory = 0;
    inHelp = false;
    kitHelpRoutine = NoHelp;
}

void (*kitHelpRoutine)(int category) = NoHelp;

void KitInitVideo() {
    kitVideo.mode = BiosVideoMode();
    // The grid has 25 rows on every backend: no other size can be reported.
    kitVideo.rows = kScreenRows;
    kitVideo.cols = kScreenCols;
    kitVideo.segment = kitVideo.mode == 7 ? 0xB000 : 0xB800;
    kitVideo.mapMono = kitVideo.mode == 7;
}

void KitDefineHelp(const char* file, uint16_t key, uint8_t winAttr, uint8_t textAttr,
                   uint8_t xrefAttr, uint8_t barAttr, void (*openRoutine)()) {
    std::snprintf(kitHelp.file, sizeof kitHelp.file, "%s", file != nullptr ? file : "");
    kitHelp.key = key;
    kitHelp.winAttr = winAttr;
    kitHelp.textAttr = textAttr;
    kitHelp.xrefAttr = xrefAttr;
    kitHelp.barAttr = barAttr;
    kitHelp.openRoutine = openRoutine;
}

void KitHelpWindow(int top, int left, int bottom, int right, int border, int titleFlag) {
    kitHelp.top = top;
    kitHelp.left = left;
    kitHelp.bottom = bottom;
    kitHelp.right = right;
    kitHelp.border = border;
    kitHelp.titleFlag = titleFlag;
}

void KitSetHelpCategory(int category) { helpCategory = category; }
int KitHelpCategory() { return helpCategory; }

uint16_t KitGetKey() {
    for (;;) {
        uint16_t word = BiosReadKey();
        if (kitHelp.key == 0 || word != kitHelp.key || inHelp) return word;
        int row, col, startLine, endLine;
        BiosGetCursor(row, col, startLine, endLine);
        inHelp = true;
        if (kitHelpRoutine != nullptr) kitHelpRoutine(helpCategory);
        inHelp = false;
        BiosSetCursorPos(row, col);
        BiosSetCursorShape(startLine, endLine);
    }
}
