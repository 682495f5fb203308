// The comment screens run headless over archives made at test time, with the
// real pkzip beside the shell; what they saved is read back with Info-ZIP.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "catalogue/archive.h"
#include "comments/comments.h"
#include "harness/harness.h"
#include "lists/list_support.h"
#include "platform/term/kit.h"
#include "shell/menu.h"
#include "tools/archiver_support.h"

namespace {

using archiver_support::Entries;
using archiver_support::FixtureMember;
using archiver_support::MakeArchive;
using archiver_support::RunTool;
using archiver_support::ToolEnv;
using listtest::messageLog;

constexpr uint16_t kF10 = KeyF(10);

// Gives a libzip archive (written without a comment) the comment `bytes`,
// byte for byte, in its end record.
void SetArchiveComment(const std::string& path, const std::string& bytes) {
    std::string zip = ReadHostFile(path);
    ASSERT_GE(zip.size(), 22u);
    ASSERT_EQ(zip.compare(zip.size() - 22, 4, "PK\x05\x06"), 0);
    zip[zip.size() - 2] = static_cast<char>(bytes.size() & 0xFF);
    zip[zip.size() - 1] = static_cast<char>(bytes.size() >> 8);
    archiver_support::WriteHost(path, zip + bytes);
}

// C:\T.ZIP in a fresh folder, members in this central-directory order.
struct CommentArchive {
    TempDir dir;
    std::string path = dir.Path("T.ZIP");
    explicit CommentArchive(const std::vector<FixtureMember>& members, const std::string& comment = "") {
        MakeArchive(path, members);
        if (!comment.empty()) SetArchiveComment(path, comment);
    }
    // Entries of the folder other than the archive: temporary files left.
    std::set<std::string> Others() const {
        std::set<std::string> names = Entries(dir.path);
        names.erase("T.ZIP");
        return names;
    }
};

std::vector<FixtureMember> OneMember() { return {{"A.TXT", "alpha\n", ""}}; }

// Reads T.ZIP as the ZIP in use, runs `prepare` and then the screen.
HarnessResult RunScreen(const CommentArchive& zip, int type, const std::vector<ScriptKey>& keys,
                        const std::function<void()>& prepare = {}, const std::string& startDir = "") {
    HarnessSetup setup;
    setup.drives = {{'C', zip.dir.path}};
    setup.startDir = startDir;
    setup.keys = keys;
    return RunHeadless(setup, [&] {
        listtest::WatchMessages();
        std::snprintf(archive.zipPath, sizeof archive.zipPath, "C:\\T.ZIP");
        std::snprintf(archive.zipName, sizeof archive.zipName, "T.ZIP");
        ReadZipDirectory();
        // Limits a case sets for the screen are lifted again for the harness.
        struct rlimit files {}, sizes {};
        getrlimit(RLIMIT_NOFILE, &files);
        getrlimit(RLIMIT_FSIZE, &sizes);
        if (prepare) prepare();
        CommentScreen(type);
        setrlimit(RLIMIT_NOFILE, &files);
        setrlimit(RLIMIT_FSIZE, &sizes);
        Report("returned; messages %s", messageLog.c_str());
        Report("help %d; comment length %u", KitHelpCategory(), static_cast<unsigned>(archive.zipCommentLength));
    });
}

std::string UnzipComment(const std::string& path) { return RunTool({"unzip", "-qz", path}, ToolEnv{}).out; }

// Member comments as zipinfo -v shows them, by member name.
std::map<std::string, std::string> ZipinfoComments(const std::string& path) {
    std::vector<std::string> lines = archiver_support::SplitLines(RunTool({"zipinfo", "-v", path}, ToolEnv{}).out);
    std::map<std::string, std::string> comments;
    std::string name;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].rfind("Central directory entry #", 0) == 0 && i + 3 < lines.size()) {
            name = lines[i + 3];
            name.erase(0, name.find_first_not_of(' '));
            comments[name] = "";
        } else if (lines[i].find("file comment begins") != std::string::npos) {
            std::string text;
            for (++i; i < lines.size() && lines[i].find("file comment ends") == std::string::npos; ++i)
                text += (text.empty() ? "" : "\n") + lines[i];
            comments[name] = text;
        }
    }
    return comments;
}

std::string Trimmed(const std::string& text) {
    size_t begin = text.find_first_not_of(' '), end = text.find_last_not_of(' ');
    return begin == std::string::npos ? "" : text.substr(begin, end - begin + 1);
}

std::string Blank(int n) { return std::string(static_cast<size_t>(n), ' '); }

// Lines "L001" ... joined with CR LF, as pkzip writes them.
std::string NumberedLines(int count) {
    std::string text;
    for (int i = 1; i <= count; ++i) {
        char line[16];
        std::snprintf(line, sizeof line, "L%03d", i);
        text += (i > 1 ? "\r\n" : "") + std::string(line);
    }
    return text;
}

std::vector<ScriptKey> Repeat(uint16_t key, int times) { return std::vector<ScriptKey>(static_cast<size_t>(times), K(key)); }

TEST(CommentLines, SplitsAtLineEndsAndEightyCharacters) {
    std::string eighty(80, 'x');
    struct Case {
        std::string bytes;
        std::vector<std::string> lines;
    } cases[] = {
        {"", {}},
        {"one", {"one"}},
        {"one\r\ntwo\r\n", {"one", "two"}},
        {"one\n\ntwo", {"one", "", "two"}},
        {"\n", {""}},
        {eighty + "abcde", {eighty, "abcde"}},
        // A line end right after 80 characters ends the line and adds none.
        {eighty + "\r\nnext", {eighty, "next"}},
        {eighty + "\n", {eighty}},
        {eighty + eighty, {eighty, eighty}},
        // A CR that does not end a line is text; a NUL shows as a space.
        {"a\rb", {"a\rb"}},
        {std::string("a\0b", 3), {"a b"}},
    };
    for (const Case& c : cases) EXPECT_EQ(SplitArchiveComment(c.bytes), c.lines) << c.bytes;
}

TEST(CommentLines, MemberRecordIsTheFirstLineRightAligned) {
    EXPECT_EQ(MemberCommentRecord(""), Blank(59));
    EXPECT_EQ(MemberCommentRecord("ABCDEF"), Blank(53) + "ABCDEF");
    EXPECT_EQ(MemberCommentRecord("first\r\nsecond"), Blank(54) + "first");
    EXPECT_EQ(MemberCommentRecord(std::string(70, 'y')), std::string(59, 'y'));
    EXPECT_TRUE(BlankCommentLine("  \xFF  "));
    EXPECT_FALSE(BlankCommentLine("  .  "));
}

// An empty comment opens as 95 blank lines, five pages; the line number
// follows the cursor and stops at both ends; F10 without a change runs
// nothing and leaves nothing behind.
TEST(ArchiveComment, EmptyCommentOpensAsFivePagesAndF10WithoutChangeRunsNothing) {
    CommentArchive zip(OneMember());
    std::string before = ReadHostFile(zip.path);
    std::vector<ScriptKey> keys = {Snap(kKeyUp), K(kKeyUp)};
    keys = keys + Repeat(kKeyPgDn, 6) + std::vector<ScriptKey>{Snap(kKeyDown)} + Repeat(kKeyDown, 20) +
           std::vector<ScriptKey>{Snap(kF10)};
    HarnessResult r = RunScreen(zip, kArchiveCommentEdit, keys);
    ASSERT_EQ(r.how, HarnessResult::Returned) << r.screen.Dump();
    ASSERT_EQ(r.snapshots.size(), 3u);
    const ScreenShot& first = r.snapshots[0];
    EXPECT_EQ(Trimmed(first.Row(1)), "Z I P   C O M M E N T S");
    EXPECT_EQ(first.Row(2), std::string(80, '\xC4'));
    EXPECT_EQ(first.Row(22), std::string(80, '\xC4'));
    EXPECT_EQ(first.Row(24), std::string(80, '\xC4'));
    EXPECT_EQ(first.Text(23, 20, 40), "ZIP: T.ZIP                     Line:   1");
    EXPECT_EQ(Trimmed(first.Row(25)), "F1-Help     F10-Add     ESC-Exit");
    EXPECT_EQ(first.Attr(25, 1), 0x70);
    for (int row = 3; row <= 21; ++row) EXPECT_EQ(first.Row(row), Blank(80)) << row;
    EXPECT_EQ(first.Attr(3, 1), 0x1F);
    EXPECT_EQ(first.cursorRow, 3);
    EXPECT_EQ(first.cursorCol, 1);
    // Five PgDn reach the last page (line 77); the sixth does nothing.
    EXPECT_EQ(r.snapshots[1].Text(23, 51, 9), "Line:  77");
    EXPECT_EQ(r.snapshots[2].Text(23, 51, 9), "Line:  95");
    EXPECT_EQ(r.snapshots[2].cursorRow, 21);
    EXPECT_EQ(r.report, "returned; messages \nhelp 2210; comment length 0\n");
    EXPECT_EQ(r.screen.Dump().find("Press <ENTER>"), std::string::npos);
    EXPECT_EQ(ReadHostFile(zip.path), before);
    EXPECT_TRUE(zip.Others().empty());
}

// Clearing every line sends an empty comment-lines file: the archive
// comment becomes empty.
TEST(ArchiveComment, ClearingEveryLineSavesAnEmptyComment) {
    CommentArchive zip(OneMember(), "Hello\r\nWorld");
    HarnessResult r = RunScreen(zip, kArchiveCommentEdit,
                                {K(KeyCtrl('Y')), K(kKeyDown), K(KeyCtrl('Y')), K(kF10), Snap(kKeyEnter)});
    ASSERT_EQ(r.how, HarnessResult::Returned) << r.screen.Dump();
    ASSERT_EQ(r.snapshots.size(), 1u);
    std::string shown = r.snapshots[0].Dump();
    EXPECT_NE(shown.find("Comment set"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Press <ENTER> to continue..."), std::string::npos) << shown;
    EXPECT_EQ(UnzipComment(zip.path), "");
    // Read again after the save: the comment is gone from the ZIP in use.
    EXPECT_EQ(r.report, "returned; messages \nhelp 2125; comment length 0\n");
    EXPECT_EQ(ReadHostFile(zip.path).substr(ReadHostFile(zip.path).size() - 2), std::string(2, '\0'));
    EXPECT_TRUE(zip.Others().empty());
}

// 100 lines edit as 101 (one blank line after the comment) and view as 100;
// the viewer moves by pages only.
TEST(ArchiveComment, HundredLinesEditAsOneHundredOneAndViewAsOneHundred) {
    CommentArchive zip(OneMember(), NumberedLines(100));
    HarnessResult edit = RunScreen(zip, kArchiveCommentEdit,
                                   Repeat(kKeyPgDn, 6) + Repeat(kKeyDown, 8) + std::vector<ScriptKey>{Snap(kKeyEsc)});
    ASSERT_EQ(edit.how, HarnessResult::Returned) << edit.screen.Dump();
    ASSERT_EQ(edit.snapshots.size(), 1u);
    const ScreenShot& last = edit.snapshots[0];
    EXPECT_EQ(last.Text(23, 51, 9), "Line: 101");
    EXPECT_EQ(last.Text(3, 1, 4), "L096");
    EXPECT_EQ(last.Text(7, 1, 4), "L100");
    EXPECT_EQ(last.cursorRow, 8);
    EXPECT_EQ(last.Attr(9, 1), 0x1F);

    std::string before = ReadHostFile(zip.path);
    HarnessResult view = RunScreen(
        zip, kArchiveCommentView,
        {Snap(kKeyDown), K(kKeyUp), K(kKeyEnter), K(kF10), K(kKeyDown), Snap(kKeyPgDn), K(kKeyPgDn), K(kKeyPgDn),
         K(kKeyPgDn), K(kKeyPgDn), K(kKeyPgDn), Snap(kKeyPgUp), Snap(kKeyEsc)});
    ASSERT_EQ(view.how, HarnessResult::Returned) << view.screen.Dump();
    ASSERT_EQ(view.snapshots.size(), 4u);
    const ScreenShot& top = view.snapshots[0];
    EXPECT_EQ(Trimmed(top.Row(1)), "V I E W");
    EXPECT_EQ(top.Text(23, 20, 40), "ZIP: T.ZIP                     Page:   1");
    EXPECT_EQ(Trimmed(top.Row(25)), "F1-Help     ESC-Exit");
    EXPECT_EQ(top.Text(3, 1, 4), "L001");
    EXPECT_EQ(top.Text(21, 1, 4), "L019");
    // Up, Enter, F10 and Down changed nothing.
    EXPECT_EQ(view.snapshots[1].grid, top.grid);
    const ScreenShot& end = view.snapshots[2];
    EXPECT_EQ(end.Text(23, 51, 9), "Page:   6");
    EXPECT_EQ(end.Text(7, 1, 4), "L100");
    EXPECT_EQ(end.Row(8), Blank(80));
    EXPECT_EQ(view.snapshots[3].Text(23, 51, 9), "Page:   5");
    EXPECT_EQ(view.snapshots[3].Text(3, 1, 4), "L077");
    EXPECT_EQ(ReadHostFile(zip.path), before);
    EXPECT_TRUE(zip.Others().empty());
}

// An 85-character line shows as 80 and 5. An 80-character line ended by
// CR LF shows as one line, and a save gives the comment back byte for byte
// (no blank line creeps in).
TEST(ArchiveComment, LongLinesSplitAndAnEightyCharacterLineSurvivesASave) {
    std::string letters;
    for (int i = 0; i < 85; ++i) letters += static_cast<char>('A' + i % 26);
    CommentArchive wide(OneMember(), letters);
    HarnessResult shown = RunScreen(wide, kArchiveCommentView, {Snap(kKeyEsc)});
    ASSERT_EQ(shown.snapshots.size(), 1u);
    EXPECT_EQ(shown.snapshots[0].Row(3), letters.substr(0, 80));
    EXPECT_EQ(shown.snapshots[0].Row(4), letters.substr(80) + Blank(75));

    std::string comment = letters.substr(0, 80) + "\r\nSecond line";
    CommentArchive zip(OneMember(), comment);
    // Line 2 is changed and changed back, so the save sends it as it was.
    HarnessResult r = RunScreen(zip, kArchiveCommentEdit,
                                {Snap(kKeyDown), K(KeyChar('Z')), K(kKeyUp), K(kKeyDown), K(KeyChar('S')), K(kF10),
                                 K(kKeyEnter)});
    ASSERT_EQ(r.how, HarnessResult::Returned) << r.screen.Dump();
    EXPECT_EQ(r.snapshots[0].Row(3), letters.substr(0, 80));
    EXPECT_EQ(r.snapshots[0].Text(4, 1, 12), "Second line ");
    EXPECT_EQ(r.snapshots[0].Row(5), Blank(80));
    EXPECT_NE(r.screen.Dump().find("Comment set"), std::string::npos) << r.screen.Dump();
    EXPECT_EQ(UnzipComment(zip.path), letters.substr(0, 80) + "\nSecond line\n");
    std::string bytes = ReadHostFile(zip.path);
    EXPECT_EQ(bytes.substr(bytes.size() - comment.size()), comment);
    EXPECT_TRUE(zip.Others().empty());
}

// The editing keys move line by line across pages and page by page with the
// row kept; a line typed full moves on as Enter does; nothing moves past the
// first line.
TEST(ArchiveComment, EditingKeysMoveTheCursor) {
    CommentArchive zip(OneMember(), NumberedLines(100));
    struct Step {
        std::vector<ScriptKey> keys;
        int line, cursorRow;   // after the keys
    } steps[] = {
        {{K(kKeyUp)}, 1, 3},
        {{K(kKeyPgUp)}, 1, 3},
        {{K(kKeyEnter)}, 2, 4},
        {Repeat(kKeyDown, 17), 19, 21},
        {{K(kKeyDown)}, 20, 3},
        {{K(kKeyUp)}, 19, 21},
        {{K(kKeyPgDn)}, 38, 21},
        {Repeat(kKeyPgDn, 4), 101, 8},   // the last page: lines 96 to 101
        {{K(kKeyPgUp)}, 82, 8},
        {TypeKeys(std::string(80, 'w')), 83, 9},
    };
    std::vector<ScriptKey> keys;
    for (const Step& step : steps) keys = keys + step.keys;
    keys = keys + std::vector<ScriptKey>{Snap(kKeyEsc)};
    // Every step's last key records the screen as the next key is awaited.
    size_t at = 0;
    for (const Step& step : steps) {
        at += step.keys.size();
        if (at < keys.size()) keys[at].snapshot = true;
    }
    HarnessResult r = RunScreen(zip, kArchiveCommentEdit, keys);
    ASSERT_EQ(r.how, HarnessResult::Returned) << r.screen.Dump();
    ASSERT_EQ(r.snapshots.size(), std::size(steps));
    for (size_t i = 0; i < std::size(steps); ++i) {
        char status[16];
        std::snprintf(status, sizeof status, "Line: %3d", steps[i].line);
        EXPECT_EQ(r.snapshots[i].Text(23, 51, 9), status) << "step " << i;
        EXPECT_EQ(r.snapshots[i].cursorRow, steps[i].cursorRow) << "step " << i;
    }
    EXPECT_EQ(r.snapshots.back().Row(8), std::string(80, 'w'));
}

// A comment of more than 500 lines is edited to its end: the last line's
// change is marked and saved like any other.
TEST(ArchiveComment, MoreThanFiveHundredLinesAreEditedToTheEnd) {
    CommentArchive zip(OneMember(), NumberedLines(600));
    // Page 31 holds lines 590 to 601; its 11th row is line 600.
    std::vector<ScriptKey> keys = Repeat(kKeyPgDn, 31) + Repeat(kKeyDown, 10);
    keys = keys + std::vector<ScriptKey>{Snap(KeyChar('X')), K(kF10), K(kKeyEnter)};
    HarnessResult r = RunScreen(zip, kArchiveCommentEdit, keys);
    ASSERT_EQ(r.how, HarnessResult::Returned) << r.screen.Dump();
    EXPECT_EQ(r.snapshots.at(0).Text(23, 51, 9), "Line: 600");
    std::string expected = NumberedLines(600);
    expected.replace(expected.size() - 4, 1, "X");
    std::string bytes = ReadHostFile(zip.path);
    EXPECT_EQ(bytes.substr(bytes.size() - expected.size()), expected);
    EXPECT_TRUE(zip.Others().empty());
}

// A six-letter member comment stands right-aligned in columns 72 to 77,
// beside its member's name, in the frame of the member screen.
TEST(MemberComments, FrameAndRightAlignedComment) {
    CommentArchive zip({{"B.TXT", "b", ""}, {"A.TXT", "a", "ABCDEF"}});
    HarnessResult r = RunScreen(zip, kMemberComments, {Snap(kKeyEsc)});
    ASSERT_EQ(r.how, HarnessResult::Returned) << r.screen.Dump();
    const ScreenShot& s = r.snapshots.at(0);
    EXPECT_EQ(Trimmed(s.Row(1)), "F I L E   C O M M E N T");
    EXPECT_EQ(s.Text(3, 5, 47), "FILENAME                               COMMENTS");
    EXPECT_EQ(s.Char(4, 1), 0xC7);
    EXPECT_EQ(s.Char(22, 80), 0xB6);
    EXPECT_EQ(s.Text(23, 22, 36), "ZIP:  T.ZIP                Files:  2");
    EXPECT_EQ(Trimmed(s.Row(25)), "F1-Help     F10-Add     ESC-Exit");
    EXPECT_EQ(s.Text(5, 4, 5), "A.TXT");
    EXPECT_EQ(s.Text(5, 19, 59), Blank(53) + "ABCDEF");
    EXPECT_EQ(s.Text(6, 4, 5), "B.TXT");
    EXPECT_EQ(s.Text(6, 19, 59), Blank(59));
    EXPECT_EQ(s.Text(7, 2, 76), Blank(76));
    EXPECT_EQ(s.Attr(6, 19), 0x74);
    EXPECT_EQ(s.Attr(6, 18), 0x1F);
    EXPECT_EQ(s.cursorRow, 5);
    EXPECT_EQ(s.cursorCol, 19);
    EXPECT_TRUE(zip.Others().empty());
}

// Only the changed members are named, in central-directory order whatever
// the name order: each comment lands on its own member, and a long comment
// that was not edited stays whole.
TEST(MemberComments, ChangedMembersSavedInDirectoryOrder) {
    std::string longComment(70, 'L');
    CommentArchive zip({{"ZED.TXT", "z", "zed old"}, {"MID.TXT", "m", longComment}, {"ABC.TXT", "a", ""}});
    std::vector<ScriptKey> keys = TypeKeys("first");
    keys = keys + std::vector<ScriptKey>{K(kKeyDown), K(kKeyDown), K(KeyCtrl('Y'))} + TypeKeys("second") +
           std::vector<ScriptKey>{K(kF10), K(kKeyEnter)};
    HarnessResult r = RunScreen(zip, kMemberComments, keys);
    ASSERT_EQ(r.how, HarnessResult::Returned) << r.screen.Dump();
    std::string shown = r.screen.Dump();
    EXPECT_NE(shown.find("Comment: ZED.TXT"), std::string::npos) << shown;
    EXPECT_LT(shown.find("Comment: ZED.TXT"), shown.find("Comment: ABC.TXT")) << shown;
    EXPECT_EQ(shown.find("MID.TXT"), std::string::npos) << shown;
    std::map<std::string, std::string> comments = ZipinfoComments(zip.path);
    ASSERT_EQ(comments.size(), 3u) << RunTool({"zipinfo", "-v", zip.path}, ToolEnv{}).out;
    EXPECT_EQ(Trimmed(comments["ABC.TXT"]), "first");
    EXPECT_EQ(Trimmed(comments["ZED.TXT"]), "second");
    EXPECT_EQ(comments["MID.TXT"], longComment);
    EXPECT_TRUE(zip.Others().empty());
}

// Member comments by name, as pkzip stored them, byte for byte.
std::map<std::string, std::string> StoredComments(const std::string& path) {
    std::map<std::string, std::string> comments;
    int error = 0;
    zip_t* za = zip_open(path.c_str(), ZIP_RDONLY, &error);
    if (!za) return comments;
    for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
        zip_uint32_t length = 0;
        const char* text = zip_file_get_comment(za, static_cast<zip_uint64_t>(i), &length, ZIP_FL_ENC_RAW);
        comments[zip_get_name(za, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW)] = text ? std::string(text, length) : "";
    }
    zip_close(za);
    return comments;
}

// Each comment is edited at the field's first cell, a middle cell (the
// 30th), the last cell (End, as the text ends), or cleared (Ctrl-Y, or Del
// on every character), and then maybe typed into: the edit changes what
// the field showed, the rest is kept byte for byte after it, and a cleared
// field is the whole comment (none when left blank). A member whose field
// is not edited keeps its comment as it was.
TEST(MemberComments, EditsKeepWhatTheFieldDoesNotShow) {
    std::string c59, c100;
    for (int i = 0; i < 59; ++i) c59 += static_cast<char>('A' + i % 26);
    // A blank in the field's last cell: the line goes on after it.
    c100 = std::string(58, 'p') + " " + std::string(40, 'q') + "\\";
    const std::string twoLines = "first line\r\nsecond line\r\n";
    struct Comment {
        std::string name, old;
        // What the field shows, where the edit lands; the part not shown.
        std::string shown, rest;
    } comments[] = {
        {"M1.TXT", "first line", Blank(49) + "first line", ""},
        {"M2.TXT", twoLines, Blank(49) + "first line", "\r\nsecond line\r\n"},
        {"M3.TXT", c59, c59, ""},
        {"M4.TXT", c59 + "Z", c59, "Z"},
        {"M5.TXT", c100, c100.substr(0, 59), c100.substr(59)},
        {"M6.TXT", c59 + "\r\nnext\n\tthird\r", c59, "\r\nnext\n\tthird\r"},
    };
    const std::string unedited = "not edited" + std::string(60, '.') + "\r\nsecond";
    struct Edit {
        const char* what;
        std::vector<ScriptKey> keys;   // on one field, ending on the next
        int cell;                      // the cell typed over, or -1: cleared
        char typed;
        std::string replacement;       // typed into the cleared field
    } edits[] = {
        {"first cell", {K(KeyChar('X')), K(kKeyDown)}, 0, 'X', ""},
        {"middle cell", Repeat(kKeyRight, 29) + std::vector<ScriptKey>{K(KeyChar('X')), K(kKeyDown)}, 29, 'X', ""},
        // The cursor stops on the last character; typed there the field is
        // full and the cursor moves on.
        {"last cell", {K(kKeyEnd), K(KeyChar('!'))}, 58, '!', ""},
        {"Ctrl-Y", {K(KeyCtrl('Y')), K(kKeyDown)}, -1, 0, ""},
        {"Del", Repeat(kKeyDel, 59) + std::vector<ScriptKey>{K(kKeyDown)}, -1, 0, ""},
        {"Ctrl-Y, typed",
         std::vector<ScriptKey>{K(KeyCtrl('Y'))} + TypeKeys("short") + std::vector<ScriptKey>{K(kKeyDown)}, -1, 0,
         "short"},
        {"Del, typed", Repeat(kKeyDel, 59) + TypeKeys("new") + std::vector<ScriptKey>{K(kKeyDown)}, -1, 0, "new"},
    };
    std::vector<FixtureMember> members;
    for (const Comment& c : comments) members.push_back({c.name, "x", c.old});
    members.push_back({"M7.TXT", "x", unedited});
    for (const Edit& edit : edits) {
        CommentArchive zip(members);
        std::vector<ScriptKey> keys;
        for (size_t i = 0; i < std::size(comments); ++i) keys = keys + edit.keys;
        keys.front().snapshot = true;
        keys = keys + std::vector<ScriptKey>{Snap(kF10), K(kKeyEnter)};
        HarnessResult r = RunScreen(zip, kMemberComments, keys);
        ASSERT_EQ(r.how, HarnessResult::Returned) << edit.what << r.screen.Dump();
        ASSERT_EQ(r.snapshots.size(), 2u) << edit.what;
        const ScreenShot &opened = r.snapshots[0], &edited = r.snapshots[1];
        std::map<std::string, std::string> stored = StoredComments(zip.path);
        for (size_t i = 0; i < std::size(comments); ++i) {
            const Comment& c = comments[i];
            int row = 5 + static_cast<int>(i);
            EXPECT_EQ(opened.Text(row, 19, 59), c.shown) << c.name;
            // The mark beside the field: the comment goes on; a cleared
            // field loses it, since it holds the whole comment.
            uint8_t mark = c.rest.empty() ? ' ' : 0x10;
            EXPECT_EQ(opened.Char(row, 78), mark) << c.name;
            EXPECT_EQ(edited.Char(row, 78), edit.cell < 0 ? ' ' : mark) << edit.what << ' ' << c.name;
            std::string expected = edit.replacement;
            if (edit.cell >= 0) {
                std::string field = c.shown;
                field[static_cast<size_t>(edit.cell)] = edit.typed;
                // The right-aligned padding is not part of the comment.
                if (c.rest.empty() || c.rest[0] == '\r') field = Trimmed(field);
                expected = field + c.rest;
            }
            EXPECT_EQ(stored[c.name], expected) << edit.what << ' ' << c.name;
        }
        EXPECT_EQ(stored["M7.TXT"], unedited) << edit.what;
        EXPECT_EQ(opened.Char(11, 78), 0x10);
        EXPECT_TRUE(zip.Others().empty()) << edit.what;
    }
}

// A comment whose first line is empty shows a blank field with the mark
// beside it; text typed there goes before its line end, and the mark goes
// only when an edit leaves the field blank.
TEST(MemberComments, BlankFirstLineKeepsTheLinesAfterIt) {
    CommentArchive zip({{"A.TXT", "a", "\r\nsecond line"}, {"B.TXT", "b", "\nother"}});
    std::vector<ScriptKey> keys = {Snap(KeyChar('n'))};
    keys = keys + TypeKeys("ew") +
           std::vector<ScriptKey>{K(kKeyDown), K(KeyChar('x')), K(kKeyBackspace), K(kKeyUp), Snap(kF10), K(kKeyEnter)};
    HarnessResult r = RunScreen(zip, kMemberComments, keys);
    ASSERT_EQ(r.how, HarnessResult::Returned) << r.screen.Dump();
    ASSERT_EQ(r.snapshots.size(), 2u);
    EXPECT_EQ(r.snapshots[0].Text(5, 19, 59), Blank(59));
    EXPECT_EQ(r.snapshots[0].Char(5, 78), 0x10);
    EXPECT_EQ(r.snapshots[0].Char(6, 78), 0x10);
    // Typed and taken back, B's field is as it was, and so is its comment.
    EXPECT_EQ(r.snapshots[1].Text(5, 19, 59), "new" + Blank(56));
    EXPECT_EQ(r.snapshots[1].Char(5, 78), 0x10);
    EXPECT_EQ(r.snapshots[1].Char(6, 78), 0x10);
    std::map<std::string, std::string> stored = StoredComments(zip.path);
    EXPECT_EQ(stored["A.TXT"], "new\r\nsecond line");
    EXPECT_EQ(stored["B.TXT"], "\nother");
}

// pkzip -k, the save's form: each line a whole comment, "\HH" for a byte
// the line cannot carry, blanks kept; a backslash without its two digits
// fails the run and changes nothing.
class WholeComments : public archiver_support::ArchiverTest {};
TEST_F(WholeComments, EscapedLinesAreStoredAsTheyStand) {
    struct Case {
        std::string input, stored;   // stored "": the run fails
    } cases[] = {
        {" a\\5Cb\\0d\\0A\\0D\\00c \n", std::string(" a\\b\r\n\r\0c ", 10)},
        {"\n", ""},
        {"bad \\4\n", ""},
        {"bad \\4x\n", ""},
    };
    for (const Case& c : cases) {
        std::string path = this->c.Path("K.ZIP");
        MakeArchive(path, {{"A.TXT", "a", "old"}});
        std::string before = ReadHostFile(path);
        bool fails = c.stored.empty() && c.input != "\n";
        archiver_support::ToolRun run = Pkzip({"C:\\K.ZIP", "-k", "A.TXT"}, c.input);
        EXPECT_EQ(run.exitCode, fails ? 1 : 0) << c.input << run.out;
        if (fails)
            EXPECT_EQ(ReadHostFile(path), before) << c.input;
        else
            EXPECT_EQ(StoredComments(path)["A.TXT"], c.stored) << c.input;
    }
}

// PgDn from row 10 onto a last page of 3 lines puts the cursor on its third
// line; PgUp goes back with the row kept.
TEST(MemberComments, PageDownOntoAShortLastPage) {
    std::vector<FixtureMember> members;
    for (int i = 1; i <= 20; ++i) members.push_back({"M" + std::to_string(100 + i) + ".TXT", "x", ""});
    CommentArchive zip(members);
    HarnessResult r = RunScreen(zip, kMemberComments,
                                Repeat(kKeyDown, 10) + std::vector<ScriptKey>{K(kKeyPgDn), Snap(kKeyPgUp), Snap(kKeyEsc)});
    ASSERT_EQ(r.how, HarnessResult::Returned) << r.screen.Dump();
    ASSERT_EQ(r.snapshots.size(), 2u);
    const ScreenShot& last = r.snapshots[0];
    EXPECT_EQ(last.Text(5, 4, 8), "M118.TXT");
    EXPECT_EQ(last.Text(7, 4, 8), "M120.TXT");
    EXPECT_EQ(last.Text(8, 2, 76), Blank(76));
    EXPECT_EQ(last.cursorRow, 7);
    EXPECT_EQ(last.cursorCol, 19);
    EXPECT_EQ(r.snapshots[1].Text(5, 4, 8), "M101.TXT");
    EXPECT_EQ(r.snapshots[1].cursorRow, 7);
}

// The chooser's box, its bar, and which screen each key opens.
TEST(CommentChooser, KeysOpenTheScreens) {
    CommentArchive zip(OneMember());
    struct Case {
        std::vector<ScriptKey> keys;
        const char* title;   // "" when no screen opens
    } cases[] = {
        {{K(kKeyEnter)}, "Z I P   C O M M E N T S"},
        {{K(kKeyDown), K(kKeyEnter)}, "F I L E   C O M M E N T"},
        {{K(kKeyDown), K(kKeyUp), K(kKeyEnter)}, "Z I P   C O M M E N T S"},
        {{K(KeyChar('f'))}, "F I L E   C O M M E N T"},
        {{K(KeyChar('Z'))}, "Z I P   C O M M E N T S"},
        {{K(KeyChar('x')), K(kKeyEsc)}, ""},
    };
    for (const Case& c : cases) {
        HarnessSetup setup;
        setup.drives = {{'C', zip.dir.path}};
        setup.keys = std::vector<ScriptKey>{Snap(c.keys.front().word)} + std::vector<ScriptKey>(c.keys.begin() + 1, c.keys.end()) +
                     std::vector<ScriptKey>{Snap(kKeyEsc)};
        if (c.title[0] == '\0') setup.keys.pop_back();
        HarnessResult r = RunHeadless(setup, [] {
            std::snprintf(archive.zipPath, sizeof archive.zipPath, "C:\\T.ZIP");
            std::snprintf(archive.zipName, sizeof archive.zipName, "T.ZIP");
            ReadZipDirectory();
            CommentChooser();
            Report("help %d", KitHelpCategory());
        });
        ASSERT_EQ(r.how, HarnessResult::Returned) << c.title << r.screen.Dump();
        const ScreenShot& box = r.snapshots.at(0);
        EXPECT_EQ(box.Char(5, 11), 0xDA);
        EXPECT_EQ(box.Char(8, 18), 0xD9);
        EXPECT_EQ(box.Text(6, 12, 6), " Zip  ");
        EXPECT_EQ(box.Text(7, 12, 6), " File ");
        EXPECT_EQ(box.Attr(6, 12), 0x4F);
        EXPECT_EQ(box.Attr(7, 12), 0x70);
        EXPECT_EQ(box.Attr(7, 13), 0x74);
        if (c.title[0] != '\0') {
            EXPECT_EQ(Trimmed(r.snapshots.at(1).Row(1)), c.title);
        } else {
            EXPECT_EQ(r.report, "help 2200\n");
            EXPECT_EQ(r.screen.Row(1).find("C O M M E N T"), std::string::npos);
        }
    }
}

// After Esc (with an edited line) and after every error nothing is left in
// the folder and the archive is as it was.
TEST(CommentScreen, EscAndErrorsLeaveNothingBehind) {
    std::vector<FixtureMember> members = {{"A.TXT", "a", "old"}, {"BIG.DAT", archiver_support::NoiseBytes(100000), ""}};
    // Opens no more descriptors than `spare` beyond those already open.
    auto limitFiles = [](int spare) {
        return [spare] {
            int highest = 0;
            for (int fd = 0; fd < 1024; ++fd)
                if (fcntl(fd, F_GETFD) != -1) highest = fd;
            // Fill the gaps below, so that every new descriptor counts.
            for (int fd = open("/dev/null", O_RDONLY); fd >= 0; fd = open("/dev/null", O_RDONLY))
                if (fd > highest) {
                    close(fd);
                    break;
                }
            struct rlimit limit {};
            getrlimit(RLIMIT_NOFILE, &limit);
            limit.rlim_cur = static_cast<rlim_t>(highest + 1 + spare);
            setrlimit(RLIMIT_NOFILE, &limit);
        };
    };
    struct Case {
        const char* what;
        int type;
        std::vector<ScriptKey> keys;
        std::function<void()> inChild;   // in the child, before the screen
        const char* messages;
        int help;
        const char* onScreen;
    } cases[] = {
        {"no zip", kArchiveCommentView, {}, [] { archive.zipPath[0] = '\0'; }, "NO ZIP IN USE;", 0, ""},
        {"no members", kMemberComments, {}, [] { archive.memberCount = 0; }, "ZIP FILE IS EMPTY;", 0, ""},
        {"esc", kMemberComments, {K(KeyChar('x')), K(kKeyEsc)}, {}, "", 2220, ""},
        {"esc archive", kArchiveCommentEdit, {K(KeyChar('x')), K(kKeyDown), K(kKeyEsc)}, {}, "", 2210, ""},
        {"archive gone", kArchiveCommentEdit, {}, [] { unlink("T.ZIP"); }, "ERROR OPENING ZIP FILE;", 2210, ""},
        {"no work file", kArchiveCommentEdit, {}, [] { rmdir("../WORK"); }, "ERROR OPENING WORK FILE;", 2210, ""},
        {"archive unreadable", kMemberComments, {}, limitFiles(2), "ERROR OPENING ZIP FILE;", 2220, ""},
        // The screen stays after the message: Esc leaves it.
        {"no list file", kMemberComments, {K(KeyChar('x')), K(kF10), K(kKeyEsc, 10000)}, limitFiles(4),
         "ERROR OPENING WORK FILE;", 2220, ""},
        {"pkzip fails", kMemberComments, {K(KeyChar('x')), K(kF10), K(kKeyEnter)},
         [] {
             struct rlimit limit {};
             getrlimit(RLIMIT_FSIZE, &limit);
             limit.rlim_cur = 20000;
             setrlimit(RLIMIT_FSIZE, &limit);
         },
         "", 2120, "ERROR UPDATING COMMENTS!"},
    };
    for (const Case& c : cases) {
        CommentArchive zip(members);
        bool inWork = std::string(c.what) == "no work file";
        if (inWork) zip.dir.MakeDir("WORK");
        std::string before = ReadHostFile(zip.path);
        HarnessResult r = RunScreen(zip, c.type, c.keys, c.inChild, inWork ? zip.dir.Path("WORK") : "");
        EXPECT_EQ(r.how, HarnessResult::Returned) << c.what << r.screen.Dump();
        // Help 0: the screen never opened.
        EXPECT_EQ(r.report, std::string("returned; messages ") + c.messages + "\nhelp " + std::to_string(c.help) +
                                "; comment length 0\n")
            << c.what;
        if (c.help == 0) {
            EXPECT_EQ(r.screen.Row(1).find("V I E W"), std::string::npos) << c.what;
            EXPECT_EQ(r.screen.Row(1).find("F I L E"), std::string::npos) << c.what;
        }
        if (c.onScreen[0] != '\0') {
            EXPECT_NE(r.screen.Dump().find(c.onScreen), std::string::npos) << c.what << r.screen.Dump();
        }
        if (std::string(c.what) != "archive gone") {
            EXPECT_EQ(ReadHostFile(zip.path), before) << c.what;
        }
        EXPECT_EQ(zip.Others(), std::set<std::string>{}) << c.what;
    }
}

// pkzip that changes the archive and still exits non-zero (here a stand-in
// that runs the real one and exits 3): the save failed, the archive is read
// again all the same.
TEST(CommentScreen, NonZeroExitAfterTheArchiveChangedIsAFailure) {
    CommentArchive zip(OneMember(), "old");
    TempDir programs;
    chmod(programs.path.c_str(), 0755);
    programs.Write("tulvex", "");
    std::filesystem::copy_file(std::string(TULVEX_BIN_DIR) + "/pkzip", programs.Path("real-pkzip"));
    chmod(programs.Path("real-pkzip").c_str(), 0755);
    programs.Write("pkzip", "#!/bin/sh\n'" + programs.Path("real-pkzip") + "' \"$@\"\nexit 3\n");
    chmod(programs.Path("pkzip").c_str(), 0755);
    HarnessSetup setup;
    setup.drives = {{'C', zip.dir.path}};
    setup.programHostPath = programs.Path("tulvex");
    setup.keys = {K(KeyCtrl('Y')), K(KeyChar('N')), K(kF10), Snap(kKeyEnter)};
    HarnessResult r = RunHeadless(setup, [] {
        std::snprintf(archive.zipPath, sizeof archive.zipPath, "C:\\T.ZIP");
        std::snprintf(archive.zipName, sizeof archive.zipName, "T.ZIP");
        ReadZipDirectory();
        CommentScreen(kArchiveCommentEdit);
        Report("help %d; comment length %u", KitHelpCategory(), static_cast<unsigned>(archive.zipCommentLength));
    });
    ASSERT_EQ(r.how, HarnessResult::Returned) << r.screen.Dump();
    ASSERT_EQ(r.snapshots.size(), 1u);
    std::string shown = r.snapshots[0].Dump();
    EXPECT_NE(shown.find("ERROR UPDATING COMMENTS!"), std::string::npos) << shown;
    EXPECT_EQ(r.report, "help 2120; comment length 1\n");
    EXPECT_EQ(UnzipComment(zip.path), "N\n");
    EXPECT_TRUE(zip.Others().empty());
}

// The menus' Comment and ZIP Comment items run the chooser and the viewer.
TEST(CommentCommands, MenuItemsOpenTheChooserAndTheViewer) {
    CommentArchive zip(OneMember(), "shown");
    auto item = [](int menu, const char* text) {
        for (int i = 0; i < menuTable[menu].itemCount; ++i)
            if (std::string(menuTable[menu].items[i].text) == text) return menuTable[menu].items[i].command;
        return static_cast<void (*)()>(nullptr);
    };
    for (auto command : {item(1, "Comment"), item(3, "ZIP Comment")}) {
        ASSERT_NE(command, nullptr);
        HarnessSetup setup;
        setup.drives = {{'C', zip.dir.path}};
        setup.keys = {Snap(kKeyEsc), K(kKeyEsc)};
        HarnessResult r = RunHeadless(setup, [command] {
            std::snprintf(archive.zipPath, sizeof archive.zipPath, "C:\\T.ZIP");
            std::snprintf(archive.zipName, sizeof archive.zipName, "T.ZIP");
            ReadZipDirectory();
            command();
        });
        ASSERT_EQ(r.snapshots.size(), 1u);
        if (command == item(1, "Comment"))
            EXPECT_EQ(r.snapshots[0].Text(6, 13, 3), "Zip");
        else
            EXPECT_EQ(r.snapshots[0].Text(3, 1, 5), "shown");
    }
}

}  // namespace
