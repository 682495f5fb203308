// The comment screen: the members' comments or the archive comment, copied
// into a work file of fixed-width records, shown a page at a time and edited
// line by line; F10 hands the changed text to pkzip.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/archive.h"
#include "comments/comments.h"
#include "comments/work_file.h"
#include "lists/tag_list.h"
#include "platform/term/command.h"
#include "platform/term/console.h"
#include "platform/disk/dos_file.h"
#include "platform/term/kit.h"
#include "platform/disk/work_folder.h"
#include "screen/keycode.h"
#include "screen/line_editor.h"
#include "screen/screen.h"
#include "screen/video.h"
#include "screen/colours.h"
#include "screen/help_topics.h"

namespace {

// An archive comment of up to 94 lines opens for editing as 95 (five pages).
constexpr int kMinEditLines = 95;
// Enough to find the first line end of a member comment shown in 59 cells.
constexpr size_t kMemberCommentRead = kMemberLineWidth + 2;
// Beside a member's field, in the frame's free column: the comment goes on
// past what the field shows.
constexpr int kGoesOnCol = 78;
constexpr uint8_t kGoesOnMark = 0x10;
// EditLine's result, beside the line editor's, when the line could not be
// written: no move, no save.
constexpr int kStayOnLine = 1;

struct Geometry {
    int width;      // W: record width and field width
    int pageLines;  // P
    int firstRow;   // screen row of a page's first line
    int textCol;    // column of the line's text
};
constexpr Geometry kMemberGeometry{kMemberLineWidth, 17, 5, 19};
constexpr Geometry kArchiveGeometry{kArchiveLineWidth, 19, 3, 1};
constexpr int kLastRow = 21;
constexpr int kMaxPageLines = 19;

using PageLines = char[kMaxPageLines][kArchiveLineWidth + 1];

// The mark beside a member's field when its comment holds more than the
// field shows, unless the field was cleared: what is typed into a cleared
// field is the whole comment, and a blank one stores none.
void DrawGoesOn(int row, bool goesOn, bool cleared) {
    FillRect(row, kGoesOnCol, row, kGoesOnCol, goesOn && !cleared ? kGoesOnMark : ' ', colours.panelAttr);
}

// Draws the rows of page `pageNo` from the loaded lines; rows past the last
// line are blank.
void DrawPage(int type, const Geometry& g, const PageLines& page, int pageNo, int count,
              const std::vector<uint8_t>& goesOn, const std::vector<uint8_t>& cleared) {
    for (int r = g.firstRow; r <= kLastRow; ++r) {
        int index = pageNo * g.pageLines + (r - g.firstRow);
        if (index >= count) {
            FillRect(r, type == kMemberComments ? 2 : 1, r, type == kMemberComments ? 77 : 80, ' ', colours.panelAttr);
            if (type == kMemberComments) DrawGoesOn(r, false, false);
            continue;
        }
        if (type == kMemberComments) {
            FillRect(r, 19, r, 77, ' ', colours.hotLetterAttr);
            FillRect(r, 4, r, 18, ' ', colours.panelAttr);
            PutText(r, 4, memberTable[static_cast<size_t>(index)].name);
            size_t at = static_cast<size_t>(index);
            DrawGoesOn(r, goesOn[at] != 0, cleared[at] != 0);
        } else {
            FillRect(r, 1, r, 80, ' ', colours.panelAttr);
        }
        PutText(r, g.textCol, page[r - g.firstRow]);
    }
}

// One member in central-directory order: its position there (from 1) and
// its index in the name-sorted table, which is also its record number.
struct MemberOrder {
    int position;
    int index;
};

void DrawFrame(int type) {
    FillRect(2, 1, 24, 80, ' ', colours.panelAttr);
    FillRect(1, 1, 1, 80, ' ', colours.titleLineAttr);
    FillRect(25, 1, 25, 80, ' ', colours.titleLineAttr);
    if (type == kMemberComments) {
        KitSetHelpCategory(kTopicFileComment);
        DrawCommandFrame("F I L E   C O M M E N T", colours.frameAttr);
        FillRect(4, 2, 4, 79, 0xC4, colours.frameAttr);
        PutCharAt(4, 1, 0xC7);
        PutCharAt(4, 80, 0xB6);
        SetAttrRect(3, 2, 3, 79, colours.panelAttr);
        PutText(3, 5, "FILENAME                               COMMENTS");
        ShowCountsLine(0, 0, kModeView);
    } else {
        bool edit = type == kArchiveCommentEdit;
        KitSetHelpCategory(edit ? kTopicZipCommentEdit : kTopicZipCommentView);
        PutTextCentred(1, 40, edit ? "Z I P   C O M M E N T S" : "V I E W");
        for (int row : {2, 22, 24}) FillRect(row, 1, row, 80, 0xC4, colours.frameAttr);
        char status[80];
        std::snprintf(status, sizeof status, edit ? "ZIP: %-12s              Line: %3d"
                                                  : "ZIP: %-12s              Page: %3d",
                      archive.zipName, 1);
        ConsoleWriteAt(23, 20, colours.panelAttr, status);
    }
    DrawLegend(type == kArchiveCommentView ? "F1-Help     ESC-Exit" : "F1-Help     F10-Add     ESC-Exit", 0x70);
}

// Reads the first `limit` bytes of a member's comment (all of it when it is
// shorter); 1, or 0 when they cannot all be read.
int ReadMemberComment(FILE* zip, const MemberEntry& member, size_t limit, std::string& comment) {
    size_t want = std::min<size_t>(member.commentLength, limit);
    comment.assign(want, '\0');
    if (want == 0) return 1;
    if (std::fseek(zip, static_cast<long>(member.commentOffset), SEEK_SET) != 0) {
        comment.clear();
        return 0;
    }
    comment.resize(std::fread(comment.data(), 1, want, zip));
    return comment.size() == want ? 1 : 0;
}

// Copies the comments of the type from the open archive into the work file;
// for members, `goesOn` tells which comments hold more than they show.
int FillWorkFile(int type, FILE* zip, WorkFile& work, std::vector<uint8_t>& goesOn) {
    if (type == kMemberComments) {
        for (int i = 0; i < archive.memberCount; ++i) {
            const MemberEntry& member = memberTable[static_cast<size_t>(i)];
            std::string comment;
            ReadMemberComment(zip, member, kMemberCommentRead, comment);
            goesOn.push_back(member.commentLength > MemberCommentShown(comment) ? 1 : 0);
            if (!work.Append(MemberCommentRecord(comment))) return 0;
        }
        return work.Finish();
    }
    std::string bytes;
    if (archive.zipCommentLength > 0 && std::fseek(zip, static_cast<long>(archive.zipCommentOffset), SEEK_SET) == 0) {
        bytes.resize(archive.zipCommentLength);
        bytes.resize(std::fread(bytes.data(), 1, bytes.size(), zip));
    }
    std::vector<std::string> lines = SplitArchiveComment(bytes);
    for (const std::string& line : lines)
        if (!work.Append(line)) return 0;
    if (type == kArchiveCommentEdit) {
        int total = std::max(static_cast<int>(lines.size()), kMinEditLines - 1) + 1;
        while (work.records < total)
            if (!work.Append("")) return 0;
    }
    return work.Finish();
}

// The archive comment's lines, up to its last one that is not blank, each
// without its trailing spaces; false when a line cannot be written.
bool WriteArchiveCommentLines(WorkFile& work, FILE* lines) {
    char record[kArchiveLineWidth + 1];
    int sendLines = 0;
    for (int i = work.records - 1; i >= 0 && sendLines == 0; --i)
        if (work.Read(i, record) && !BlankCommentLine(record)) sendLines = i + 1;
    bool written = true;
    for (int i = 0; i < sendLines; ++i) {
        work.Read(i, record);
        std::string_view line(record);
        while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
        written &= std::fprintf(lines, "%.*s\n", static_cast<int>(line.size()), line.data()) >= 0;
    }
    return written;
}

// The changed member comments in central-directory order, each whole (the
// field's text and the part it did not show, read again from the archive;
// a field that was cleared is the whole comment), and their names beside
// them in `names`: 1, 0 when a line cannot be written, -1 when the archive
// cannot be read again.
int WriteMemberCommentLines(WorkFile& work, const std::vector<uint8_t>& marks, const std::vector<uint8_t>& cleared,
                            const std::vector<MemberOrder>& order, FILE* lines, FILE* names) {
    char record[kArchiveLineWidth + 1];
    bool written = true;
    DosFilePtr zip(DosOpen(archive.zipPath, "rb"));
    for (const MemberOrder& member : order) {
        if (!marks[static_cast<size_t>(member.index)]) continue;
        const MemberEntry& entry = memberTable[static_cast<size_t>(member.index)];
        std::string old;
        if (!zip || !ReadMemberComment(zip.get(), entry, entry.commentLength, old)) return -1;
        work.Read(member.index, record);
        if (cleared[static_cast<size_t>(member.index)]) old.clear();
        std::string line = WholeCommentLine(EditedMemberComment(record, old));
        written &= std::fprintf(lines, "%s\n", line.c_str()) >= 0;
        written &= std::fprintf(names, "%s\n", entry.name) >= 0;
    }
    return written ? 1 : 0;
}

// Runs pkzip over the written files on a cleared screen, removes them and
// the work file, and reports how it went.
void RunCommentUpdate(int type, TempFile& lineTemp, TempFile& nameTemp, WorkFile& work) {
    // By argument vector, like the other archiver runs: each path is one
    // word whatever it holds.
    CommandWords command;
    if (type == kArchiveCommentEdit)
        command.words = {"pkzip", archive.zipPath, "-z"};
    else
        command.words = {"pkzip", archive.zipPath, "-k", std::string("@") + nameTemp.path};
    command.hasInput = true;
    command.inputPath = lineTemp.path;
    // zipPath is worked out afresh on every call, and the file may have
    // been rewritten since: pkzip runs only on the file as it was read, and
    // is told what that was.
    if (!ZipReadyForRun(command)) return;
    ConsoleSetAttr(0x07);
    ConsoleClear();
    int code = RunCommand(command);
    lineTemp.Remove();
    nameTemp.Remove();
    work.Discard();

    // A run that changed the archive and still exited non-zero failed: the
    // archive is read again all the same, so that the screens show it.
    bool changed = ZipTimeStampChanged() != 0;
    if (changed) ReadZipDirectory();
    if (code == 0 && changed) {
        KitSetHelpCategory(kTopicUpdateDone);
        ShowCursor();
        PressEnterToContinue();
        HideCursor();
    } else {
        KitSetHelpCategory(kTopicUpdateError);
        ConsolePuts("\nERROR UPDATING COMMENTS!");
        PressEnterToContinue();
    }
}

// Writes the changed text into the comment-lines file (and, for member
// comments, the name-list file), runs pkzip on a cleared screen and reports.
// Every temporary file but the work file is gone when it returns. False when
// those files could not be written (a full disk, say): after the message
// the screen stays with the edit, so that F10 can be pressed again; true
// when the screen is done.
bool SaveComments(int type, WorkFile& work, const std::vector<uint8_t>& marks, const std::vector<uint8_t>& cleared,
                  std::vector<MemberOrder>& order) {
    if (std::find(marks.begin(), marks.end(), 1) == marks.end()) return true;
    if (type != kArchiveCommentEdit)
        std::sort(order.begin(), order.end(),
                  [](const MemberOrder& a, const MemberOrder& b) { return a.position < b.position; });

    TempFile lineTemp, nameTemp;
    DosFilePtr lines, names;
    if (lineTemp.Create(WorkFolder()) == 0) lines.reset(DosOpen(lineTemp.path, "w"));
    if (lines && nameTemp.Create(WorkFolder()) == 0) names.reset(DosOpen(nameTemp.path, "w"));
    if (!lines || !names) {
        MessageBox("ERROR OPENING WORK FILE");
        return false;   // the owners close and remove what was made
    }
    int written = type == kArchiveCommentEdit
                      ? (WriteArchiveCommentLines(work, lines.get()) ? 1 : 0)
                      : WriteMemberCommentLines(work, marks, cleared, order, lines.get(), names.get());
    if (written < 0) {
        MessageBox("ERROR OPENING ZIP FILE");
        return true;
    }
    bool closed = std::fclose(lines.release()) == 0;
    closed &= std::fclose(names.release()) == 0;
    if (written == 0 || !closed) {
        MessageBox("ERROR OPENING WORK FILE");
        return false;
    }
    RunCommentUpdate(type, lineTemp, nameTemp, work);
    return true;
}

// The checks before the screen opens and the comments copied into the work
// file; false (with its message, and the work file gone) when they cannot
// be had.
bool ReadComments(int type, const Geometry& g, WorkFile& work, std::vector<uint8_t>& goesOn) {
    if (!SaveZipTimeStamp()) return false;
    // The comments shown must be those of the file as it was read (their
    // places are the reading's), not of a file rewritten since or of
    // another file the same DOS alias has come to name.
    if (!ZipStillAsRead()) return false;
    if (!work.Create(g.width)) {
        work.Discard();
        MessageBox("ERROR OPENING WORK FILE");
        return false;
    }
    DosFilePtr zip(DosOpen(archive.zipPath, "rb"));
    if (!zip) {
        work.Discard();
        MessageBox("ERROR OPENING ZIP FILE");
        return false;
    }
    if (!FillWorkFile(type, zip.get(), work, goesOn)) {
        work.Discard();
        MessageBox("ERROR OPENING WORK FILE");
        return false;
    }
    return true;
}

// The members in central-directory order (none for the archive comment).
std::vector<MemberOrder> CentralOrder(int type) {
    std::vector<MemberOrder> order;
    if (type == kMemberComments)
        for (int i = 0; i < archive.memberCount; ++i)
            order.push_back({archive.memberCount - memberTable[static_cast<size_t>(i)].scanIndex, i});
    return order;
}

// The page shown and the row on it; `load` when the page is to be read and
// drawn again.
struct CommentPlace {
    int pageNo = 0;
    int row = 0;
    bool load = true;
};

// Reads the page's lines from the work file and draws it; the row stays on
// a line the page holds.
void LoadPage(int type, const Geometry& g, WorkFile& work, int count, PageLines& page, CommentPlace& at,
              const std::vector<uint8_t>& goesOn, const std::vector<uint8_t>& cleared) {
    int loaded = 0;
    while (loaded < g.pageLines && at.pageNo * g.pageLines + loaded < count) {
        work.Read(at.pageNo * g.pageLines + loaded, page[loaded]);
        ++loaded;
    }
    if (loaded > 0 && at.row > loaded - 1) at.row = loaded - 1;
    DrawPage(type, g, page, at.pageNo, count, goesOn, cleared);
    at.load = false;
}

// The archive comment's status number: the line when editing, the page when
// viewing.
void ShowPlaceNumber(int type, int line, int pageNo) {
    HideCursor();
    char number[16];
    std::snprintf(number, sizeof number, "%3d", type == kArchiveCommentEdit ? line + 1 : pageNo + 1);
    ConsoleWriteAt(23, 57, colours.panelAttr, number);
}

// The view's key, read through the line editor on a one-cell field.
int ReadViewKey() {
    editMode = 5;
    char key[2] = " ";
    return LineEditor(1, 1, key, 1, 1);
}

// Edits the row's line; a changed line goes into the work file and is
// marked, and so is a line the editor cleared (Ctrl-Y, or every character
// deleted): from then on it is the whole comment, and a member's mark
// beside the field goes.
// A line the work file would not take (a full disk) stays `unwritten`: the
// message shows, the edit stays on the screen and the cursor on the line,
// and the next key that leaves the line (F10 among them) writes it again.
int EditLine(int type, const Geometry& g, PageLines& page, int row, int line, WorkFile& work,
             std::vector<uint8_t>& marks, std::vector<uint8_t>& cleared, const std::vector<uint8_t>& goesOn,
             int& unwritten) {
    editMode = type == kMemberComments ? 3 : 4;
    char before[kArchiveLineWidth + 1];
    std::memcpy(before, page[row], sizeof before);
    int result = LineEditor(g.firstRow + row, g.textCol, page[row], g.width, g.width);
    if (result == kEditEsc) return result;
    const size_t at = static_cast<size_t>(line);
    if (lineEditCleared) cleared[at] = 1;
    if (unwritten == line || lineEditCleared || std::memcmp(before, page[row], static_cast<size_t>(g.width)) != 0) {
        marks[at] = 1;
        if (type == kMemberComments) DrawGoesOn(g.firstRow + row, goesOn[at] != 0, cleared[at] != 0);
        if (!work.Write(line, page[row])) {
            unwritten = line;
            MessageBox("ERROR OPENING WORK FILE");
            return kStayOnLine;
        }
        unwritten = -1;
    }
    return result;
}

// The move a line-editor result asks for, from `line` of `count`: Enter,
// Down and Up only while editing, by row and across pages; PgUp and PgDn by
// page.
void Move(int result, bool editing, int line, int count, const Geometry& g, CommentPlace& at) {
    switch (result) {
    case kEditEnter:
    case kEditDown:
        if (!editing || line + 1 >= count) break;
        if (at.row == g.pageLines - 1) {
            ++at.pageNo;
            at.row = 0;
            at.load = true;
        } else {
            ++at.row;
        }
        break;
    case kEditUp:
        if (!editing || line == 0) break;
        if (at.row == 0) {
            --at.pageNo;
            at.row = g.pageLines - 1;
            at.load = true;
        } else {
            --at.row;
        }
        break;
    case kEditPgUp:
        if (at.pageNo > 0) {
            --at.pageNo;
            at.load = true;
        }
        break;
    case kEditPgDn:
        if ((at.pageNo + 1) * g.pageLines < count) {
            ++at.pageNo;
            at.load = true;
        }
        break;
    default:
        break;
    }
}

}  // namespace

void CommentScreen(int type) {
    if (RequireZip(1)) return;
    const Geometry& g = type == kMemberComments ? kMemberGeometry : kArchiveGeometry;
    DrawFrame(type);
    WorkFile work;
    std::vector<uint8_t> goesOn;
    if (!ReadComments(type, g, work, goesOn)) return;
    const int count = work.records;
    std::vector<uint8_t> marks(static_cast<size_t>(count), 0);
    std::vector<uint8_t> cleared(static_cast<size_t>(count), 0);
    std::vector<MemberOrder> order = CentralOrder(type);
    const bool editing = type != kArchiveCommentView;

    PageLines page = {};
    CommentPlace at;
    int unwritten = -1;
    for (;;) {
        if (at.load) LoadPage(type, g, work, count, page, at, goesOn, cleared);
        const int line = at.pageNo * g.pageLines + at.row;
        if (type != kMemberComments) ShowPlaceNumber(type, line, at.pageNo);
        int result =
            editing ? EditLine(type, g, page, at.row, line, work, marks, cleared, goesOn, unwritten) : ReadViewKey();
        if (result == kEditEsc) return;
        if (result == kEditF10 && editing) {
            if (SaveComments(type, work, marks, cleared, order)) return;
            continue;
        }
        Move(result, editing, line, count, g, at);
    }
}
