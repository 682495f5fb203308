// The contents view: the members of the ZIP in use, 17 to a page, with their
// file information or their comments read from the archive file.
#include "catalogue/contents_view.h"

#include <cstdint>
#include <cstdio>

#include "catalogue/archive.h"
#include "lists/tag_list.h"
#include "platform/disk/dos_file.h"
#include "platform/term/kit.h"
#include "screen/colours.h"
#include "screen/screen.h"
#include "screen/video.h"
#include "screen/help_topics.h"

namespace {

constexpr int kFirstRow = 5;
constexpr int kLastRow = 21;
constexpr int kPageSize = kLastRow - kFirstRow + 1;
constexpr int kCommentShown = 60;

constexpr const char* kInfoHeader =
    "FILENAME          DATE           TIME          SIZE      LENGTH     COMP";
constexpr const char* kCommentHeader =
    "FILENAME                               COMMENTS                          ";
constexpr const char* kInfoLegend = "F1-Help     F9-Comments     ESC-Exit";
constexpr const char* kCommentLegend = "F1-Help     F9-FileInfo     ESC-Exit";

// 100 - length * 100 / size, truncated toward zero; 0 for an empty member.
// On the 64-bit sizes (a ZIP64 member passes 4 GiB), with a product that
// cannot overflow; held to six cells (columns 74-79) for a member that grew
// beyond all reason.
int64_t CompressionRatio(uint64_t length, uint64_t size) {
    if (size == 0) return 0;
    unsigned __int128 share = static_cast<unsigned __int128>(length) * 100 / size;
    // A member that grew a hundredfold would run past the frame.
    if (share > 10099) return -9999;
    return 100 - static_cast<int64_t>(share);
}

void DrawInfoRow(int row, const MemberEntry& member) {
    char text[32];
    int month = (member.date >> 5) & 0x0F;
    int day = member.date & 0x1F;
    int year = (1980 + (member.date >> 9)) % 100;
    std::snprintf(text, sizeof text, "%02d/%02d/%02d", month, day, year);
    PutText(row, 21, text);

    int hour = member.time >> 11;
    int minute = (member.time >> 5) & 0x3F;
    // Hours up to 12 keep their number and "am"; only 13 to 23 become "pm".
    const char* half = "am";
    if (hour > 12) {
        hour -= 12;
        half = "pm";
    }
    std::snprintf(text, sizeof text, "%2d:%02d%2s", hour, minute, half);
    PutText(row, 36, text);

    std::snprintf(text, sizeof text, "%8ld", static_cast<long>(member.size));
    PutText(row, 48, text);
    std::snprintf(text, sizeof text, "%8ld", static_cast<long>(member.length));
    PutText(row, 60, text);
    std::snprintf(text, sizeof text, "%2lld%%",
                  static_cast<long long>(CompressionRatio(member.length, member.size)));
    PutText(row, 74, text);
}

// The member's comment up to its first line end, at most 60 characters.
void ReadMemberComment(FILE* file, const MemberEntry& member, char* out) {
    out[0] = '\0';
    if (member.commentLength == 0 || file == nullptr) return;
    if (std::fseek(file, static_cast<long>(member.commentOffset), SEEK_SET) != 0) return;
    int wanted = member.commentLength < kCommentShown ? member.commentLength : kCommentShown;
    int count = 0;
    while (count < wanted) {
        int ch = std::fgetc(file);
        if (ch == EOF || ch == '\r' || ch == '\n' || ch == '\0') break;
        out[count++] = static_cast<char>(ch);
    }
    out[count] = '\0';
}

void DrawCommentRow(int row, FILE* file, const MemberEntry& member) {
    char comment[kCommentShown + 1];
    ReadMemberComment(file, member, comment);
    char text[kCommentShown + 1];
    std::snprintf(text, sizeof text, "%-60s", comment);
    PutText(row, 20, text);
}

// Draws the page from `first`; returns the index just past it.
int DrawPage(FILE* file, int first, bool comments) {
    int index = first;
    for (int row = kFirstRow; row <= kLastRow; ++row, ++index) {
        // The whole inner row is blanked first, so that a shorter field
        // (a ratio of fewer digits, a shorter comment) leaves nothing behind.
        FillRect(row, 2, row, 79, ' ', colours.panelAttr);
        if (index >= archive.memberCount || index >= kMaxMembers) continue;
        const MemberEntry& member = memberTable[static_cast<size_t>(index)];
        char name[16];
        std::snprintf(name, sizeof name, "%-12.12s", member.name);
        PutText(row, 4, name);
        if (comments)
            DrawCommentRow(row, file, member);
        else
            DrawInfoRow(row, member);
    }
    return index;
}

}  // namespace

void DrawViewFrame() {
    DrawCommandFrame("V I E W", colours.panelAttr);
    PutCharAt(4, 1, 0xC7);
    PutCharAt(4, 80, 0xB6);
    ShowCountsLine(0, 0, kModeView);
}

void ViewZipContents() {
    if (RequireZip(1)) return;
    DosFilePtr file(DosOpen(archive.zipPath, "rb"));
    if (!file) {
        MessageBox("ERROR READING ZIP");
        return;
    }
    KitSetHelpCategory(kTopicContents);
    DrawViewFrame();
    FillRect(4, 2, 4, 79, 0xC4, colours.frameAttr);
    PutText(3, 5, kInfoHeader);
    DrawLegend(kInfoLegend);

    bool comments = false;
    int first = 0;
    for (;;) {
        first = DrawPage(file.get(), first, comments);
        bool redraw = false;
        while (!redraw) {
            switch (ReadKey()) {
            case kcEsc:
                return;
            case kcF9:
                comments = !comments;
                FillRect(kFirstRow, 16, kLastRow, 79, ' ', colours.panelAttr);
                PutText(3, 5, comments ? kCommentHeader : kInfoHeader);
                DrawLegend(comments ? kCommentLegend : kInfoLegend);
                first = first - kPageSize < 0 ? 0 : first - kPageSize;
                redraw = true;
                break;
            case kcPgUp:
                first = first - 2 * kPageSize < 0 ? 0 : first - 2 * kPageSize;
                redraw = true;
                break;
            case kcPgDn:
                redraw = first < archive.memberCount;
                break;
            default:
                break;
            }
        }
    }
}
