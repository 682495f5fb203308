// The Add and Extract screens, run headless over temporary folders mapped as
// drives: the frames and legends, the tree lines, the highlight and the
// path row, scrolling, Enter into the file list and the member list, F4,
// F8 and Esc.
#include "tree/add_screen.h"
#include "tree/extract_screen.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <filesystem>
#include <string>
#include <vector>

#include "archiver/archiver_screen_support.h"
#include "catalogue/archive.h"
#include "lists/list_support.h"
#include "lists/tag_list.h"
#include "platform/disk/critical.h"
#include "platform/disk/drive_table.h"
#include "platform/disk/drives.h"
#include "platform/term/kit.h"
#include "shell/startup.h"
#include "tree/dir_tree.h"
#include "tree/tree_support.h"

namespace fs = std::filesystem;

namespace {

constexpr uint8_t kBar = 0x4F;      // cursorBarAttr, colour
constexpr uint8_t kPane = 0x1F;     // workAreaAttr, treeAttr, panelAttr
constexpr uint8_t kFrame = 0x1E;    // frameAttr
const std::string kBrowseLegend =
    " F1-Help     ENTER-Select     F4-Change Drive     F8-Update Tree     ESC-Exit";

const ScriptKey kUp = K(kKeyUp), kDown = K(kKeyDown), kEnter = K(kKeyEnter), kEsc = K(kKeyEsc);

std::vector<ScriptKey> Repeat(const ScriptKey& key, int times) { return std::vector<ScriptKey>(static_cast<size_t>(times), key); }

// A real archive (stored members with their CRCs) through libzip.
std::string MakeZip(const std::vector<std::pair<std::string, std::string>>& members) {
    TempDir work;
    std::string path = work.Path("t.zip");
    int error = 0;
    zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!za) return "";
    for (const auto& [name, data] : members) {
        zip_source_t* src = zip_source_buffer(za, data.data(), data.size(), 0);
        zip_int64_t index = zip_file_add(za, name.c_str(), src, ZIP_FL_ENC_CP437);
        if (index < 0) zip_source_free(src);
        else zip_set_file_compression(za, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
    }
    if (zip_close(za) != 0) zip_discard(za);
    return ReadHostFile(path);
}
std::string OneMember() { return MakeZip({{"A.TXT", "alpha"}}); }
std::string TwoMembers() { return MakeZip({{"A.TXT", "alpha"}, {"B.TXT", "beta"}}); }

// C: (and D: when `dHost` is given) with the archivers beside the program.
struct Screens {
    TempDir c, d;
    archtest::ProgramDir program;
    HarnessSetup Setup(const std::vector<ScriptKey>& keys, const std::string& start = "",
                       const std::string& dHost = "") const {
        HarnessSetup setup;
        setup.drives = {{'C', c.path}};
        if (!dHost.empty()) setup.drives.push_back({'D', dHost});
        if (!start.empty()) setup.startDir = c.Path(start);
        setup.programHostPath = program.Program();
        setup.keys = keys;
        return setup;
    }
    // Runs the Add (or Extract) screen with a ZIP in use; reports how it
    // ended: drives, dirPrefix and the ZIP.
    HarnessResult Run(char mode, const std::vector<ScriptKey>& keys, const std::string& start = "",
                      const std::string& dHost = "", const std::function<void()>& before = {}) const {
        return RunHeadless(Setup(keys, start, dHost), [&] {
            if (before) {
                before();
            } else {
                listtest::SetMembers({"A.TXT", "B.TXT"});
            }
            if (mode == kModeAdd) AddScreen();
            else ExtractScreen();
            Report("cur %c work %c prefix %s zip %s %d", 'A' + DosGetDrive(), workDrive, dirPrefix, archive.zipPath,
                   archive.memberCount);
        });
    }
};

// A tree with every line shape: A (holding A1 and A2) and B (holding B1)
// in the root. B1 stands at A2's depth later on, but not as its sibling.
void MakeBranches(const TempDir& c) {
    c.MakeDir("A/A1");
    c.MakeDir("A/A2");
    c.MakeDir("B/B1");
}

// Text of the tree pane's row `row`, columns 2-35.
std::string PaneRow(const ScreenShot& s, int row) {
    std::string text = s.Text(row, 2, 34);
    return text.substr(0, text.find_last_not_of(' ') + 1);
}

// Row 25 holds `legend` centred on column 40 and blanks around it.
void ExpectLegend(const ScreenShot& s, const std::string& legend) {
    int start = 40 - static_cast<int>(legend.size()) / 2;
    std::string row = std::string(static_cast<size_t>(start - 1), ' ') + legend;
    EXPECT_EQ(s.Row(25), row + std::string(80 - row.size(), ' ')) << s.Dump();
}

TEST(AddScreen, FrameLegendTreeLinesAndHighlight) {
    Screens t;
    MakeBranches(t.c);
    HarnessResult r = t.Run(kModeAdd, {Snap(kKeyEsc)});
    ASSERT_EQ(r.snapshots.size(), 1u) << r.stdErr << r.screen.Dump();
    const ScreenShot& s = r.snapshots[0];
    EXPECT_EQ(s.Text(1, 32, 17), "A D D   F I L E S") << s.Dump();
    EXPECT_EQ(s.Attr(1, 1), 0x70);
    ExpectLegend(s, kBrowseLegend);
    EXPECT_EQ(s.Attr(25, 80), 0x70);
    // The double frame, its rules and their joints.
    EXPECT_EQ(s.Char(2, 1), 0xC9);
    EXPECT_EQ(s.Char(24, 80), 0xBC);
    EXPECT_EQ(s.Char(22, 1), 0xC7);
    EXPECT_EQ(s.Char(22, 2), 0xC4);
    EXPECT_EQ(s.Char(22, 80), 0xB6);
    EXPECT_EQ(s.Char(2, 36), 0xD1);
    EXPECT_EQ(s.Char(3, 36), 0xB3);
    EXPECT_EQ(s.Char(4, 36), 0xC3);
    EXPECT_EQ(s.Char(4, 79), 0xC4);
    EXPECT_EQ(s.Char(4, 80), 0xB6);
    EXPECT_EQ(s.Char(21, 36), 0xB3);
    EXPECT_EQ(s.Char(22, 36), 0xC1);
    EXPECT_EQ(s.Attr(4, 50), kFrame);
    EXPECT_EQ(s.Text(23, 4, 10), "ZIP:  TEST");
    // The tree: root, then the lines by the later-sibling rule.
    EXPECT_EQ(PaneRow(s, 3), "  C:\\");
    EXPECT_EQ(PaneRow(s, 4), "  \xC3\xC4" "A");
    EXPECT_EQ(PaneRow(s, 5), "  \xB3  \xC3\xC4" "A1");
    EXPECT_EQ(PaneRow(s, 6), "  \xB3  \xC0\xC4" "A2");
    EXPECT_EQ(PaneRow(s, 7), "  \xC0\xC4" "B");
    EXPECT_EQ(PaneRow(s, 8), "     \xC0\xC4" "B1");
    EXPECT_EQ(PaneRow(s, 9), "");
    // The current directory (the root) highlighted, its path shown.
    EXPECT_EQ(s.Attr(3, 4), kBar);
    EXPECT_EQ(s.Attr(3, 6), kBar);
    EXPECT_EQ(s.Attr(3, 7), kPane);
    EXPECT_EQ(s.Text(3, 37, 5), " C:\\ ");
    EXPECT_EQ(s.Attr(3, 38), kPane);
    EXPECT_EQ(r.report, "cur C work C prefix  zip C:\\TEST.ZIP 2\n");
}

TEST(ExtractScreen, FrameAndLegendBeforeAndAfterTheFirstEnter) {
    Screens t;
    t.c.Write("TEST.ZIP", TwoMembers());
    t.c.MakeDir("OUT");
    // Down to OUT, Enter: the member list; Esc back to the tree.
    HarnessResult r = t.Run(kModeExtract, {Snap(kKeyDown), kEnter, Snap(kKeyEsc), Snap(kKeyEsc)}, "", "",
                            [] { archtest::UseZip("C:\\TEST.ZIP"); });
    ASSERT_EQ(r.snapshots.size(), 3u) << r.stdErr << r.screen.Dump();
    const ScreenShot& open = r.snapshots[0];
    EXPECT_EQ(open.Text(1, 28, 25), "E X T R A C T   F I L E S") << open.Dump();
    ExpectLegend(open, "ENTER - Select     F4 - Change Drive     F8 - Update Tree     ESC - Exit");
    EXPECT_EQ(open.Text(3, 4, 17), "OUTPUT DIRECTORY:");
    EXPECT_EQ(open.Attr(3, 4), kPane);
    EXPECT_EQ(open.Text(3, 23, 3), "C:\\");
    EXPECT_EQ(open.Char(4, 1), 0xC7);
    EXPECT_EQ(open.Char(4, 2), 0xC4);
    EXPECT_EQ(open.Char(4, 36), 0xC2);
    EXPECT_EQ(open.Char(4, 80), 0xB6);
    EXPECT_EQ(open.Char(3, 36), ' ');
    EXPECT_EQ(open.Char(5, 36), 0xB3);
    EXPECT_EQ(open.Char(22, 36), 0xC1);
    EXPECT_EQ(open.Char(22, 80), 0xB6);
    EXPECT_EQ(open.Text(5, 4, 3), "C:\\");
    EXPECT_EQ(open.Text(6, 4, 5), "\xC0\xC4OUT");
    EXPECT_EQ(open.Text(23, 3, 9), "ZIP:  TES");
    const ScreenShot& list = r.snapshots[1];
    ExpectLegend(list, " F1-Help  ENTER-Select  F6-Mask  F8-Clear  F9-Toggle  F10-Extract  ESC-Exit");
    EXPECT_EQ(list.Text(5, 38, 5), "A.TXT");
    EXPECT_EQ(list.Text(6, 38, 5), "B.TXT");
    EXPECT_EQ(list.Text(3, 23, 6), "C:\\OUT");
    const ScreenShot& back = r.snapshots[2];
    ExpectLegend(back, kBrowseLegend);
    EXPECT_EQ(back.Text(5, 38, 5), "     ");
    EXPECT_EQ(back.Attr(6, 6), kBar);
    EXPECT_EQ(r.report, "cur C work C prefix C:\\OUT\\ zip C:\\TEST.ZIP 2\n");
}

// Either screen refuses without a ZIP in use; Extract also without members.
TEST(TreeScreens, Refusals) {
    struct Case {
        char mode;
        int members;   // -1: no ZIP in use
        const char* message;
    } cases[] = {
        {kModeAdd, -1, "NO ZIP IN USE"},
        {kModeExtract, -1, "NO ZIP IN USE"},
        {kModeExtract, 0, "ZIP FILE IS EMPTY"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        Screens t;
        int members = c.members;
        char mode = c.mode;
        HarnessResult r = RunHeadless(t.Setup({}), [members, mode] {
            listtest::WatchMessages();
            if (members >= 0) listtest::SetMembers({});
            if (mode == kModeAdd) AddScreen();
            else ExtractScreen();
            Report("%s", listtest::messageLog.c_str());
        });
        ASSERT_EQ(r.how, HarnessResult::Returned) << r.stdErr;
        EXPECT_EQ(r.report, std::string(c.message) + ";\n");
        // The screen never opened: no tree was obtained.
        EXPECT_FALSE(fs::exists(treetest::UserCacheFolder() + "/TULVEXC.TRE"));
    }
}

// A current directory deeper than the first page is shown on the last
// page row; Down past the last row scrolls by one node, Up on the first
// row scrolls back, and both stop at the ends of the tree.
TEST(AddScreen, CurrentDirectoryOnTheLastRowAndScrolling) {
    Screens t;
    for (int i = 0; i < 30; ++i) t.c.MakeDir("D" + std::to_string(10 + i));
    // D35 is node 26: top 8, the last of the 19 rows.
    HarnessResult r = t.Run(kModeAdd, std::vector{Snap(kKeyDown)} + Repeat(kDown, 3) +
                                          std::vector{Snap(kKeyDown), Snap(kKeyUp)} + Repeat(kUp, 30) +
                                          std::vector{Snap(kKeyUp), Snap(kKeyEsc)},
                            "D35");
    ASSERT_EQ(r.snapshots.size(), 5u) << r.stdErr << r.screen.Dump();
    const ScreenShot& first = r.snapshots[0];
    EXPECT_EQ(first.Text(21, 4, 5), "\xC3\xC4" "D35") << first.Dump();
    EXPECT_EQ(first.Attr(21, 6), kBar);
    EXPECT_EQ(first.Text(3, 4, 5), "\xC3\xC4" "D17");
    EXPECT_EQ(first.Text(3, 38, 4), "C:\\D");
    // Four Downs: the last node (D39) on the last row, the list scrolled
    // by one node each time; one more Down changes nothing.
    const ScreenShot& end = r.snapshots[1];
    EXPECT_EQ(end.grid, r.snapshots[2].grid);
    EXPECT_EQ(end.Text(21, 4, 5), "\xC0\xC4" "D39") << end.Dump();
    EXPECT_EQ(end.Attr(21, 6), kBar);
    EXPECT_EQ(end.Attr(20, 6), kPane);
    EXPECT_EQ(end.Text(3, 4, 5), "\xC3\xC4" "D21");
    EXPECT_EQ(end.Text(3, 38, 6), "C:\\D39");
    // Up to the root, then once more: nothing moves.
    const ScreenShot& top = r.snapshots[3];
    EXPECT_EQ(top.Text(3, 4, 3), "C:\\") << top.Dump();
    EXPECT_EQ(top.Attr(3, 4), kBar);
    EXPECT_EQ(top.Text(4, 6, 3), "D10");
    EXPECT_EQ(top.Attr(4, 6), kPane);
    EXPECT_EQ(top.Text(21, 6, 3), "D27");
    EXPECT_EQ(top.grid, r.snapshots[4].grid);
}

// A deep node with a long name runs past the pane over the divider; when it
// scrolls, nothing of it is left behind right of the pane.
TEST(AddScreen, DeepLongNamePastTheDividerScrollsClean) {
    Screens t;
    t.c.MakeDir("A/B/C/D/E/F/G/LONGNAME.EXT");
    for (int i = 0; i < 20; ++i) t.c.MakeDir("S" + std::to_string(10 + i));
    // Node 8 (depth 8, columns 27-38) on row 11; 20 Downs scroll it up by
    // two rows, 30 scroll it off the page.
    HarnessResult r =
        t.Run(kModeAdd, Repeat(kDown, 8) + std::vector{Snap(kKeyDown)} + Repeat(kDown, 11) + std::vector{Snap(kKeyDown)} +
                            Repeat(kDown, 10) + std::vector{Snap(kKeyEsc)});
    ASSERT_EQ(r.snapshots.size(), 3u) << r.stdErr << r.screen.Dump();
    const ScreenShot& on = r.snapshots[0];
    EXPECT_EQ(on.Text(11, 25, 14), "\xC0\xC4LONGNAME.EXT") << on.Dump();
    EXPECT_EQ(on.Attr(11, 38), kBar);
    EXPECT_EQ(on.Attr(11, 39), kFrame);
    EXPECT_EQ(on.Text(3, 38, 29), "C:\\A\\B\\C\\D\\E\\F\\G\\LONGNAME.EXT");
    const ScreenShot& moved = r.snapshots[1];
    EXPECT_EQ(moved.Text(9, 27, 12), "LONGNAME.EXT") << moved.Dump();
    // Past the pane the name keeps the cells' own attribute.
    EXPECT_EQ(moved.Attr(9, 38), kFrame);
    const ScreenShot& gone = r.snapshots[2];
    for (const ScreenShot* s : {&moved, &gone})
        for (int row = 5; row <= 21; ++row) {
            if (row == 9 && s == &moved) continue;
            SCOPED_TRACE(row);
            EXPECT_EQ(s->Text(row, 36, 4), "\xB3   ") << s->Dump();
            EXPECT_EQ(s->Attr(row, 37), kFrame);
        }
}

// A name that ends on the pane's last column (depth 7, columns 24-35)
// moves whole with the pane, down and back up, and leaves nothing in that
// column on the rows it left.
TEST(AddScreen, NameOnThePanesLastColumnScrollsWhole) {
    Screens t;
    t.c.MakeDir("A/B/C/D/E/F/ABCDEFGH.IJK");
    for (int i = 0; i < 20; ++i) t.c.MakeDir("S" + std::to_string(10 + i));
    // Node 7 starts on row 10; 20 Downs scroll the page by two nodes, 20
    // Ups scroll it back.
    HarnessResult r = t.Run(kModeAdd, Repeat(kDown, 20) + std::vector{Snap(kKeyUp)} + Repeat(kUp, 19) +
                                          std::vector{Snap(kKeyEsc)});
    ASSERT_EQ(r.snapshots.size(), 2u) << r.stdErr << r.screen.Dump();
    struct Expect {
        const ScreenShot* s;
        int nameRow;
    } expects[] = {{&r.snapshots[0], 8}, {&r.snapshots[1], 10}};
    for (const Expect& e : expects) {
        SCOPED_TRACE(e.nameRow);
        EXPECT_EQ(e.s->Text(e.nameRow, 22, 14), "\xC0\xC4" "ABCDEFGH.IJK") << e.s->Dump();
        for (int row = 3; row <= 21; ++row) {
            if (row == e.nameRow) continue;
            EXPECT_EQ(e.s->Char(row, 35), ' ') << row << "\n" << e.s->Dump();
        }
    }
}

// Paths longer than the mode's room are cut with "...".
TEST(TreeScreens, LongPathsCut) {
    Screens t;
    const std::string deep = "ABCDEFGH/ABCDEFGH/ABCDEFGH/ABCDEFGH";   // C:\ and 35 more
    t.c.MakeDir(deep);
    HarnessResult r = t.Run(kModeAdd, {Snap(kKeyEsc)}, deep);
    ASSERT_EQ(r.snapshots.size(), 1u) << r.stdErr;
    EXPECT_EQ(r.snapshots[0].Text(3, 37, 43), " C:\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\ABCDEFG...  ") << r.snapshots[0].Dump();
    t.c.Write("TEST.ZIP", OneMember());
    r = t.Run(kModeExtract, {Snap(kKeyEsc)}, deep, "", [] { archtest::UseZip("C:\\TEST.ZIP"); });
    ASSERT_EQ(r.snapshots.size(), 1u) << r.stdErr;
    EXPECT_EQ(r.snapshots[0].Text(3, 23, 40), "C:\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH  ") << r.snapshots[0].Dump();
    // 50 characters whole on the Extract screen; 51 are cut after the 50th.
    struct Case {
        const char* last;
        const char* shown;
    } cases[] = {
        {"ABCD", "C:\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\ABCDEF\\ABCD    "},
        {"ABCDE", "C:\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\ABCDEF\\ABCD... "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.last);
        std::string longer = deep + "/ABCDEF/" + c.last;   // C:\ and 47 or 48 more
        t.c.MakeDir(longer);
        fs::remove(treetest::UserCacheFolder() + "/TULVEXC.TRE");
        r = t.Run(kModeExtract, {Snap(kKeyEsc)}, longer, "", [] { archtest::UseZip("C:\\TEST.ZIP"); });
        ASSERT_EQ(r.snapshots.size(), 1u) << r.stdErr;
        EXPECT_EQ(r.snapshots[0].Text(3, 23, 54), c.shown) << r.snapshots[0].Dump();
    }
}

// Enter on the root: Add lists C:\*.* with the prefix C: (completed by the
// list); Extract writes into C:\.
TEST(TreeScreens, EnterOnTheRoot) {
    Screens t;
    t.c.Write("ROOT.TXT", "x");
    t.c.MakeDir("SUB");
    HarnessResult r = t.Run(kModeAdd, {kEnter, Snap(kKeyEsc), Snap(kKeyEsc)});
    ASSERT_EQ(r.snapshots.size(), 2u) << r.stdErr << r.screen.Dump();
    EXPECT_EQ(r.snapshots[0].Text(5, 37, 9), " ROOT.TXT") << r.snapshots[0].Dump();
    EXPECT_NE(r.snapshots[0].Row(25).find(" F1-Help   ENTER-Select   F6-Mask"), std::string::npos);
    EXPECT_EQ(r.snapshots[1].Text(5, 37, 9), "         ");
    ExpectLegend(r.snapshots[1], kBrowseLegend);
    EXPECT_EQ(r.report, "cur C work C prefix C:\\ zip C:\\TEST.ZIP 2\n");

    t.c.Write("TEST.ZIP", TwoMembers());
    // Enter on the root, tag A.TXT, F10, N: not deleted from the archive.
    r = t.Run(kModeExtract, {kEnter, kEnter, K(KeyF(10)), K(KeyChar('n')), kEnter, Snap(kKeyEsc)}, "", "",
              [] { archtest::UseZip("C:\\TEST.ZIP"); });
    ASSERT_EQ(r.how, HarnessResult::Returned) << r.stdErr << r.screen.Dump();
    EXPECT_EQ(ReadHostFile(t.c.Path("A.TXT")), "alpha");
    EXPECT_FALSE(fs::exists(t.c.Path("B.TXT")));
    ASSERT_EQ(r.snapshots.size(), 1u);
    EXPECT_NE(r.snapshots[0].Row(23).find("Create:  0"), std::string::npos) << r.snapshots[0].Dump();
    EXPECT_EQ(r.report, "cur C work C prefix C:\\ zip C:\\TEST.ZIP 2\n");
}

// Extracting every member with the archive erased afterwards ends the
// screen: no ZIP is in use, and no key is read after the final wait.
TEST(ExtractScreen, ArchiveErasedEndsTheScreen) {
    Screens t;
    t.c.Write("TEST.ZIP", OneMember());
    t.c.MakeDir("OUT");
    HarnessResult r = t.Run(kModeExtract, {kDown, kEnter, kEnter, K(KeyF(10)), K(KeyChar('y')), K(KeyChar('y')), kEnter},
                            "", "", [] { archtest::UseZip("C:\\TEST.ZIP"); });
    ASSERT_EQ(r.how, HarnessResult::Returned) << r.stdErr << r.screen.Dump();
    EXPECT_EQ(r.report, "cur C work C prefix C:\\OUT\\ zip  0\n");
    EXPECT_EQ(ReadHostFile(t.c.Path("OUT/A.TXT")), "alpha");
    EXPECT_FALSE(fs::exists(t.c.Path("TEST.ZIP")));
}

// F4 lists the drives over rows 10-16, columns 31-50; Esc puts back every
// cell and changes nothing; choosing D: shows D:'s tree.
TEST(TreeScreens, ChangeDrive) {
    Screens t;
    MakeBranches(t.c);
    t.d.MakeDir("DDIR");
    HarnessResult r = t.Run(kModeAdd, {Snap(KeyF(4)), Snap(kKeyEsc), Snap(KeyF(4)), K(kKeyRight), Snap(kKeyEnter), Snap(kKeyEsc)},
                            "", t.d.path);
    ASSERT_EQ(r.snapshots.size(), 5u) << r.stdErr << r.screen.Dump();
    const ScreenShot& pick = r.snapshots[1];
    EXPECT_EQ(pick.Char(10, 31), 0xC9) << pick.Dump();
    EXPECT_EQ(pick.Char(16, 50), 0xBC);
    EXPECT_EQ(pick.Attr(10, 50), 0x70);
    EXPECT_NE(pick.Text(11, 32, 18).find("C:"), std::string::npos);
    EXPECT_NE(pick.Text(11, 32, 18).find("D:"), std::string::npos);
    EXPECT_EQ(r.snapshots[0].grid, r.snapshots[2].grid) << r.snapshots[2].Dump();
    const ScreenShot& d = r.snapshots[4];
    EXPECT_EQ(d.Text(3, 4, 3), "D:\\") << d.Dump();
    EXPECT_EQ(d.Text(4, 4, 6), "\xC0\xC4" "DDIR");
    EXPECT_EQ(d.Text(5, 4, 3), "   ");
    EXPECT_EQ(d.Text(3, 38, 3), "D:\\");
    EXPECT_EQ(r.report, "cur D work D prefix  zip C:\\TEST.ZIP 2\n");
    // Esc alone leaves both drives as they were.
    r = t.Run(kModeAdd, {K(KeyF(4)), K(kKeyRight), kEsc, kEsc}, "", t.d.path);
    EXPECT_EQ(r.report, "cur C work C prefix  zip C:\\TEST.ZIP 2\n");
}

// The current directory is read in the retry pattern at the start of every
// pass: Retry reads again, Abort ends the screen on the fallback drive.
TEST(TreeScreens, RetryAndAbortReadingTheCurrentDirectory) {
    Screens t;
    MakeBranches(t.c);
    // Today's cache file: obtaining the tree does not touch C:.
    treetest::WriteCacheFiles(treetest::UserCacheFolder(), 'C', treetest::CacheBytes({{"C:\\", 0}, {"A", 1}}), t.c.path);
    auto inject = [] {
        listtest::SetMembers({"A.TXT"});
        InjectCriticalErrors('C' - 'A', 1);
    };
    HarnessResult r = t.Run(kModeAdd, {K(KeyChar('a'))}, "", "", inject);
    ASSERT_EQ(r.how, HarnessResult::Returned) << r.stdErr << r.screen.Dump();
    EXPECT_EQ(r.report, "cur C work C prefix  zip C:\\TEST.ZIP 1\n");
    r = t.Run(kModeAdd, {K(KeyChar('r')), Snap(kKeyEsc)}, "A", "", inject);
    ASSERT_EQ(r.snapshots.size(), 1u) << r.stdErr << r.screen.Dump();
    EXPECT_EQ(r.snapshots[0].Attr(4, 6), kBar) << r.snapshots[0].Dump();
}

// F4 onto a drive that is not ready raises the critical-error box; Abort
// keeps the previous drive and its tree, and the next key is read at once.
TEST(TreeScreens, ChangeDriveToANotReadyDriveAndAbort) {
    Screens t;
    MakeBranches(t.c);
    HarnessResult r = t.Run(kModeAdd, {Snap(KeyF(4)), K(kKeyRight), kEnter, Snap(KeyChar('a')), Snap(kKeyDown), Snap(kKeyEsc)},
                            "", t.d.Path("missing"));
    ASSERT_EQ(r.snapshots.size(), 4u) << r.stdErr << r.screen.Dump();
    EXPECT_EQ(r.snapshots[1].Text(21, 26, 29), "     ERROR READING DRIVE     ") << r.snapshots[1].Dump();
    const ScreenShot& after = r.snapshots[2];
    EXPECT_EQ(after.Text(3, 4, 3), "C:\\") << after.Dump();
    EXPECT_EQ(after.Text(7, 6, 1), "B");
    for (int row = 10; row <= 16; ++row) EXPECT_EQ(after.Text(row, 30, 22), r.snapshots[0].Text(row, 30, 22));
    EXPECT_EQ(r.snapshots[3].Attr(4, 6), kBar);
    EXPECT_EQ(r.report, "cur C work C prefix  zip C:\\TEST.ZIP 2\n");
}

// Today's cache file lacks NEW. Started in NEW, the tree is scanned at once
// (the way to the current directory is always in the tree) and NEW is
// highlighted. Started in a hidden folder, which no tree holds, the file
// serves, the highlight is on the root, and F8 scans again: NEW joins.
TEST(TreeScreens, UpdateTreeAndCurrentDirectoryMissingFromTheTree) {
    const std::string old = treetest::CacheBytes({{"C:\\", 0}, {"A", 1}});
    const std::string scannedBytes = treetest::CacheBytes({{"C:\\", 0}, {"A", 1}, {"NEW", 1}});
    {
        Screens t;
        t.c.MakeDir("A");
        t.c.MakeDir("NEW");
        treetest::WriteCacheFiles(treetest::UserCacheFolder(), 'C', old, t.c.path);
        HarnessResult r = t.Run(kModeAdd, {Snap(kKeyEsc)}, "NEW");
        ASSERT_EQ(r.snapshots.size(), 1u) << r.stdErr << r.screen.Dump();
        const ScreenShot& s = r.snapshots[0];
        EXPECT_EQ(s.Text(5, 4, 5), "\xC0\xC4NEW") << s.Dump();
        EXPECT_EQ(s.Attr(5, 6), kBar);
        EXPECT_EQ(s.Text(3, 38, 6), "C:\\NEW");
        EXPECT_EQ(ReadHostFile(treetest::UserCacheFolder() + "/TULVEXC.TRE"), scannedBytes);
    }
    Screens t;
    t.c.MakeDir("A");
    t.c.MakeDir("NEW");
    t.c.MakeDir(".hidden/x");
    treetest::WriteCacheFiles(treetest::UserCacheFolder(), 'C', old, t.c.path);
    HarnessResult r = t.Run(kModeAdd, {Snap(KeyF(8)), Snap(kKeyEsc)}, ".hidden/x");
    ASSERT_EQ(r.snapshots.size(), 2u) << r.stdErr << r.screen.Dump();
    const ScreenShot& cached = r.snapshots[0];
    EXPECT_EQ(cached.Text(4, 4, 3), "\xC0\xC4" "A") << cached.Dump();
    EXPECT_EQ(cached.Text(5, 4, 5), "     ");
    EXPECT_EQ(cached.Attr(3, 4), kBar);
    const ScreenShot& scanned = r.snapshots[1];
    EXPECT_EQ(scanned.Text(4, 4, 3), "\xC3\xC4" "A") << scanned.Dump();
    EXPECT_EQ(scanned.Text(5, 4, 5), "\xC0\xC4NEW");
    EXPECT_EQ(scanned.Attr(3, 4), kBar);
    EXPECT_EQ(scanned.Attr(5, 6), kPane);
    EXPECT_EQ(ReadHostFile(treetest::UserCacheFolder() + "/TULVEXC.TRE"), scannedBytes);
}

// The help topics of the browser, the file list and the drive list.
TEST(TreeScreens, HelpCategories) {
    Screens t;
    t.c.Write("F.TXT", "x");
    HarnessResult r = t.Run(kModeAdd, {K(kKeyF1), kEnter, K(kKeyF1), kEsc, K(kKeyF1), K(KeyF(4)), K(kKeyF1), kEsc, kEsc},
                            "", "", [] {
                                kitHelpRoutine = [](int category) { Report("help %d", category); };
                                listtest::SetMembers({"A.TXT"});
                            });
    ASSERT_EQ(r.how, HarnessResult::Returned) << r.stdErr << r.screen.Dump();
    EXPECT_EQ(r.report, "help 2100\nhelp 2105\nhelp 2100\nhelp 2130\ncur C work C prefix C:\\ zip C:\\TEST.ZIP 1\n");
}

// The menus run the screens: Add from the Zip menu, Extract from Unzip.
TEST(TreeScreens, BoundToTheMenus) {
    struct Case {
        int menuKey;
        const char* title;
    } cases[] = {{kcAltZ, "A D D   F I L E S"}, {kcAltU, "E X T R A C T   F I L E S"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        Screens t;
        int menuKey = c.menuKey;
        HarnessResult r = RunHeadless(t.Setup({kEnter, Snap(kKeyEsc)}), [menuKey] {
            listtest::SetMembers({"A.TXT"});
            lastMenuKey = menuKey;
            MainLoopPass();
        });
        ASSERT_EQ(r.snapshots.size(), 1u) << r.stdErr << r.screen.Dump();
        EXPECT_NE(r.snapshots[0].Row(1).find(c.title), std::string::npos) << r.snapshots[0].Dump();
    }
}

}  // namespace

// A work drive whose folder has gone: Abort at "ERROR READING DRIVE" ends
// the screen on a drive that is ready, the ZIP in use's drive, else the one
// current at start, so the next Add or Extract opens there.
TEST(TreeScreens, WorkDriveGoneGivesWayToAReadyDrive) {
    struct Case {
        const char* what;
        char mode;
        bool zipOnC;   // else on E:, gone with D:
    } cases[] = {
        {"Add, started on the lost drive", kModeAdd, true},
        {"Extract, started on the lost drive", kModeExtract, true},
        {"Add, the ZIP's drive lost too", kModeAdd, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Screens t;
        TempDir e;
        t.c.MakeDir("CDIR");
        t.d.MakeDir("DDIR");
        (c.zipOnC ? t.c : e).Write("TEST.ZIP", TwoMembers());
        HarnessSetup setup = t.Setup({K(KeyChar('a')), K(KeyChar('a')), Snap(kKeyEsc)}, "", t.d.path);
        setup.drives.push_back({'E', e.path});
        // Started on D: when the ZIP is on C:, else on C: with D: chosen since.
        if (c.zipOnC) setup.startDir = t.d.path;
        std::string dHost = t.d.path, eHost = e.path;
        char mode = c.mode;
        bool zipOnC = c.zipOnC;
        HarnessResult r = RunHeadless(setup, [=] {
            archtest::UseZip(zipOnC ? "C:\\TEST.ZIP" : "E:\\TEST.ZIP");
            if (!zipOnC) {
                DosSetDrive(3);
                workDrive = 'D';
            }
            fs::remove_all(dHost);
            fs::remove_all(eHost);
            for (int pass = 0; pass < 2; ++pass) {
                if (mode == kModeAdd) AddScreen();
                else ExtractScreen();
                Report("cur %c work %c", 'A' + DosGetDrive(), workDrive);
            }
        });
        ASSERT_EQ(r.snapshots.size(), 1u) << r.stdErr << r.screen.Dump();
        EXPECT_EQ(r.report, "cur C work C\ncur C work C\n");
        const ScreenShot& s = r.snapshots[0];
        int root = mode == kModeAdd ? 3 : 5;
        EXPECT_EQ(s.Text(root, 4, 3), "C:\\") << s.Dump();
        EXPECT_EQ(s.Text(root + 1, 6, 4), "CDIR");
    }
}

// F4 offers the drives of the user's folders: not the drive mapped only for
// the program's own directory, but a configured drive that holds it.
TEST(TreeScreens, DriveListLeavesOutTheProgramsOwnDrive) {
    for (bool programOnD : {false, true}) {
        SCOPED_TRACE(programOnD ? "program directory on D:" : "program directory on no drive");
        Screens t;
        t.c.Write("TEST.ZIP", TwoMembers());
        std::string dHost = programOnD ? t.program.dir.path : t.d.path;
        HarnessResult r = t.Run(kModeExtract, {K(KeyF(4)), Snap(kKeyEsc), kEsc}, "", dHost,
                                [] { archtest::UseZip("C:\\TEST.ZIP"); });
        ASSERT_EQ(r.snapshots.size(), 1u) << r.stdErr << r.screen.Dump();
        std::string list;
        for (int row = 11; row <= 15; ++row) list += r.snapshots[0].Text(row, 32, 18);
        EXPECT_NE(list.find("C:"), std::string::npos) << r.snapshots[0].Dump();
        EXPECT_NE(list.find("D:"), std::string::npos);
        EXPECT_EQ(list.find("Z:"), std::string::npos);
        EXPECT_EQ(r.report, "cur C work C prefix  zip C:\\TEST.ZIP 2\n");
    }
}

// A folder whose directory part is exactly 64 characters: scanned and
// cached (its sibling of 65 left out), read back from the cache, and
// reachable on both screens: Add lists its files, Extract writes into it.
TEST(TreeScreens, DirectoryPartOfSixtyFourCharacters) {
    Screens t;
    // Six levels of "\ABCDEFGn" (54) and "\ABCDEFG.H" (10).
    std::string deep;
    for (int i = 0; i < 6; ++i) deep += "ABCDEFG" + std::to_string(i) + "/";
    t.c.MakeDir(deep + "ABCDEFG.HI");
    deep += "ABCDEFG.H";
    t.c.Write(deep + "/F.TXT", "x");
    std::string dosDeep = "C:\\" + deep;
    std::replace(dosDeep.begin(), dosDeep.end(), '/', '\\');
    ASSERT_EQ(dosDeep.size(), 66u);

    HarnessResult r = t.Run(kModeAdd, {Snap(kKeyEnter), Snap(kKeyEsc), kEsc}, deep);
    ASSERT_EQ(r.snapshots.size(), 2u) << r.stdErr << r.screen.Dump();
    const ScreenShot& tree = r.snapshots[0];
    EXPECT_EQ(tree.Text(10, 24, 9), "ABCDEFG.H") << tree.Dump();
    EXPECT_EQ(tree.Attr(10, 24), kBar);
    EXPECT_EQ(tree.Text(11, 24, 10), "          ");
    EXPECT_EQ(tree.Text(3, 38, 40), dosDeep.substr(0, 37) + "...");
    EXPECT_EQ(r.snapshots[1].Text(5, 37, 6), " F.TXT") << r.snapshots[1].Dump();
    EXPECT_EQ(r.report, "cur C work C prefix " + dosDeep + "\\ zip C:\\TEST.ZIP 2\n");
    std::string cache = ReadHostFile(treetest::UserCacheFolder() + "/TULVEXC.TRE");
    EXPECT_NE(cache.find("ABCDEFG.H\x04" "7\x04\x0E"), std::string::npos);
    EXPECT_EQ(cache.find("ABCDEFG.HI"), std::string::npos);

    // A folder made now is not in the tree: it comes from the cache.
    t.c.MakeDir("LATER");
    t.c.Write("TEST.ZIP", TwoMembers());
    r = t.Run(kModeExtract, {Snap(kKeyEnter), kEnter, K(KeyF(10)), K(KeyChar('n')), kEnter, Snap(kKeyEsc)}, deep, "",
              [] { archtest::UseZip("C:\\TEST.ZIP"); });
    ASSERT_EQ(r.snapshots.size(), 2u) << r.stdErr << r.screen.Dump();
    std::string pane;
    for (int row = 5; row <= 21; ++row) pane += PaneRow(r.snapshots[0], row) + "|";
    EXPECT_EQ(pane.find("LATER"), std::string::npos) << r.snapshots[0].Dump();
    EXPECT_EQ(r.snapshots[0].Attr(12, 24), kBar);
    EXPECT_EQ(ReadHostFile(t.c.Path(deep + "/A.TXT")), "alpha");
    EXPECT_EQ(r.report, "cur C work C prefix " + dosDeep + "\\ zip C:\\TEST.ZIP 2\n");
}
