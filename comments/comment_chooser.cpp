// The Comment command's chooser: "Zip" (the archive comment) or "File" (the
// members' comments), in a small box under the Zip menu.
#include <cstdint>

#include "comments/comments.h"
#include "platform/term/kit.h"
#include "screen/keycode.h"
#include "screen/screen.h"
#include "screen/video.h"
#include "screen/colours.h"
#include "screen/help_topics.h"

namespace {

constexpr uint8_t kBoxAttr = 0x70;
constexpr int kZipRow = 6;
constexpr int kFileRow = 7;

// The items, drawn as the menus draw theirs: first letter in hotLetterAttr.
void DrawItems() {
    DrawItemLabel(kZipRow, 13, 0, colours.hotLetterAttr, "Zip");
    DrawItemLabel(kFileRow, 13, 0, colours.hotLetterAttr, "File");
}

void PutBar(int row) {
    SetAttrRect(kZipRow, 12, kFileRow, 17, kBoxAttr);
    DrawItems();
    SetAttrRect(row, 12, row, 17, colours.selectBarAttr);
}

}  // namespace

void CommentChooser() {
    FramedBox(5, 11, 8, 18, kBoxAttr, 1, kBoxAttr);
    DrawItems();
    SetAttrRect(kZipRow, 12, kZipRow, 17, colours.selectBarAttr);
    KitSetHelpCategory(kTopicCommentChooser);
    int bar = kZipRow;
    for (;;) {
        switch (ReadKey()) {
        case 'Z':
        case 'z':
            CommentScreen(kArchiveCommentEdit);
            return;
        case 'F':
        case 'f':
            CommentScreen(kMemberComments);
            return;
        case kcEnter:
            CommentScreen(bar == kZipRow ? kArchiveCommentEdit : kMemberComments);
            return;
        case kcUp:
            bar = kZipRow;
            PutBar(bar);
            break;
        case kcDown:
            bar = kFileRow;
            PutBar(bar);
            break;
        case kcEsc:
            return;
        default:
            break;
        }
    }
}
