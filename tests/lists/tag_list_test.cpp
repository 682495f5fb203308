// The tag list run headless: the body fills the NameList and the member
// table, runs TagList and reports its result and the tags; the screen and
// the snapshots show the slots, marks, highlight and counts line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness/harness.h"
#include "lists/list_support.h"
#include "lists/tag_list.h"
#include "platform/term/kit.h"
#include "screen/colours.h"
#include "screen/video.h"

namespace {

using namespace listtest;

// Runs the tag list with scripted keys and checks its return value, its tags and what it draws.
// RunList loads a ListSetup into the shared list and archive tables, calls TagList and reports
// four lines, which Expect rebuilds for comparison; snapshots, each taken before its key is
// delivered, go to the highlight helpers. Most positions follow from the page layout: items run
// down the columns, 15 cells apart. The Add and Extract area has 17 rows by 3 columns, 51 items,
// and the Delete area 19 rows by 5 columns, 95 items.
struct ListSetup {
    std::vector<std::string> names;
    std::vector<std::string> members;
    char mode = kModeAdd;
    std::string prefix = "C:";
    bool deleteArea = false;   // the Delete screen's rectangle (3, 4, 21, 75)
};

// The setup comes in by value so that a caller can add drives; its keys are always replaced by the
// `keys` argument.
HarnessResult RunList(const ListSetup& list, const std::vector<ScriptKey>& keys, HarnessSetup setup = {}) {
    setup.keys = keys;
    return RunHeadless(setup, [&] {
        WatchMessages();
        SetMembers(list.members);
        SetNames(list.names);
        std::snprintf(dirPrefix, sizeof dirPrefix, "%s", list.prefix.c_str());
        int last = static_cast<int>(list.names.size()) - 1;
        // The rectangle follows deleteArea and not the mode, so a Delete test that wants its own
        // screen area has to set both.
        int result = list.deleteArea
                         ? TagList(nameList, 3, 4, 21, 75, last, colours.panelAttr, list.mode)
                         : TagList(nameList, 5, 38, 21, 79, last, colours.workAreaAttr, list.mode);
        Report("result %d", result);
        Report("tags %s", TagText(static_cast<int>(list.names.size())).c_str());
        Report("messages %s", messageLog.c_str());
        // Read after TagList returns, because the list completes the prefix: "C:" goes in and
        // "C:\" comes out. A prefix that already ends in a backslash is unchanged.
        Report("prefix %s", dirPrefix);
    });
}

// The lines must stay in the order of RunList's Report calls. The default prefix is the completed
// form of ListSetup's default "C:".
std::string Expect(int result, const std::string& tags, const std::string& messages = "",
                   const std::string& prefix = "C:\\") {
    return "result " + std::to_string(result) + "\ntags " + tags + "\nmessages " + messages + "\nprefix " +
           prefix + "\n";
}

// The highlight covers exactly the name's characters at (row, col).
void ExpectHighlight(const ScreenShot& shot, int row, int col, int length) {
    for (int c = col; c < col + length; ++c) EXPECT_EQ(shot.Attr(row, c), kBarAttr) << row << "," << c << shot.Dump();
    // The mark cell left of the name keeps the list colour, and so does the cell right after the
    // name: the bar is as long as the name, not as wide as the 12-character slot.
    EXPECT_EQ(shot.Attr(row, col - 1), kListAttr) << "mark cell " << row << "," << col - 1;
    EXPECT_EQ(shot.Attr(row, col + length), kListAttr) << "after name " << row << "," << col + length;
}

// Counts bar-coloured cells on the whole screen. Together with ExpectHighlight this shows that no
// old bar is left behind: one bar on F00.TXT gives 7, a forgotten second one would give more.
int HighlightCount(const ScreenShot& shot) {
    int count = 0;
    for (int row = 1; row <= 25; ++row)
        for (int col = 1; col <= 80; ++col) count += shot.Attr(row, col) == kBarAttr;
    return count;
}

// The mark of Add, Create and Delete. Joining it with + matters before names such as F38.TXT:
// written in one literal, "\x10F38" would be read as a single long hex escape.
const std::string kTri(1, '\x10');

TEST(TagList, OneItemEveryMoveKeepsTheCursorAndEnterToggles) {
    ListSetup list{{"A.TXT"}, {}};
    // With one item there is nowhere to go, so six moves in different directions must leave the
    // bar where it is. The first snapshot is taken after them and before Enter.
    HarnessResult r = RunList(list, {K(kKeyUp), K(kKeyDown), K(kKeyLeft), K(kKeyRight), K(kKeyPgUp),
                                     K(kKeyPgDn), Snap(kKeyEnter), Snap(KeyF(10))});
    ASSERT_EQ(r.how, HarnessResult::Returned) << r.stdErr;
    EXPECT_EQ(r.report, Expect(1, "1"));
    ASSERT_EQ(r.snapshots.size(), 2u);
    const ScreenShot& moved = r.snapshots[0];
    // 13 cells are the whole slot: a blank mark, the five characters of the name and seven blanks
    // of padding.
    EXPECT_EQ(moved.Text(5, 37, 13), " A.TXT       ") << moved.Dump();
    ExpectHighlight(moved, 5, 38, 5);
    EXPECT_EQ(HighlightCount(moved), 5);
    EXPECT_FALSE(moved.CursorVisible());
    const ScreenShot& tagged = r.snapshots[1];
    EXPECT_EQ(tagged.Char(5, 37), 0x10) << tagged.Dump();
    ExpectHighlight(tagged, 5, 38, 5);
    // The archive has no members, so Current is 0 and the tagged file counts as Add, not Update.
    EXPECT_EQ(tagged.Text(23, 4, 76),
              "ZIP:  TEST.ZIP          Current:  0        " + kTri + " Add:  1        > Update:  0    ");
}

TEST(TagList, EnterOnTheLastItemTogglesAndStays) {
    ListSetup list{{"A.TXT", "B.TXT", "C.TXT"}, {}};
    // Elsewhere Enter steps down after toggling. On C.TXT there is no next item, so the second
    // Enter hits the same item and takes its tag off again.
    HarnessResult r = RunList(list, {K(kKeyDown), K(kKeyDown), K(kKeyEnter), Snap(kKeyEnter), Snap(KeyF(10))});
    ASSERT_EQ(r.how, HarnessResult::Returned) << r.stdErr;
    EXPECT_EQ(r.report, Expect(0, "000"));
    EXPECT_EQ(r.snapshots[0].Char(7, 37), 0x10) << r.snapshots[0].Dump();
    ExpectHighlight(r.snapshots[0], 7, 38, 5);
    EXPECT_EQ(r.snapshots[1].Char(7, 37), ' ');
    ExpectHighlight(r.snapshots[1], 7, 38, 5);
}

TEST(TagList, DownAndUpAtThePageEdgesScrollByOneItem) {
    ListSetup list{MakeNames(60, "F%02d.TXT"), {}};
    // Two Rights lead from item 0 over 17 to 34, and 16 Downs from there to item 50 in the last
    // slot of the page.
    std::vector<ScriptKey> keys = {K(kKeyRight), K(kKeyRight)};
    for (int i = 0; i < 16; ++i) keys.push_back(K(kKeyDown));
    keys.push_back(Snap(kKeyDown));   // on the last slot, item 50
    keys.push_back(Snap(kKeyLeft));   // scrolled: item 51 there
    // The two Lefts go from item 51 over 34 to 17, still on row 21. Sixteen Ups then reach item 1
    // at the top, and one more has to scroll.
    keys.push_back(K(kKeyLeft));
    for (int i = 0; i < 16; ++i) keys.push_back(K(kKeyUp));
    keys.push_back(Snap(kKeyUp));     // top-left slot, first index 1
    keys.push_back(Snap(kKeyEsc));    // scrolled back to item 0
    HarnessResult r = RunList(list, keys);
    ASSERT_EQ(r.how, HarnessResult::Returned) << r.stdErr;
    ASSERT_EQ(r.snapshots.size(), 4u);
    const ScreenShot& last = r.snapshots[0];
    EXPECT_EQ(last.Text(21, 68, 7), "F50.TXT") << last.Dump();
    ExpectHighlight(last, 21, 68, 7);
    const ScreenShot& scrolled = r.snapshots[1];
    EXPECT_EQ(scrolled.Text(5, 38, 7), "F01.TXT") << scrolled.Dump();
    // With item 1 in the first slot the second column starts at 1 + 17 = 18.
    EXPECT_EQ(scrolled.Text(5, 53, 7), "F18.TXT");
    EXPECT_EQ(scrolled.Text(21, 68, 7), "F51.TXT");
    ExpectHighlight(scrolled, 21, 68, 7);
    EXPECT_EQ(HighlightCount(scrolled), 7);
    const ScreenShot& topLeft = r.snapshots[2];
    EXPECT_EQ(topLeft.Text(5, 38, 7), "F01.TXT") << topLeft.Dump();
    ExpectHighlight(topLeft, 5, 38, 7);
    const ScreenShot& back = r.snapshots[3];
    EXPECT_EQ(back.Text(5, 38, 7), "F00.TXT") << back.Dump();
    EXPECT_EQ(back.Text(21, 68, 7), "F50.TXT");
    ExpectHighlight(back, 5, 38, 7);
    EXPECT_EQ(HighlightCount(back), 7);
}

TEST(TagList, PgDnNeedsAnItemBeyondThePage) {
    // Cursor on (10, 53), item 22, before PgDn.
    std::vector<ScriptKey> keys = {K(kKeyRight)};
    for (int i = 0; i < 5; ++i) keys.push_back(K(kKeyDown));
    keys.push_back(K(kKeyPgDn));
    keys.push_back(Snap(kKeyEsc));
    {
        // 51 names fill exactly one page. There is no item 51 to begin a second page with, so PgDn
        // changes neither the page nor the bar.
        HarnessResult r = RunList(ListSetup{MakeNames(51, "F%02d.TXT"), {}}, keys);
        ASSERT_EQ(r.how, HarnessResult::Returned) << r.stdErr;
        const ScreenShot& s = r.snapshots[0];
        EXPECT_EQ(s.Text(5, 38, 7), "F00.TXT") << s.Dump();
        ExpectHighlight(s, 10, 53, 7);
    }
    {
        // One name more makes a second page holding a single item. Item 51 + 22 does not exist, so
        // the bar moves back to the one that does.
        HarnessResult r = RunList(ListSetup{MakeNames(52, "F%02d.TXT"), {}}, keys);
        ASSERT_EQ(r.how, HarnessResult::Returned) << r.stdErr;
        const ScreenShot& s = r.snapshots[0];
        EXPECT_EQ(s.Text(5, 37, 13), " F51.TXT     ") << s.Dump();
        ExpectHighlight(s, 5, 38, 7);
        EXPECT_EQ(HighlightCount(s), 7);
        // The other slots must be wiped, marks included; otherwise names of the first page would
        // remain beside F51.TXT.
        for (int row = 5; row <= 21; ++row)
            for (int col : {37, 52, 67}) {
                if (row == 5 && col == 37) continue;
                EXPECT_EQ(s.Text(row, col, 13), std::string(13, ' ')) << row << "," << col;
            }
    }
}

TEST(TagList, PgUpBelowOnePageOrOnTheFirstPageGoesToTheFirstItem) {
    // Two Rights and 17 Downs scroll once, so a full page up would start at 1 - 51. PgUp has to
    // stop at item 0 and also bring the bar to the top-left slot.
    std::vector<ScriptKey> scrolled = {K(kKeyRight), K(kKeyRight)};
    for (int i = 0; i < 17; ++i) scrolled.push_back(K(kKeyDown));   // first index 1
    // Here the page already starts at item 0, and PgUp still moves the bar from row 7 of the
    // second column to the first item.
    std::vector<ScriptKey> firstPage = {K(kKeyRight), K(kKeyDown), K(kKeyDown)};
    for (const auto& keys : {scrolled, firstPage}) {
        HarnessResult r = RunList(ListSetup{MakeNames(60, "F%02d.TXT"), {}},
                                  keys + std::vector<ScriptKey>{K(kKeyPgUp), Snap(kKeyEsc)});
        ASSERT_EQ(r.how, HarnessResult::Returned) << r.stdErr;
        const ScreenShot& s = r.snapshots[0];
        EXPECT_EQ(s.Text(5, 38, 7), "F00.TXT") << s.Dump();
        ExpectHighlight(s, 5, 38, 7);
        EXPECT_EQ(HighlightCount(s), 7);
    }
}

TEST(TagList, AddStopsNewFilesAtFiveHundredMembersButUpdatesStillTag) {
    // M000.TXT is a member and is tagged as an update without using up room. NEW1.TXT is the 500th
    // member, and NEW2.TXT would be the 501st.
    ListSetup list{{"M000.TXT", "NEW1.TXT", "NEW2.TXT"}, MakeNames(499, "M%03d.TXT")};
    // The message box drops keys already typed: the last ones come later.
    HarnessResult r = RunList(list, {K(kKeyEnter), K(kKeyEnter), K(kKeyEnter), K(KeyF(10), 10000, true)});
    ASSERT_EQ(r.how, HarnessResult::Returned) << r.stdErr;
    EXPECT_EQ(r.report, Expect(2, "210", "MAXIMUM FILES IN ZIP REACHED!;"));
    const ScreenShot& s = r.snapshots[0];
    EXPECT_EQ(s.Char(5, 37), '>') << s.Dump();
    EXPECT_EQ(s.Char(6, 37), 0x10);
    EXPECT_EQ(s.Char(7, 37), ' ');
    ExpectHighlight(s, 7, 38, 8);   // the refused item keeps the cursor
    EXPECT_FALSE(s.CursorVisible());
    // Current stays at the 499 members of the archive; tagged files are counted in Add and Update
    // alone.
    EXPECT_EQ(s.Text(23, 4, 76),
              "ZIP:  TEST.ZIP          Current:  499      " + kTri + " Add:  1        > Update:  1    ");
}

TEST(TagList, AtTheLimitAMemberStillTagsAsAnUpdate) {
    // Two new files against 499 members: the second is refused; the member
    // after it is tagged all the same, since an update adds no member.
    ListSetup list{{"A1.TXT", "A2.TXT", "M000.TXT"}, MakeNames(499, "M%03d.TXT")};
    // The refused Enter leaves the bar on A2.TXT, so a Down is needed to reach M000.TXT. The keys
    // after the refusal are held back, since the message box would drop them.
    HarnessResult r = RunList(list, {K(kKeyEnter), K(kKeyEnter), K(kKeyDown, 10000), K(kKeyEnter, 10000),
                                     K(KeyF(10), 10000, true)});
    ASSERT_EQ(r.how, HarnessResult::Returned) << r.stdErr;
    // The digits read A1.TXT added, A2.TXT refused, M000.TXT updated.
    EXPECT_EQ(r.report, Expect(2, "102", "MAXIMUM FILES IN ZIP REACHED!;"));
    const ScreenShot& s = r.snapshots[0];
    EXPECT_EQ(s.Char(5, 37), 0x10) << s.Dump();
    EXPECT_EQ(s.Char(6, 37), ' ');
    EXPECT_EQ(s.Char(7, 37), '>');
    ExpectHighlight(s, 7, 38, 8);
    EXPECT_EQ(s.Text(23, 4, 76),
              "ZIP:  TEST.ZIP          Current:  499      " + kTri + " Add:  1        > Update:  1    ");
}

TEST(TagList, ExtractMarksFilesOnDiskForOverwriting) {
    TempDir drive;
    drive.Write("OUT/B.TXT", "b");
    HarnessSetup setup;
    setup.drives = {{'C', drive.path}};
    ListSetup list{{"A.TXT", "B.TXT", "C.TXT"}, {"A.TXT", "B.TXT", "C.TXT"}, kModeExtract, "C:\\OUT\\"};
    // Three Enters tag all items and leave the bar on C.TXT, the last. Up goes to B.TXT and the
    // fourth Enter untags it. The second snapshot shows everything tagged, the third the state
    // after untagging.
    HarnessResult r = RunList(list, {K(kKeyEnter), K(kKeyEnter), Snap(kKeyEnter), Snap(kKeyUp), K(kKeyEnter),
                                     Snap(KeyF(10))},
                              setup);
    ASSERT_EQ(r.how, HarnessResult::Returned) << r.stdErr;
    // B.TXT is the one that goes back to 0, so the two items to be created make up the result.
    EXPECT_EQ(r.report, Expect(2, "101", "", "C:\\OUT\\"));
    const ScreenShot& all = r.snapshots[1];
    EXPECT_EQ(all.Char(5, 37), 0x10) << all.Dump();
    EXPECT_EQ(all.Char(6, 37), '>');
    EXPECT_EQ(all.Char(7, 37), 0x10);
    EXPECT_EQ(all.Text(23, 3, 77),
              "ZIP:  TEST.ZIP       Current:  3       " + kTri + " Create:  2       > Overwrite:  1    ");
    // Untagging the existing file counts it off Overwrite.
    const ScreenShot& untagged = r.snapshots[2];
    EXPECT_EQ(untagged.Char(6, 37), ' ') << untagged.Dump();
    EXPECT_EQ(untagged.Text(23, 3, 77),
              "ZIP:  TEST.ZIP       Current:  3       " + kTri + " Create:  2       > Overwrite:  0    ");
}

TEST(TagList, TaggedOnlyViewWithNothingTaggedIgnoresEditingKeys) {
    ListSetup list{MakeNames(5, "F%02d.TXT"), {}};
    // The first F9 opens the empty view and the second leaves it. If F6 opened its mask box here,
    // the keys after it would go to the editor and the later snapshots would not match.
    HarnessResult r = RunList(list, {Snap(KeyF(9)), K(kKeyEnter), K(KeyF(6)), K(KeyF(8)), K(kKeyUp), K(kKeyDown),
                                     K(kKeyLeft), K(kKeyRight), K(kKeyPgDn), K(kKeyPgUp), Snap(KeyF(9)),
                                     Snap(KeyF(10))});
    ASSERT_EQ(r.how, HarnessResult::Returned) << r.stdErr;
    EXPECT_EQ(r.report, Expect(0, "00000"));
    ASSERT_EQ(r.snapshots.size(), 3u);
    const ScreenShot& before = r.snapshots[0];
    const ScreenShot& view = r.snapshots[1];
    // 43 cells from column 37 reach column 79, the full width of the area with the first mark
    // column. The colour check also shows that no bar is drawn in the empty view.
    for (int row = 5; row <= 21; ++row) {
        EXPECT_EQ(view.Text(row, 37, 43), std::string(43, ' ')) << row << view.Dump();
        for (int col = 37; col <= 79; ++col) EXPECT_EQ(view.Attr(row, col), kListAttr);
    }
    std::string legend = "F9-Toggle       F10-Add       ESC-Exit";
    // The legend is centred: 38 characters start at 40 - 19 = 21.
    EXPECT_EQ(view.Text(25, 40 - static_cast<int>(legend.size()) / 2, static_cast<int>(legend.size())), legend);
    for (int col = 1; col <= 80; ++col) EXPECT_EQ(view.Attr(25, col), 0x70) << col;
    // Back in the full view: row 25 as it was, cursor slot kept.
    const ScreenShot& full = r.snapshots[2];
    EXPECT_EQ(full.Row(25), before.Row(25)) << full.Dump();
    EXPECT_EQ(full.Attr(25, 1), before.Attr(25, 1));
    // The second F9 brings back all names, and since the moves were ignored in the view, the bar
    // is still on item 0.
    EXPECT_EQ(full.Text(5, 38, 7), "F00.TXT");
    ExpectHighlight(full, 5, 38, 7);
}

TEST(TagList, TaggedOnlyViewShowsTaggedItemsAndRow25ComesBackOnLeaving) {
    ListSetup list{MakeNames(100, "F%02d.TXT"), MakeNames(100, "F%02d.TXT"), kModeDelete, "C:", true};
    // Each Right skips 19 items in the Delete area, so Enter tags item 38. The two snapshots show
    // the full list before F9 and the view before F10.
    std::vector<ScriptKey> keys = {K(kKeyRight), K(kKeyRight), K(kKeyEnter), Snap(KeyF(9)), Snap(KeyF(10))};
    HarnessResult r = RunList(list, keys);
    ASSERT_EQ(r.how, HarnessResult::Returned) << r.stdErr;
    // Just the first line is compared; the tags line has 100 digits.
    EXPECT_EQ(r.report.substr(0, 9), "result 1\n");
    const ScreenShot& view = r.snapshots[1];
    // The view closes the gaps: F38.TXT moves from the third column to the first slot, and the
    // slot below it is blank.
    EXPECT_EQ(view.Text(3, 3, 13), kTri + "F38.TXT     ") << view.Dump();
    EXPECT_EQ(view.Text(4, 3, 13), std::string(13, ' '));
    EXPECT_EQ(HighlightCount(view), 0);
    std::string legend = "F9-Toggle       F10-Delete       ESC-Exit";
    EXPECT_EQ(view.Text(25, 40 - static_cast<int>(legend.size()) / 2, static_cast<int>(legend.size())), legend);
    // F10 is pressed inside the view, so row 25 has to be put back on that way out as well, not
    // just by a second F9.
    EXPECT_EQ(r.screen.Row(25), r.snapshots[0].Row(25)) << r.screen.Dump();
    EXPECT_EQ(r.screen.Attr(25, 1), r.snapshots[0].Attr(25, 1));
}

TEST(TagList, TaggedOnlyViewLegendOfEachMode) {
    struct Case {
        char mode;
        const char* legend;
    };
    const Case cases[] = {
        {kModeAdd, "F9-Toggle       F10-Add       ESC-Exit"},
        {kModeExtract, "F9-Toggle       F10-Extract       ESC-Exit"},
        {kModeDelete, "F9-Toggle       F10-Delete       ESC-Exit"},
    };
    for (const Case& c : cases) {
        ListSetup list{{"A.TXT", "B.TXT"}, {"A.TXT", "B.TXT"}, c.mode, "C:"};
        list.deleteArea = c.mode == kModeDelete;
        HarnessResult r = RunList(list, {K(KeyF(9)), Snap(KeyF(10))});
        ASSERT_EQ(r.how, HarnessResult::Returned) << r.stdErr;
        const ScreenShot& view = r.snapshots[0];
        std::string legend = c.legend;
        int from = 40 - static_cast<int>(legend.size()) / 2;
        // Compares all 80 columns, so leftovers of the usual key line would show. For Add that is
        // 20 blanks, 38 characters of legend and 81 - 21 - 38 = 22 blanks.
        EXPECT_EQ(view.Row(25), std::string(static_cast<size_t>(from - 1), ' ') + legend +
                                    std::string(static_cast<size_t>(81 - from) - legend.size(), ' '))
            << c.mode << view.Dump();
        for (int col = 1; col <= 80; ++col) EXPECT_EQ(view.Attr(25, col), 0x70) << c.mode << " " << col;
    }
}

TEST(TagList, EscLeavesTheCountsLineOfItsMode) {
    struct Case {
        char mode;
        int col;
        std::string line;
    };
    const std::vector<Case> cases = {
        {kModeAdd, 4, "ZIP:  TEST.ZIP          Current:  3        " + kTri + " Add:  0        > Update:  0    "},
        {kModeExtract, 3,
         "ZIP:  TEST.ZIP       Current:  3       " + kTri + " Create:  1       > Overwrite:  0    "},
        {kModeDelete, 12, "ZIP:  TEST.ZIP          Current:  3          Delete:  1    "},
    };
    for (const Case& c : cases) {
        ListSetup list{{"A.TXT", "B.TXT", "C.TXT"}, {"A.TXT", "B.TXT", "X.TXT"}, c.mode, "C:\\"};
        // Replaces a listed name only; the archive keeps its three members, and Current stays 3.
        list.names[0] = "Q.TXT";   // not a member: Add tags it as new
        if (c.mode == kModeDelete) list.deleteArea = true;
        HarnessResult r = RunList(list, {K(kKeyEnter), K(kKeyEsc)});
        ASSERT_EQ(r.how, HarnessResult::Returned) << r.stdErr;
        // Esc returns 0 although one item is tagged: the tag array is left as it was, so a caller
        // must go by the result and not by the tags.
        EXPECT_EQ(r.report, Expect(0, "100")) << c.mode;
        EXPECT_EQ(r.screen.Text(23, c.col, static_cast<int>(c.line.size())), c.line) << c.mode << r.screen.Dump();
        EXPECT_EQ(r.screen.Attr(23, c.col), kListAttr);
    }
}

TEST(TagList, MarkColumnsOfTheAddAndDeleteAreas) {
    // Tag the top item of each column: 0, 17, 34 (Add), 0, 19, 38 (Delete).
    std::vector<ScriptKey> keys = {K(kKeyEnter), K(kKeyUp), K(kKeyRight), K(kKeyEnter), K(kKeyUp), K(kKeyRight),
                                   K(kKeyEnter), K(kKeyUp), Snap(kKeyEsc)};
    {
        HarnessResult r = RunList(ListSetup{MakeNames(60, "F%02d.TXT"), {}}, keys);
        ASSERT_EQ(r.how, HarnessResult::Returned) << r.stdErr;
        const ScreenShot& s = r.snapshots[0];
        // The marks stand one cell left of the name columns 38, 53 and 68.
        for (int col : {37, 52, 67}) EXPECT_EQ(s.Char(5, col), 0x10) << col << s.Dump();
        EXPECT_EQ(s.Text(5, 68, 12), "F34.TXT     ");
        ExpectHighlight(s, 5, 68, 7);
    }
    {
        ListSetup list{MakeNames(100, "AB%02d.C"), MakeNames(100, "AB%02d.C"), kModeDelete, "C:", true};
        // The same keys serve both areas because Enter steps down one row and the Up after it
        // returns to the top before Right is pressed.
        HarnessResult r = RunList(list, keys);
        ASSERT_EQ(r.how, HarnessResult::Returned) << r.stdErr;
        const ScreenShot& s = r.snapshots[0];
        EXPECT_EQ(s.Text(3, 3, 13), kTri + "AB00.C      ") << s.Dump();
        EXPECT_EQ(s.Text(3, 18, 13), kTri + "AB19.C      ");
        EXPECT_EQ(s.Text(3, 33, 13), kTri + "AB38.C      ");
        // The last slot of the Delete page is row 21 of the fifth column: 4 * 19 + 18 = item 94.
        EXPECT_EQ(s.Text(21, 64, 12), "AB94.C      ");
        EXPECT_EQ(s.Char(21, 63), ' ');
        ExpectHighlight(s, 3, 34, 6);
        // A slot is 13 cells, the mark and 12 for the name. The first covers columns 3 to 15 and
        // the second 18 to 30; the two cells between them are not checked.
        for (int col = 3; col <= 30; ++col) {
            if (col == 16 || col == 17) continue;   // between two slots
            EXPECT_EQ(s.Attr(3, col), kListAttr) << col;
        }
        EXPECT_EQ(s.Text(23, 12, 59), "ZIP:  TEST.ZIP          Current:  100        Delete:  3    ");
    }
}

TEST(TagList, RightNeedsTheItemOneColumnOverAndStopsAtTheLastColumn) {
    // 20 items: column 53 holds items 17-19 only.
    std::vector<ScriptKey> keys;
    for (int i = 0; i < 5; ++i) keys.push_back(K(kKeyDown));
    keys.push_back(K(kKeyRight));          // item 22 does not exist
    keys.push_back(Snap(kKeyUp));
    for (int i = 0; i < 4; ++i) keys.push_back(K(kKeyUp));
    keys.push_back(K(kKeyRight));          // item 17
    keys.push_back(Snap(kKeyRight));
    keys.push_back(Snap(kKeyLeft));        // item 34 does not exist
    keys.push_back(Snap(kKeyLeft));        // back on item 0
    keys.push_back(Snap(kKeyDown));        // nothing further left
    keys.push_back(K(kKeyDown));
    keys.push_back(K(kKeyRight));          // item 2 to item 19, the last
    keys.push_back(Snap(kKeyEsc));
    HarnessResult r = RunList(ListSetup{MakeNames(20, "F%02d.TXT"), {}}, keys);
    ASSERT_EQ(r.how, HarnessResult::Returned) << r.stdErr;
    ASSERT_EQ(r.snapshots.size(), 6u);
    // The expected cell of each snapshot, in the order the keys were sent. The repeated pairs are
    // the moves that must do nothing: Right at item 17 and Left at item 0.
    const std::vector<std::pair<int, int>> at = {{10, 38}, {5, 53}, {5, 53}, {5, 38}, {5, 38}, {7, 53}};
    for (size_t i = 0; i < at.size(); ++i) {
        ExpectHighlight(r.snapshots[i], at[i].first, at[i].second, 7);
        EXPECT_EQ(HighlightCount(r.snapshots[i]), 7) << i << r.snapshots[i].Dump();
    }
    // From the last column there is no further column, whatever lies beyond.
    HarnessResult last = RunList(ListSetup{MakeNames(200, "F%03d.TX"), {}},
                                 {K(kKeyRight), K(kKeyRight), K(kKeyRight), Snap(kKeyEsc)});
    ASSERT_EQ(last.how, HarnessResult::Returned) << last.stdErr;
    // Item 34 + 17 = 51 does exist in this list, but it lies on the next page, and Right does not
    // scroll.
    ExpectHighlight(last.snapshots[0], 5, 68, 7);
    EXPECT_EQ(HighlightCount(last.snapshots[0]), 7) << last.snapshots[0].Dump();
}

TEST(TagList, PgDnWalksTheCursorBackOntoTheLastItem) {
    // Cursor on item 39 (row 10, column 68); the next page holds 51-59 only.
    std::vector<ScriptKey> keys = {K(kKeyRight), K(kKeyRight)};
    for (int i = 0; i < 5; ++i) keys.push_back(K(kKeyDown));
    keys.push_back(K(kKeyPgDn));
    keys.push_back(Snap(kKeyEsc));
    HarnessResult r = RunList(ListSetup{MakeNames(60, "F%02d.TXT"), {}}, keys);
    ASSERT_EQ(r.how, HarnessResult::Returned) << r.stdErr;
    const ScreenShot& s = r.snapshots[0];
    // The new page starts at 51, and the old slot would hold 51 + 39 = 90. The bar ends on the
    // last item, 59, which is 8 rows below the top, at row 13.
    EXPECT_EQ(s.Text(5, 38, 7), "F51.TXT") << s.Dump();
    EXPECT_EQ(s.Text(13, 38, 7), "F59.TXT");
    ExpectHighlight(s, 13, 38, 7);
    EXPECT_EQ(HighlightCount(s), 7);
}

TEST(TagList, PgUpByAWholePageKeepsTheCursorSlot) {
    // PgDn twice (first 102), cursor on row 8; PgUp to 51 and to 0 keep
    // row 8; the third PgUp, from 0, goes to the top-left slot.
    std::vector<ScriptKey> keys = {K(kKeyPgDn), K(kKeyDown), K(kKeyDown), K(kKeyDown), K(kKeyPgDn),
                                   K(kKeyPgUp), Snap(kKeyPgUp), Snap(kKeyPgUp), Snap(kKeyEsc)};
    HarnessResult r = RunList(ListSetup{MakeNames(120, "F%03d.TX"), {}}, keys);
    ASSERT_EQ(r.how, HarnessResult::Returned) << r.stdErr;
    ASSERT_EQ(r.snapshots.size(), 3u);
    // Snapshots in order: the page from 51, the page from 0 and the jump to the top. On the first,
    // row 8 holds 51 + 3 = F054.TX.
    EXPECT_EQ(r.snapshots[0].Text(5, 38, 7), "F051.TX") << r.snapshots[0].Dump();
    EXPECT_EQ(r.snapshots[0].Text(8, 38, 7), "F054.TX");
    ExpectHighlight(r.snapshots[0], 8, 38, 7);
    EXPECT_EQ(r.snapshots[1].Text(5, 38, 7), "F000.TX") << r.snapshots[1].Dump();
    ExpectHighlight(r.snapshots[1], 8, 38, 7);
    EXPECT_EQ(HighlightCount(r.snapshots[1]), 7);
    ExpectHighlight(r.snapshots[2], 5, 38, 7);
    EXPECT_EQ(HighlightCount(r.snapshots[2]), 7) << r.snapshots[2].Dump();
}

TEST(TagList, F8ClearsEveryTagAndTheCountsAndKeepsTheCursor) {
    ListSetup list{{"A.TXT", "B.TXT", "C.TXT", "D.TXT"}, {"B.TXT"}};
    // The two Enters tag one new file and one member, so both counts stand at 1 when F8 clears
    // them, and the bar has moved on to C.TXT in row 7.
    HarnessResult r = RunList(list, {K(kKeyEnter), K(kKeyEnter), K(KeyF(8)), Snap(KeyF(10))});
    ASSERT_EQ(r.how, HarnessResult::Returned) << r.stdErr;
    EXPECT_EQ(r.report, Expect(0, "0000"));
    const ScreenShot& s = r.snapshots[0];
    for (int row = 5; row <= 8; ++row) EXPECT_EQ(s.Char(row, 37), ' ') << row << s.Dump();
    ExpectHighlight(s, 7, 38, 5);
    EXPECT_EQ(HighlightCount(s), 5);
    // Current still shows the one member, as clearing tags does not touch the archive.
    EXPECT_EQ(s.Text(23, 4, 76),
              "ZIP:  TEST.ZIP          Current:  1        " + kTri + " Add:  0        > Update:  0    ");
}

TEST(TagList, TaggedOnlyViewPagesThroughTheTaggedItems) {
    // All 120 members tagged by mask; the Delete area holds 95 a page.
    ListSetup list{MakeNames(120, "F%03d.TX"), MakeNames(120, "F%03d.TX"), kModeDelete, "C:\\", true};
    // Enter right after F6 accepts the preset "*.*". PgDn and PgUp are then pressed inside the
    // view and page through the tagged items.
    std::vector<ScriptKey> keys = {K(KeyF(6)), K(kKeyEnter), K(KeyF(9)), K(kKeyPgDn), Snap(kKeyPgUp),
                                   Snap(kKeyEsc)};
    HarnessResult r = RunList(list, keys);
    ASSERT_EQ(r.how, HarnessResult::Returned) << r.stdErr;
    const ScreenShot& second = r.snapshots[0];
    EXPECT_EQ(second.Text(3, 3, 8), kTri + "F095.TX") << second.Dump();
    // The second page holds items 95 to 119, 25 in all: 19 in the first column and 6 in the
    // second, so the last one is in row 8 and row 9 is blank.
    EXPECT_EQ(second.Text(8, 18, 8), kTri + "F119.TX");
    EXPECT_EQ(second.Text(9, 18, 8), std::string(8, ' '));
    EXPECT_EQ(second.Text(3, 33, 13), std::string(13, ' '));
    EXPECT_EQ(HighlightCount(second), 0);
    EXPECT_EQ(r.snapshots[1].Text(3, 3, 8), kTri + "F000.TX") << r.snapshots[1].Dump();
    // Esc in the view puts row 25 back and keeps the counts of the moment.
    EXPECT_EQ(r.screen.Row(25).find("F9-Toggle"), std::string::npos) << r.screen.Dump();
    // Text and colour are both checked, since a legend blanked out but left in its colour would
    // pass the search for "F9-Toggle".
    EXPECT_NE(r.screen.Attr(25, 1), 0x70);
    EXPECT_EQ(r.screen.Text(23, 12, 59), "ZIP:  TEST.ZIP          Current:  120        Delete:  120  ");
}

TEST(TagList, UntagDecidesFromTheArchiveAndTheDiskAgain) {
    // The lower-case member c.txt, whose file C.TXT exists: the mask tags
    // it for overwriting, Enter counts it off Overwrite and tags it again.
    TempDir drive;
    drive.Write("OUT/C.TXT", "c");
    HarnessSetup setup;
    setup.drives = {{'C', drive.path}};
    ListSetup list{{"c.txt"}, {"c.txt"}, kModeExtract, "C:\\OUT\\"};
    // The list has one item, so the bar stays on it and each Enter toggles the same tag: set by
    // the mask, removed, set again.
    HarnessResult r = RunList(list, {K(KeyF(6)), K(kKeyEnter), Snap(kKeyEnter), Snap(kKeyEnter), Snap(KeyF(10))},
                              setup);
    ASSERT_EQ(r.how, HarnessResult::Returned) << r.stdErr;
    ASSERT_EQ(r.snapshots.size(), 3u);
    EXPECT_EQ(r.snapshots[0].Char(5, 37), '>') << r.snapshots[0].Dump();
    EXPECT_EQ(r.snapshots[0].Text(23, 3, 77),
              "ZIP:  TEST.ZIP       Current:  1       " + kTri + " Create:  0       > Overwrite:  1    ");
    // Overwrite falls to 0 and Create stays 0. Had untagging missed the file because of the letter
    // case, the wrong count would have gone down.
    EXPECT_EQ(r.snapshots[1].Char(5, 37), ' ');
    EXPECT_EQ(r.snapshots[1].Text(23, 3, 77),
              "ZIP:  TEST.ZIP       Current:  1       " + kTri + " Create:  0       > Overwrite:  0    ");
    EXPECT_EQ(r.snapshots[2].Char(5, 37), '>');
    // The tag set by Enter is a 2 again, the same as the mask gave: both ways compare c.txt with
    // C.TXT letter case aside.
    EXPECT_EQ(r.report, Expect(1, "2", "", "C:\\OUT\\"));
}

// Writes the category in force when F1 is pressed, which makes the help context of the list
// visible in the report.
void RecordHelp(int category) { Report("help %d", category); }

TEST(TagList, HelpCategoryOfTheModeAtEveryKeyRead) {
    const std::vector<std::pair<char, int>> cases = {{kModeAdd, 2105}, {kModeExtract, 3100}, {kModeDelete, 3200}};
    for (auto [mode, category] : cases) {
        HarnessSetup setup;
        // F1 comes once before and once after a move, so the category has to hold beyond the first
        // key.
        setup.keys = {K(kKeyF1), K(kKeyDown), K(kKeyF1), K(kKeyEsc)};
        // A plain copy for the lambda, since C++17 does not let it capture the structured binding
        // `mode`.
        char m = mode;
        HarnessResult r = RunHeadless(setup, [m] {
            kitHelpRoutine = RecordHelp;
            SetMembers({"A.TXT", "B.TXT"});
            SetNames({"A.TXT", "B.TXT"});
            std::snprintf(dirPrefix, sizeof dirPrefix, "C:\\");
            // Starts from category 0, so the expected number can come from nothing but the list
            // itself.
            KitSetHelpCategory(0);
            // All three modes use the same rectangle here, so the category can depend on the mode
            // alone.
            TagList(nameList, 5, 38, 21, 79, 1, colours.workAreaAttr, m);
        });
        ASSERT_EQ(r.how, HarnessResult::Returned) << r.stdErr;
        std::string line = "help " + std::to_string(category) + "\n";
        // This body reports neither result nor tags, so the report must consist of exactly the two
        // help lines.
        EXPECT_EQ(r.report, line + line) << mode;
    }
}

}  // namespace
