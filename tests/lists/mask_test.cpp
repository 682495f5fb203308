// Mask selection: the 8.3 matcher as a table, and F6 in running tag lists
// over files on a temporary drive.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness/harness.h"
#include "lists/list_support.h"
#include "lists/mask.h"
#include "lists/tag_list.h"
#include "platform/term/kit.h"
#include "screen/colours.h"
#include "screen/video.h"

namespace {

using namespace listtest;

// Checks mask selection at two levels: the matcher called directly on a table of pairs, and F6
// pressed inside a running tag list. For the second, RunMaskList takes the list names, the archive
// members and a key script, runs TagList headless over a temporary C: drive and hands back a
// report line and screen snapshots. Those tests then compare the result, the tag digits, the
// logged messages and the marks and counts on screen. A snapshot shows the screen as it stood
// before its key was delivered, so the effect of a key is seen in the snapshot of a later one.
TEST(MaskMatches, EightThreeWildcardsLetterCaseAside) {
    struct Case {
        const char* mask;
        const char* name;
        bool match;
    };
    const std::vector<Case> cases = {
        {"*", "README", true},           {"*", "README.TXT", false},
        {"A*.TXT", "ABC.TXT", true},     {"A*.TXT", "A.TXT", true},
        {"A*.TXT", "B.TXT", false},      {"*.T", "A.TXT", false},
        {"*.T??", "A.TXT", true},        {"*.T??", "A.TX", true},
        {"AB???.*", "AB.TXT", true},     {"?", "A", true},
        {"?", "AB", false},              {"AB", "AB.C", false},
        {"ABCDEFGHIJ.TXT", "ABCDEFGH.TXT", true},
        {"*.TXTX", "A.TXT", true},       {"", "A.TXT", false},
        {"", "A", false},                {"*.*", "README", true},
        {"*.*", "A.TXT", true},          {"*.", "README", true},
        {"*.", "A.TXT", false},          {"A.TXT", "A.TXT", true},
        {"A.TXT", "A.TXX", false},       {"A.BAT", "A.TXT", false},
        {"A", "AB", false},              {"AB", "A", false},
        {"????????.???", "ABCDEFGH.TXT", true},
        {"?????.?", "AB.T", true},       {"*.TXT", "readme.txt", true},
        {"R*.*", "readme.txt", true},    {"*.*", "readme.txt", true},
        {"*.XML", "content.xml", true},  {"MIMETYPE", "mimetype", true},
        {"MIMETYPE", "mimetype.x", false}, {"B*.*", "readme.txt", false},
        {"*.XML", "content.xmx", false},
        {"??????.???", "readme.txt", true},
        {"*.TXT", "README.TXT", true},   {"*.TXT", "README.DOC", false},
    };
    // MaskMatches takes the name first and the mask second, the reverse of the table's column
    // order.
    for (const Case& c : cases) EXPECT_EQ(MaskMatches(c.name, c.mask), c.match) << c.mask << " vs " << c.name;
}

// Stands in for the help screen, so that F1 leaves a line in the report instead of opening
// anything.
void RecordHelp(int category) { Report("help %d", category); }

// The names fill the list on screen and the members fill the archive. They are separate because
// Add lists files that may or may not be members yet, and that difference decides between a new
// file and an update.
struct MaskSetup {
    std::vector<std::string> names;
    std::vector<std::string> members;
    char mode;
};

// Runs a tag list in `mode` over `names` with the files of `drive`'s DIR
// folder; `keys` drive it and must end it.
HarnessResult RunMaskList(const TempDir& drive, const MaskSetup& list, const std::vector<ScriptKey>& keys) {
    HarnessSetup setup;
    setup.drives = {{'C', drive.path}};
    setup.keys = keys;
    return RunHeadless(setup, [&] {
        // The hook has to be in place before TagList runs, since messageLog is filled while a box
        // is being flushed to the display.
        WatchMessages();
        kitHelpRoutine = RecordHelp;
        FillRect(1, 1, 25, 80, 0xB1, 0x09);   // so that a restored area shows
        SetMembers(list.members);
        SetNames(list.names);
        std::snprintf(dirPrefix, sizeof dirPrefix, "C:\\DIR\\");
        // TagList takes the index of the last item, not a count: five names give 4.
        int last = static_cast<int>(list.names.size()) - 1;
        // The mode also picks the rectangle. Delete starts at row 3 with its marks in column 3,
        // while Add and Extract start at row 5 with their marks in column 37, which is why the
        // tests look for marks in different cells.
        int result = list.mode == kModeDelete
                         ? TagList(nameList, 3, 4, 21, 75, last, colours.panelAttr, list.mode)
                         : TagList(nameList, 5, 38, 21, 79, last, colours.workAreaAttr, list.mode);
        // One digit per name in list order, 0 for untagged, 1 for Add, Create or Delete and 2 for
        // Update or Overwrite. Each logged message ends in a semicolon, so a run without any
        // leaves a blank after "messages".
        Report("result %d tags %s messages %s", result, TagText(static_cast<int>(list.names.size())).c_str(),
               messageLog.c_str());
    });
}

// The box opens with "*.*" in its field and the first typed character replaces it. Mask("")
// therefore accepts "*.*" and is not the empty mask; that one needs Ctrl-Y before Enter.
std::vector<ScriptKey> Mask(const std::string& text) {
    return std::vector<ScriptKey>{K(KeyF(6))} + TypeKeys(text) + std::vector<ScriptKey>{K(kKeyEnter)};
}

TEST(SelectByMask, BoxAndEditorOnStarDotStarAndEscTagsNothing) {
    TempDir drive;
    drive.Write("DIR/A.TXT", "a");
    MaskSetup list{{"A.TXT", "B.TXT"}, {}, kModeAdd};
    // The three snapshots show the list before F6, the box before Esc and the list again before
    // F10. F1 is pressed while the box is open, so the help line must carry the box's own
    // category.
    HarnessResult r = RunMaskList(drive, list, {Snap(KeyF(6)), K(kKeyF1), Snap(kKeyEsc), Snap(KeyF(10))});
    ASSERT_EQ(r.how, HarnessResult::Returned) << r.stdErr;
    EXPECT_EQ(r.report, "help 2110\nresult 0 tags 00 messages \n");
    ASSERT_EQ(r.snapshots.size(), 3u);
    const ScreenShot& box = r.snapshots[1];
    EXPECT_EQ(box.Char(10, 30), 0xC9) << box.Dump();
    EXPECT_EQ(box.Char(10, 49), 0xBB);
    EXPECT_EQ(box.Char(12, 30), 0xC8);
    EXPECT_EQ(box.Char(12, 49), 0xBC);
    EXPECT_EQ(box.Char(11, 30), 0xBA);
    EXPECT_EQ(box.Char(11, 49), 0xBA);
    // The title fills the 18 cells between the corners: 3 line characters, 12 of " Enter Mask "
    // and 3 more.
    EXPECT_EQ(box.Text(10, 31, 18), std::string(3, '\xCD') + " Enter Mask " + std::string(3, '\xCD'));
    EXPECT_EQ(box.Text(11, 31, 18), "   *.*            ");
    for (int row = 10; row <= 12; ++row)
        for (int col = 30; col <= 49; ++col) {
            if (row == 11 && col >= 34 && col <= 45) continue;   // the editor's field
            EXPECT_EQ(box.Attr(row, col), 0x70) << row << "," << col;
        }
    // The field covers columns 34 to 45. With the three characters of "*.*" in it the cursor waits
    // just behind them, at 34 + 3 = 37.
    EXPECT_EQ(box.cursorRow, 11);
    EXPECT_EQ(box.cursorCol, 37);
    // After Esc the area is as before F6 (column 50 included); the list is redrawn.
    const ScreenShot& before = r.snapshots[0];
    const ScreenShot& after = r.snapshots[2];
    // 21 cells from column 30 reach column 50, one past the right edge of the box, so a box that
    // saved or restored one column too few or too many would show here.
    for (int row = 10; row <= 12; ++row)
        EXPECT_EQ(after.Text(row, 30, 21), before.Text(row, 30, 21)) << row << after.Dump();
    EXPECT_FALSE(after.CursorVisible());
}

TEST(SelectByMask, AddStopsAtFiveHundredMembersAfterTheFirstNewFile) {
    TempDir drive;
    for (const char* name : {"N1.TXT", "N2.TXT", "N3.TXT"}) drive.Write(std::string("DIR/") + name, "x");
    // 499 members leave room for one more: N1.TXT makes 500 and N2.TXT is refused.
    MaskSetup list{{"N1.TXT", "N2.TXT", "N3.TXT"}, MakeNames(499, "M%03d.TXT"), kModeAdd};
    // F10 is held back because the message box drops keys that are already waiting; its last
    // argument asks for a snapshot.
    HarnessResult r =
        RunMaskList(drive, list, {Snap(KeyF(6)), K(kKeyEnter), K(KeyF(10), 10000, true)});
    ASSERT_EQ(r.how, HarnessResult::Returned) << r.stdErr;
    // The message stands in the log once although two files are left over, so N3.TXT must not
    // bring up a second box. The tag made before the limit stays.
    EXPECT_EQ(r.report, "result 1 tags 100 messages MAXIMUM FILES IN ZIP REACHED!;\n");
    ASSERT_EQ(r.snapshots.size(), 2u);
    const ScreenShot& s = r.snapshots[1];
    EXPECT_EQ(s.Char(5, 37), 0x10) << s.Dump();
    EXPECT_EQ(s.Text(23, 4, 76),
              "ZIP:  TEST.ZIP          Current:  499      \x10 Add:  1        > Update:  0    ");
    for (int row = 10; row <= 12; ++row)   // the box is gone
        EXPECT_EQ(s.Text(row, 30, 21), r.snapshots[0].Text(row, 30, 21)) << row;
}

TEST(SelectByMask, AddTagsWhatTheDirectorySearchFinds) {
    // GONE.TXT has no file any more and SUB.TXT is a directory: the search
    // for ordinary files finds neither, however well the names match.
    TempDir drive;
    for (const char* name : {"A.TXT", "B.TXT", "C.DOC"}) drive.Write(std::string("DIR/") + name, "x");
    drive.MakeDir("DIR/SUB.TXT");
    // Expected digits in this order: A.TXT is new (1), B.TXT is a member (2), C.DOC fails the
    // mask, and the last two are not found by the search (0 each). The result 2 is Add 1 plus
    // Update 1.
    MaskSetup list{{"A.TXT", "B.TXT", "C.DOC", "GONE.TXT", "SUB.TXT"}, {"B.TXT"}, kModeAdd};
    HarnessResult r = RunMaskList(drive, list, Mask("*.TXT") + std::vector<ScriptKey>{Snap(KeyF(10))});
    ASSERT_EQ(r.how, HarnessResult::Returned) << r.stdErr;
    EXPECT_EQ(r.report, "result 2 tags 12000 messages \n");
    EXPECT_EQ(r.snapshots[0].Text(23, 4, 76),
              "ZIP:  TEST.ZIP          Current:  1        \x10 Add:  1        > Update:  1    ");
}

TEST(SelectByMask, ItemsTaggedBeforeAndFoundByTheSearchAreNotCountedAgain) {
    struct Case {
        char mode;
        std::vector<std::string> members;
        std::vector<ScriptKey> byHand;   // tags one item whose file is on disk
        const char* report;
        // The counts line starts in column 4 for Add and column 3 for Extract.
        int countsCol;
        std::string counts;
    };
    const std::vector<Case> cases = {
        // B.TXT is a member (Update); the search finds its file again.
        {kModeAdd, {"B.TXT"}, {K(kKeyDown), K(kKeyEnter)}, "result 2 tags 12 messages \n", 4,
         "ZIP:  TEST.ZIP          Current:  1        \x10 Add:  1        > Update:  1    "},
        // A.TXT's file exists (Overwrite); B.TXT is left to pass 2 (Create).
        {kModeExtract, {"A.TXT", "B.TXT"}, {K(kKeyEnter)}, "result 2 tags 21 messages \n", 3,
         "ZIP:  TEST.ZIP       Current:  2       \x10 Create:  1       > Overwrite:  1    "},
    };
    for (const Case& c : cases) {
        TempDir drive;
        drive.Write("DIR/A.TXT", "a");
        // In Extract B.TXT stays off the disk, so the search cannot find it and it has to be
        // tagged as Create.
        if (c.mode == kModeAdd) drive.Write("DIR/B.TXT", "b");
        MaskSetup list{{"A.TXT", "B.TXT"}, c.members, c.mode};
        HarnessResult r = RunMaskList(drive, list, c.byHand + Mask("") + std::vector<ScriptKey>{Snap(KeyF(10))});
        ASSERT_EQ(r.how, HarnessResult::Returned) << r.stdErr;
        EXPECT_EQ(r.report, c.report) << c.mode;
        EXPECT_EQ(r.snapshots[0].Text(23, c.countsCol, static_cast<int>(c.counts.size())), c.counts)
            << c.mode << r.snapshots[0].Dump();
    }
}

TEST(SelectByMask, ExtractOverwritesFilesOnDiskCreatesTheRestAndKeepsEarlierTags) {
    TempDir drive;
    drive.Write("DIR/A.TXT", "a");
    drive.Write("DIR/C.TXT", "c");
    drive.Write("DIR/E.TXT", "e");   // on disk but not a member: no item
    drive.Write("DIR/F.TXT", "f");   // found as F.TXT, the member "f.txt" letter case aside
    std::vector<std::string> names = {"A.TXT", "B.TXT", "C.TXT", "D.DOC", "f.txt"};
    MaskSetup list{names, names, kModeExtract};
    // D.DOC tagged by hand first (Create 1), then "*.*".
    HarnessResult r = RunMaskList(drive, list,
                                  std::vector<ScriptKey>{K(kKeyDown), K(kKeyDown), K(kKeyDown), K(kKeyEnter)} +
                                      Mask("") + std::vector<ScriptKey>{Snap(KeyF(10))});
    ASSERT_EQ(r.how, HarnessResult::Returned) << r.stdErr;
    // A.TXT, C.TXT and f.txt exist on disk and get 2, B.TXT gets 1 from the mask, and D.DOC keeps
    // the 1 it got by hand. That makes Create 2 and Overwrite 3; counting D.DOC again would show
    // Create 3.
    EXPECT_EQ(r.report, "result 5 tags 21212 messages \n");
    const ScreenShot& s = r.snapshots[0];
    EXPECT_EQ(s.Char(5, 37), '>') << s.Dump();
    EXPECT_EQ(s.Char(6, 37), 0x10);
    EXPECT_EQ(s.Char(7, 37), '>');
    EXPECT_EQ(s.Char(8, 37), 0x10);
    EXPECT_EQ(s.Char(9, 37), '>');
    EXPECT_EQ(s.Text(23, 3, 77),
              "ZIP:  TEST.ZIP       Current:  5       \x10 Create:  2       > Overwrite:  3    ");
}

TEST(SelectByMask, DeleteMatchesNamesLetterCaseAside) {
    struct Case {
        const char* mask;
        const char* tags;
        int result;
    };
    // Members: A.TXT, B.DOC, c.txt, D.TXT; the mask comes upper-cased.
    const std::vector<Case> cases = {
        {"*.txt", "1011", 3}, {"C.*", "0010", 1}, {"C.TXT", "0010", 1}, {"?.*", "1111", 4}, {"*.*", "1111", 4},
        {"", "0000", 0},
    };
    for (const Case& c : cases) {
        // The drive stays empty: Delete matches the mask against the listed members and needs no
        // files on disk.
        TempDir drive;
        std::vector<std::string> names = {"A.TXT", "B.DOC", "c.txt", "D.TXT"};
        MaskSetup list{names, names, kModeDelete};
        std::vector<ScriptKey> keys = {K(KeyF(6))};
        // Ctrl-Y empties the field for the empty mask.
        if (*c.mask == '\0') keys.push_back(K(KeyCtrl('Y')));
        keys = keys + TypeKeys(c.mask) + std::vector<ScriptKey>{K(kKeyEnter), Snap(KeyF(10))};
        HarnessResult r = RunMaskList(drive, list, keys);
        ASSERT_EQ(r.how, HarnessResult::Returned) << r.stdErr;
        EXPECT_EQ(r.report, "result " + std::to_string(c.result) + " tags " + c.tags + " messages \n") << c.mask;
        char line[80];
        // The count is padded to five places, which brings the line to the 59 characters read from
        // column 12.
        std::snprintf(line, sizeof line, "ZIP:  TEST.ZIP          Current:  4          Delete:  %-5d", c.result);
        EXPECT_EQ(r.snapshots[0].Text(23, 12, 59), line) << c.mask;
    }
}

// A 12-character mask fills the field: the box stays until the Enter typed
// after it, which must not reach the list (it would tag A.TXT under the bar).
TEST(SelectByMask, FullMaskStaysInTheBoxUntilEnter) {
    TempDir drive;
    // THUMBN~1.PNG has 8 + 1 + 3 = 12 characters, exactly the width of the field.
    std::vector<std::string> names = {"A.TXT", "THUMBN~1.PNG", "B.PNG"};
    MaskSetup list{names, names, kModeDelete};
    HarnessResult r = RunMaskList(drive, list,
                                  std::vector<ScriptKey>{K(KeyF(6))} + TypeKeys("thumbn~1.png") +
                                      std::vector<ScriptKey>{Snap(KeyChar('x')), Snap(kKeyEnter), Snap(KeyF(10))});
    ASSERT_EQ(r.how, HarnessResult::Returned) << r.stdErr;
    EXPECT_EQ(r.report, "result 1 tags 010 messages \n");
    ASSERT_EQ(r.snapshots.size(), 3u);
    for (int i : {0, 1}) {   // before and after the ignored "x"
        const ScreenShot& box = r.snapshots[static_cast<size_t>(i)];
        EXPECT_EQ(box.Char(10, 30), 0xC9) << box.Dump();
        EXPECT_EQ(box.Text(11, 34, 12), "THUMBN~1.PNG") << i;
        EXPECT_EQ(box.cursorRow, 11);
        // With the field full the cursor rests on its last cell, 34 + 11 = 45, not behind it.
        EXPECT_EQ(box.cursorCol, 45);
    }
    // Row 3 is A.TXT, the item under the bar, and must be unmarked; row 4 is the one the mask
    // names.
    EXPECT_EQ(r.snapshots[2].Char(3, 3), ' ') << r.snapshots[2].Dump();
    EXPECT_EQ(r.snapshots[2].Char(4, 3), 0x10);
    EXPECT_EQ(r.snapshots[2].Text(23, 12, 59), "ZIP:  TEST.ZIP          Current:  3          Delete:  1    ");
}

TEST(SelectByMask, EmptyMaskTagsNothingInAddAndExtract) {
    for (char mode : {kModeAdd, kModeExtract}) {
        TempDir drive;
        drive.Write("DIR/A.TXT", "a");
        drive.Write("DIR/B.TXT", "b");
        std::vector<std::string> names = {"A.TXT", "B.TXT"};
        MaskSetup list{names, names, mode};
        // Both files exist and both are members, so "*.*" would tag them in either mode. Ctrl-Y
        // clears that default first, and the empty mask must then tag nothing, neither from the
        // disk search nor from the members left over in Extract.
        HarnessResult r = RunMaskList(drive, list, {K(KeyF(6)), K(KeyCtrl('Y')), K(kKeyEnter), K(KeyF(10))});
        ASSERT_EQ(r.how, HarnessResult::Returned) << r.stdErr;
        EXPECT_EQ(r.report, "result 0 tags 00 messages \n") << mode;
    }
}

}  // namespace
