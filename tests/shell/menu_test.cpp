// The menu bar, its pull-down menus and the status panel, driven headless
// through the main loop with key scripts; the percentage as a table.
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "catalogue/archive.h"
#include "harness/harness.h"
#include "platform/term/kit.h"
#include "platform/term/video.h"
#include "screen/colours.h"
#include "screen/keycode.h"
#include "screen/screen.h"
#include "screen/video.h"
#include "shell/menu.h"
#include "shell/startup.h"

namespace {

// The colour set (display mode 3, the harness default).
constexpr uint8_t kMenu = 0x70, kHot = 0x74, kBar = 0x4F, kFrame = 0x1E, kPanel = 0x1F;
// The shade and attribute that PaintBackground leaves in a cell. IsBackground needs both to match,
// so a leftover blank in the right colour or a shade in the wrong colour both count as damage.
constexpr uint8_t kShade = 0xB1, kShadeAttr = 0x09;

// Takes the script by value so that a braced list or a named vector can be passed. The other
// settings keep the harness defaults.
HarnessSetup Keys(std::vector<ScriptKey> keys) {
    HarnessSetup setup;
    setup.keys = std::move(keys);
    return setup;
}

// These read the live screenGrid, so a menu command can look at the screen while it runs; a
// ScreenShot shows it at a snapshot or at the end of the run. A cell is two bytes, the character
// and then its attribute, hence the + 1 below.
uint8_t GridChar(int row, int col) { return screenGrid[GridOffset(row, col)]; }
uint8_t GridAttr(int row, int col) {
    return screenGrid[GridOffset(row, col) + 1];
}

// True when the rectangle shows the main loop's background.
bool IsBackground(const ScreenShot& shot, int top, int left, int bottom, int right) {
    // Both corners belong to the rectangle, so a single column is written with left equal to
    // right.
    for (int row = top; row <= bottom; ++row)
        for (int col = left; col <= right; ++col)
            if (shot.Char(row, col) != kShade || shot.Attr(row, col) != kShadeAttr) return false;
    return true;
}

// Every cell of the segment has attribute `attr`.
bool AttrRun(const ScreenShot& shot, int row, int left, int right, uint8_t attr) {
    for (int col = left; col <= right; ++col)
        if (shot.Attr(row, col) != attr) return false;
    return true;
}

// A menu table like the program's whose commands report what they find.
// The Zip commands report the pull-down cells while they run and then draw
// over the whole work area, as a real screen would.
template <int M, int I>
void Probe() {
    // A menu command is a plain function pointer without arguments, so the menu M and the item I,
    // both counted from 0, are template arguments. The report shows which command ran and what
    // lastMenuKey held at that moment.
    Report("ran %d.%d lastMenuKey %d", M, I, lastMenuKey);
    if (M == 1) {
        // Reads the open Zip box: its top left and bottom right corners, then the first letter of
        // this item's text. The attributes come from column 13, one past the hot letter in column
        // 12, so they show whether the row is highlighted (4F) or plain (70).
        Report("frame %02X %02X text %c row3 %02X row4 %02X", GridChar(2, 10), GridChar(5, 20),
               GridChar(3 + I, 12), GridAttr(3, 13), GridAttr(4, 13));
        // Covers the open pull-down too, so that any cell the menu bar restores afterwards stands
        // out from the Z's around it.
        FillRect(2, 1, 24, 80, 'Z', 0x07);
    } else {
        // Where the title mark and the box corner were while the menu was open.
        constexpr int markCol[4] = {2, 11, 17, 25};
        // With the box closed, row 2 is background again (B1) and row 1 has a blank (20) where the
        // vertical mark was. A box still open would give C1 and B3 instead.
        Report("under %02X %02X", GridChar(2, markCol[M]), GridChar(1, markCol[M]));
    }
}

// The items live apart from the menus that point at them. A test may therefore change probeItems
// after BuildProbeTable, and the menu bar will see the change through probeTable.
MenuItem probeItems[4][2];
Menu probeTable[4];

void BuildProbeTable() {
    void (*probes[4][2])() = {{Probe<0, 0>, Probe<0, 1>},
                              {Probe<1, 0>, Probe<1, 1>},
                              {Probe<2, 0>, Probe<2, 1>},
                              {Probe<3, 0>, Probe<3, 1>}};
    // Titles, texts and hot letters are copied from the real table, so the layout stays the
    // program's own and just the commands differ. Two items are copied per menu.
    for (int m = 0; m < 4; ++m) {
        probeTable[m] = menuTable[m];
        for (int i = 0; i < 2; ++i) {
            probeItems[m][i] = menuTable[m].items[i];
            probeItems[m][i].command = probes[m][i];
        }
        // Without this the copied menu would still point at the real items, and a key would start
        // the real command.
        probeTable[m].items = probeItems[m];
    }
}

// One main loop pass over the probe table.
int ProbePass() {
    // The background has to be painted first, since a closing box puts back the cells it found.
    // RunMenuBar opens the menu that lastMenuKey names; in these tests it gives 1 after a command
    // has run, 2 after an Alt key has closed the menu, and 0 when the first key names no menu.
    PaintBackground(2, 1, 24, 80);
    FillRect(25, 1, 25, 80, ' ', colours.menuAttr);
    return RunMenuBar(4, probeTable, 1, lastMenuKey);
}

// Takes the place of the help routine, so that F1 leaves a line in the report instead of a help
// screen.
void ReportHelp(int category) { Report("help %d", category); }

TEST(MenuBarScreen, SelectMenuOpenAtStart) {
    // With an empty script the run stops when the menu first asks for a key, so the picture shows
    // the menu just opened.
    HarnessResult r = RunHeadless(Keys({}), [] { MainLoopPass(); });
    const ScreenShot& s = r.screen;
    ASSERT_EQ(r.how, HarnessResult::KeysRanOut) << r.stdErr;

    // The bar: titles, hot letters, the marks joining "Select" to its box.
    EXPECT_EQ(s.Text(1, 1, 30), " \xB3Select\xB3  Zip   Unzip   View ") << s.Dump();
    // These are the columns of S, Z, U and V. The next line checks the letter after each of them
    // and both ends of the bar, to show that the hot colour is one cell wide.
    for (int col : {3, 12, 18, 26}) EXPECT_EQ(s.Attr(1, col), kHot) << col;
    for (int col : {4, 13, 19, 27, 1, 80}) EXPECT_EQ(s.Attr(1, col), kMenu) << col;
    // C1 is the line with a tick upwards: it joins the box's top edge to the vertical marks that
    // stand above it in row 1, columns 2 and 9.
    EXPECT_EQ(s.Char(2, 2), 0xC1);
    EXPECT_EQ(s.Char(2, 9), 0xC1);

    // The box: single frame on rows 2 and 5, columns 1 and 14.
    EXPECT_EQ(s.Char(2, 1), 0xDA);
    EXPECT_EQ(s.Char(2, 14), 0xBF);
    EXPECT_EQ(s.Char(5, 1), 0xC0);
    EXPECT_EQ(s.Char(5, 14), 0xD9);
    EXPECT_EQ(s.Text(2, 3, 6), std::string(6, '\xC4'));
    EXPECT_EQ(s.Text(5, 2, 12), std::string(12, '\xC4'));
    for (int row : {3, 4}) {
        EXPECT_EQ(s.Char(row, 1), 0xB3);
        EXPECT_EQ(s.Char(row, 14), 0xB3);
    }
    EXPECT_EQ(s.Text(3, 2, 12), " Select ZIP ");
    EXPECT_EQ(s.Text(4, 2, 12), " Exit       ");

    // "Select ZIP" highlighted on columns 2 to 13; "Exit" with its hot letter.
    EXPECT_TRUE(AttrRun(s, 3, 2, 13, kBar)) << s.Dump();
    // The highlight fills the inside of the box and must leave the frame cells on either side in
    // the menu colour.
    EXPECT_EQ(s.Attr(3, 1), kMenu);
    EXPECT_EQ(s.Attr(3, 14), kMenu);
    EXPECT_EQ(s.Attr(4, 3), kHot);
    EXPECT_TRUE(AttrRun(s, 4, 4, 13, kMenu));

    EXPECT_TRUE(IsBackground(s, 2, 15, 24, 80));
    EXPECT_TRUE(IsBackground(s, 6, 1, 24, 14));
    EXPECT_EQ(s.Text(25, 35, 11), " F1 - Help ");
    EXPECT_FALSE(s.CursorVisible());
}

TEST(MenuBarScreen, ViewPullDownSpansColumns24To38) {
    HarnessResult r = RunHeadless(Keys({}), [] {
        // The pass opens the menu named by lastMenuKey, so setting it here opens View without a
        // key in the script.
        lastMenuKey = kcAltV;
        MainLoopPass();
    });
    const ScreenShot& s = r.screen;
    // The box starts two columns left of the title's first letter, 26 - 2 = 24. Its width is the
    // longest item plus a blank and a frame cell on each side: "ZIP Comment" gives 11 + 4 = 15
    // columns, 24 to 38.
    EXPECT_EQ(s.Char(2, 24), 0xDA) << s.Dump();
    EXPECT_EQ(s.Char(2, 38), 0xBF);
    EXPECT_EQ(s.Char(5, 24), 0xC0);
    EXPECT_EQ(s.Char(5, 38), 0xD9);
    EXPECT_EQ(s.Char(1, 25), 0xB3);
    EXPECT_EQ(s.Char(1, 30), 0xB3);
    EXPECT_EQ(s.Char(2, 25), 0xC1);
    EXPECT_EQ(s.Char(2, 30), 0xC1);
    EXPECT_EQ(s.Text(3, 26, 5), "Files");
    EXPECT_EQ(s.Text(4, 26, 11), "ZIP Comment");
    EXPECT_TRUE(AttrRun(s, 3, 25, 37, kBar));
    // One column to each side of the box, to catch a frame drawn or saved too wide.
    EXPECT_TRUE(IsBackground(s, 2, 23, 5, 23));
    EXPECT_TRUE(IsBackground(s, 2, 39, 5, 39));
}

TEST(MenuBarScreen, RightFromViewWrapsToSelect) {
    HarnessResult r = RunHeadless(Keys({K(kKeyRight)}), [] {
        lastMenuKey = kcAltV;
        MainLoopPass();
    });
    const ScreenShot& s = r.screen;
    EXPECT_EQ(s.Text(3, 3, 10), "Select ZIP") << s.Dump();
    EXPECT_TRUE(AttrRun(s, 3, 2, 13, kBar));
    // View's box and its marks are gone.
    EXPECT_TRUE(IsBackground(s, 2, 24, 5, 38));
    EXPECT_EQ(s.Char(1, 25), ' ');
    EXPECT_EQ(s.Char(1, 30), ' ');
}

TEST(MenuBarScreen, UpAndDownWrapAroundTheItems) {
    // Snap takes its picture before its key is handled, so the snapshot shows the menu after Up
    // and the final screen shows it after Down. Up from the first item lands on the last, and Down
    // from there returns to the first.
    HarnessResult r = RunHeadless(Keys({K(kKeyUp), Snap(kKeyDown)}), [] { MainLoopPass(); });
    ASSERT_EQ(r.snapshots.size(), 1u);
    const ScreenShot& up = r.snapshots[0];
    EXPECT_TRUE(AttrRun(up, 4, 2, 13, kBar)) << up.Dump();
    EXPECT_EQ(up.Attr(3, 3), kHot);
    EXPECT_TRUE(AttrRun(up, 3, 4, 13, kMenu));
    EXPECT_TRUE(AttrRun(r.screen, 3, 2, 13, kBar)) << r.screen.Dump();
    EXPECT_EQ(r.screen.Attr(4, 3), kHot);
}

TEST(MenuBarScreen, UnknownKeysChangeNothing) {
    HarnessResult r = RunHeadless(
        Keys({Snap(KeyChar('x')), K(kKeyEsc), K(kKeyBackspace), K(kKeyTab), K(kKeyHome), K(kKeyEnd),
              K(kKeyPgUp), K(kKeyPgDn), K(kKeyDel), K(KeyF(10)), K(KeyAlt('Q')), K(KeyChar(1)),
              K(KeyChar(0xE9)), K(KeyChar(0xFF))}),
        [] { MainLoopPass(); });
    // Running out of keys shows that the menu was still open and waiting, so none of the keys
    // closed it or ran a command.
    ASSERT_EQ(r.how, HarnessResult::KeysRanOut);
    ASSERT_EQ(r.snapshots.size(), 1u);
    // The first key carries the snapshot, so the picture dates from before any key was handled.
    // The grids are compared whole, attributes included.
    EXPECT_EQ(r.screen.grid, r.snapshots[0].grid) << r.screen.Dump();
}

TEST(MenuBarScreen, AltKeyClosesTheMenuAndNamesTheNext) {
    HarnessResult r = RunHeadless(Keys({K(KeyAlt('U'))}), [] {
        PaintBackground(2, 1, 24, 80);
        Report("result %d", RunMenuBar(4, menuTable, 1, lastMenuKey));
        Report("lastMenuKey %d", lastMenuKey);
    });
    // Code 278 is Alt+U. RunMenuBar closes Select, stores the key and returns 2 without opening
    // Unzip; that is left to the next call.
    EXPECT_EQ(r.report, "result 2\nlastMenuKey 278\n");
    // The screen is as before the menu opened: blank rows, plain bar.
    EXPECT_EQ(r.screen.Text(1, 1, 11), "  Select   ") << r.screen.Dump();
    EXPECT_TRUE(IsBackground(r.screen, 2, 1, 5, 14));
    EXPECT_EQ(r.screen.Attr(1, 2), kMenu);
    EXPECT_EQ(r.screen.Attr(1, 9), kMenu);

    // Two passes are needed: the first uses up Alt+U and closes Select, the second opens Unzip
    // from lastMenuKey and then waits for a key.
    HarnessResult next = RunHeadless(Keys({K(KeyAlt('U'))}), [] {
        MainLoopPass();
        MainLoopPass();
    });
    EXPECT_EQ(next.screen.Text(3, 18, 7), "Extract") << next.screen.Dump();
    EXPECT_EQ(next.screen.Char(2, 16), 0xDA);
    EXPECT_EQ(next.screen.Char(2, 26), 0xBF);
    EXPECT_TRUE(IsBackground(next.screen, 2, 1, 5, 14));
}

TEST(MenuBarScreen, FirstKeyNamingNoMenuOnlyDrawsTheBar) {
    HarnessResult r = RunHeadless(Keys({}), [] {
        PaintBackground(2, 1, 24, 80);
        // A plain S is not an Alt key, and Alt+Q is one that no title answers to. C++ leaves open
        // which call runs first, so the expectations hold for either order.
        Report("%d %d", RunMenuBar(4, menuTable, 1, 'S'), RunMenuBar(4, menuTable, 1, KeyCodeFromWord(KeyAlt('Q'))));
    });
    // The script is empty, so returning at all proves that no key was asked for.
    EXPECT_EQ(r.how, HarnessResult::Returned);
    EXPECT_EQ(r.report, "0 0\n");
    EXPECT_EQ(r.screen.Text(1, 3, 6), "Select");
    EXPECT_TRUE(IsBackground(r.screen, 2, 1, 24, 80));
}

TEST(MenuBarScreen, ExitByLetterInEitherCaseAndByEnter) {
    const std::vector<std::vector<ScriptKey>> scripts = {
        {K(KeyChar('e'))}, {K(KeyChar('E'))}, {K(kKeyDown), K(kKeyEnter)}};
    for (const auto& keys : scripts) {
        HarnessResult r = RunHeadless(Keys(keys), [] { MainLoopPass(); });
        EXPECT_EQ(r.how, HarnessResult::Exited) << r.screen.Dump();
        EXPECT_EQ(r.exitCode, 0);
        // The first letter of "Select ZIP" stood here. A blank in attribute 07 shows that the
        // screen was cleared on the way out.
        EXPECT_EQ(r.screen.Char(3, 3), ' ');
        EXPECT_EQ(r.screen.Attr(3, 3), 0x07);
    }
}

TEST(MenuBarScreen, BarDrawingKeepsTheCursorHidden) {
    // The cursor goes back where it was before the bar and the panel were
    // drawn, and stays hidden.
    HarnessResult r = RunHeadless(Keys({}), [] {
        // A path in archive.zipPath is what makes the status panel appear, so the cursor has to
        // survive the drawing of the panel as well as the bar.
        std::snprintf(archive.zipPath, sizeof archive.zipPath, "C:\\TEST.ZIP");
        // Shown on purpose: a cursor that was hidden from the start could not prove that
        // DrawMenuBar hides it.
        ShowCursor();
        SetCursor(10, 20);
        DrawMenuBar(4, menuTable, 1);
    });
    EXPECT_EQ(r.screen.cursorRow, 10) << r.screen.Dump();
    EXPECT_EQ(r.screen.cursorCol, 20);
    EXPECT_FALSE(r.screen.CursorVisible());
}

TEST(MenuBarScreen, BarStorageFailureIsFatal) {
    SKIP_WITHOUT_MEMORY_LIMITS();
    // With the heap used up, the bar's kept columns cannot be had.
    HarnessResult r = RunHeadless(Keys({}), [] {
        UseUpMemory();
        // The message is written at the cursor, so this fixes the row where the test looks for it.
        SetCursor(12, 1);
        DrawMenuBar(4, menuTable, 1);
    });
    EXPECT_EQ(r.how, HarnessResult::Exited) << r.stdErr;
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.screen.Text(12, 1, 13), "Out of memory") << r.screen.Dump();
}

TEST(MenuBarScreen, HelpCategoryFollowsTheOpenMenu) {
    HarnessResult r =
        RunHeadless(Keys({K(KeyF(1)), K(kKeyRight), K(KeyF(1)), K(kKeyRight), K(KeyF(1)), K(kKeyLeft),
                          K(kKeyLeft), K(kKeyLeft), K(KeyF(1)), K(KeyAlt('S'))}),
                    [] {
                        // Help categories are 1000 times the menu's place in the bar, counted from
                        // 1. The closing Alt+S makes the pass return so that the last line can be
                        // reported; it shows that the category stays at View's 4000 after the menu
                        // has closed.
                        kitHelpRoutine = ReportHelp;
                        MainLoopPass();
                        Report("after %d", KitHelpCategory());
                    });
    // Select, Zip, Unzip, then Left three times: back past Select to View.
    EXPECT_EQ(r.report, "help 1000\nhelp 2000\nhelp 3000\nhelp 4000\nafter 4000\n");
}

// In the first case the arrows go Zip, Unzip, Zip, Select, View, and z then runs "ZIP Comment",
// item 3.1. lastMenuKey stays at its starting value 287, Alt+S. In the second case Enter is
// pressed in Unzip, so 278, Alt+U, is already stored when the command starts.
TEST(MenuBarCommands, EnterSetsLastMenuKeyButLettersAndArrowsDoNot) {
    struct Case {
        std::vector<ScriptKey> keys;
        const char* report;
    };
    const Case cases[] = {
        // Left/Right alone keep lastMenuKey, a letter too: the Select menu
        // opens again next time.
        {{K(kKeyRight), K(kKeyRight), K(kKeyLeft), K(kKeyLeft), K(kKeyLeft), K(KeyChar('z'))},
         "ran 3.1 lastMenuKey 287\nunder B1 20\nresult 1 lastMenuKey 287\n"},
        // Enter chooses the highlighted item and names its menu.
        {{K(kKeyRight), K(kKeyRight), K(kKeyDown), K(kKeyEnter)},
         "ran 2.1 lastMenuKey 278\nunder B1 20\nresult 1 lastMenuKey 278\n"},
        // Left from Select wraps to View.
        {{K(kKeyLeft), K(kKeyEnter)}, "ran 3.0 lastMenuKey 303\nunder B1 20\nresult 1 lastMenuKey 303\n"},
        // Select closes its pull-down before the command starts.
        {{K(KeyChar('s'))}, "ran 0.0 lastMenuKey 287\nunder B1 20\nresult 1 lastMenuKey 287\n"},
    };
    for (const Case& c : cases) {
        HarnessResult r = RunHeadless(Keys(c.keys), [] {
            BuildProbeTable();
            int result = ProbePass();
            Report("result %d lastMenuKey %d", result, lastMenuKey);
        });
        EXPECT_EQ(r.report, c.report) << r.screen.Dump();
    }
}

TEST(MenuBarCommands, EnterRunsTheFirstItemOfTheHighlightedLetter) {
    // Enter stands for the highlighted item's hot letter, and a letter picks
    // the first item that has it.
    HarnessResult r = RunHeadless(Keys({K(kKeyDown), K(kKeyEnter)}), [] {
        BuildProbeTable();
        // "Exit" becomes "Second", which gives both Select items the hot letter S. Down highlights
        // the second, but Enter is turned into S and the search from the top finds item 0.0 first.
        probeItems[0][1].text = "Second";
        int result = ProbePass();
        Report("result %d lastMenuKey %d", result, lastMenuKey);
    });
    EXPECT_EQ(r.report, "ran 0.0 lastMenuKey 287\nunder B1 20\nresult 1 lastMenuKey 287\n");
}

TEST(MenuBarCommands, CursorIsLeftWhereTheCommandPutIt) {
    for (int key : {'s', 'a'}) {
        // The Alt key ends the first pass and the letter runs the command in the second. Both
        // menus are tried because Select closes its box before the command, while Zip restores the
        // cells after it; neither way may move the cursor the command has set.
        HarnessResult r = RunHeadless(Keys({K(KeyAlt(key == 's' ? 'S' : 'Z')), K(KeyChar(key))}), [] {
            BuildProbeTable();
            probeItems[0][0].command = [] { SetCursor(15, 40); };
            probeItems[1][0].command = [] { SetCursor(16, 41); };
            ProbePass();
            ProbePass();
        });
        EXPECT_EQ(r.screen.cursorRow, key == 's' ? 15 : 16) << r.screen.Dump();
        EXPECT_EQ(r.screen.cursorCol, key == 's' ? 40 : 41);
        EXPECT_FALSE(r.screen.CursorVisible());
    }
}

TEST(MenuBarCommands, ZipPullDownStaysOnScreenWhileItsCommandRuns) {
    // Down puts the highlight on "Comment"; the letter a runs "Add", and the
    // highlight is drawn again on the row the user was on.
    HarnessResult r = RunHeadless(Keys({K(KeyAlt('Z')), K(kKeyDown), K(KeyChar('a'))}), [] {
        BuildProbeTable();
        ProbePass();
        int result = ProbePass();
        Report("result %d lastMenuKey %d", result, lastMenuKey);
    });
    EXPECT_EQ(r.report,
              "ran 1.0 lastMenuKey 300\nframe DA D9 text A row3 70 row4 4F\nresult 1 lastMenuKey 300\n");
    const ScreenShot& s = r.screen;
    // The pull-down's cells come back as they were before it opened; the
    // command's drawing stays elsewhere; the bar is drawn anew.
    EXPECT_TRUE(IsBackground(s, 2, 10, 5, 20)) << s.Dump();
    // These cells touch the box from outside, left, right and below. They must keep the command's
    // Z, which shows that no more than rows 2 to 5, columns 10 to 20, was put back.
    EXPECT_EQ(s.Char(2, 9), 'Z');
    EXPECT_EQ(s.Char(2, 21), 'Z');
    EXPECT_EQ(s.Char(6, 10), 'Z');
    EXPECT_EQ(s.Text(1, 1, 30), "  Select   Zip   Unzip   View ");
    EXPECT_EQ(s.Attr(1, 12), kHot);
}

TEST(MenuBarCommands, ManySwitchesKeepNoMemory) {
    // All keys fit the type-ahead buffer at once, so the script's own
    // storage is gone before the first measurement.
    std::vector<ScriptKey> keys;
    // Each pass takes two keys: Right changes the menu inside the pass, and the Alt key closes it
    // and ends the pass. That makes 250 keys in all.
    constexpr int kPasses = 125;
    for (int i = 0; i < kPasses; ++i) {
        keys.push_back(K(kKeyRight));
        keys.push_back(K(KeyAlt("ZUVS"[i % 4])));
    }
    HarnessResult r = RunHeadless(Keys(keys), [] {
        // Two rounds of the four menus run before the first reading, so that memory taken once and
        // then kept is not counted as a loss.
        for (int i = 0; i < 8; ++i) MainLoopPass();
        // uordblks is the number of bytes in use in the malloc heap. Both readings are taken
        // between passes, when no menu is open, and before anything is reported.
        size_t before = mallinfo2().uordblks;
        for (int i = 8; i < kPasses; ++i) MainLoopPass();
        size_t after = mallinfo2().uordblks;
        // The subtraction is unsigned, so the cast to long lets a shrinking heap print as a
        // negative number. The temporary string lives until the end of the statement, which keeps
        // its c_str() valid for the call.
        Report("in use %s", after == before ? "same" : std::to_string(static_cast<long>(after - before)).c_str());
        Report("lastMenuKey %d", lastMenuKey);
    });
    // The last pass has i = 124, and 124 % 4 = 0 picks Z, whose Alt code is 300.
    EXPECT_EQ(r.report, "in use same\nlastMenuKey 300\n");
    EXPECT_TRUE(IsBackground(r.screen, 2, 1, 24, 80)) << r.screen.Dump();
}

// Here size is the total before compression and length the total after it: 1,000,000 and 400,000
// give 60%. A length above the size gives a negative figure, as 150 for 100 gives -50%.
struct PanelCase {
    int members;
    uint64_t size, length;
    const char* sizeText;
    const char* lengthText;
    // The number fills at least two places from the left before the percent sign, so 0 gives "0 %"
    // while -3 already takes both.
    const char* percent;   // from column 63
};

TEST(StatusPanel, ShowsTheZipInUse) {
    const PanelCase cases[] = {
        {12, 1000000, 400000, "1,000,000", "400,000", "60%"},
        {0, 0, 0, "0", "0", "0 %"},
        {3, 3000000000u, 1500000000u, "3,000,000,000", "1,500,000,000", "50%"},
        {1, 100000000, 50000000, "100,000,000", "50,000,000", "50%"},
        {2, 1000000, 5000, "1,000,000", "5,000", "100%"},
        {1, 100, 150, "100", "150", "-50%"},
        {1, 100, 103, "100", "103", "-3%"},
        // Past 32 bits: 500 members of nearly 4 GiB.
        {500, 2147483647500u, 1073741823750u, "2,147,483,647,500", "1,073,741,823,750", "50%"},
    };
    for (const PanelCase& c : cases) {
        HarnessResult r = RunHeadless(Keys({}), [&c] {
            std::snprintf(archive.zipPath, sizeof archive.zipPath, "C:\\WORK\\TEST.ZIP");
            // The archive keeps its member count in 16 bits with a sign, so a case cannot go
            // beyond 32767.
            archive.memberCount = static_cast<int16_t>(c.members);
            archive.totalSize = c.size;
            archive.totalLength = c.length;
            PaintBackground(2, 1, 24, 80);
            DrawMenuBar(4, menuTable, 1);
        });
        const ScreenShot& s = r.screen;
        std::string count = std::to_string(c.members);
        // Each comparison reads one column past the text and expects a blank there, so a figure
        // with extra digits fails. The four figures start in columns 3, 23, 43 and 63.
        EXPECT_EQ(s.Text(23, 1, static_cast<int>(count.size()) + 3), "  " + count + " ") << s.Dump();
        EXPECT_EQ(s.Text(23, 23, static_cast<int>(std::strlen(c.sizeText)) + 1), std::string(c.sizeText) + " ");
        EXPECT_EQ(s.Text(23, 43, static_cast<int>(std::strlen(c.lengthText)) + 1),
                  std::string(c.lengthText) + " ");
        EXPECT_EQ(s.Text(23, 63, static_cast<int>(std::strlen(c.percent)) + 1), std::string(c.percent) + " ");
    }
}

TEST(StatusPanel, RowsAndAttributes) {
    HarnessResult r = RunHeadless(Keys({}), [] {
        std::snprintf(archive.zipPath, sizeof archive.zipPath, "C:\\WORK\\TEST.ZIP");
        archive.memberCount = 12;
        archive.totalSize = 1000000;
        archive.totalLength = 400000;
        PaintBackground(2, 1, 24, 80);
        DrawMenuBar(4, menuTable, 1);
    });
    const ScreenShot& s = r.screen;
    // The panel takes rows 18 to 24, and everything between the bar and row 18 must be left alone.
    EXPECT_TRUE(IsBackground(s, 2, 1, 17, 80)) << s.Dump();
    for (int row : {18, 24}) {
        EXPECT_EQ(s.Text(row, 1, 80), std::string(80, '\xC4')) << row;
        EXPECT_TRUE(AttrRun(s, row, 1, 80, kFrame)) << row;
    }
    for (int row : {19, 21, 22}) EXPECT_TRUE(AttrRun(s, row, 1, 80, kPanel)) << row;
    for (int row : {20, 23}) EXPECT_TRUE(AttrRun(s, row, 1, 80, kFrame)) << row;
    EXPECT_EQ(s.Row(19), "  ZIP IN USE" + std::string(68, ' '));
    EXPECT_EQ(s.Row(20), "  C:\\WORK\\TEST.ZIP" + std::string(62, ' '));
    EXPECT_EQ(s.Row(21), std::string(80, ' '));
    EXPECT_EQ(s.Text(22, 1, 76), "  FILES               SIZE                LENGTH              COMPRESSION   ");
    // The gaps put the figures in their columns: 2 + 2 + 18 = 22 cells come before the size in
    // column 23, and its 9 characters and 11 blanks bring the length to column 43.
    EXPECT_EQ(s.Text(23, 1, 66), "  12" + std::string(18, ' ') + "1,000,000" + std::string(11, ' ') + "400,000" +
                                     std::string(13, ' ') + "60% ");
    EXPECT_FALSE(s.CursorVisible());
}

TEST(StatusPanel, AbsentWithoutZipInUse) {
    HarnessResult r = RunHeadless(Keys({}), [] { MainLoopPass(); });
    // No path has been set in archive.zipPath here, so the panel's rows must still show the
    // background.
    EXPECT_TRUE(IsBackground(r.screen, 18, 1, 24, 80)) << r.screen.Dump();
}

TEST(StatusPanel, RedrawnAfterACommand) {
    // The panel shows the archive as the command left it.
    HarnessResult r = RunHeadless(Keys({K(KeyChar('s'))}), [] {
        BuildProbeTable();
        // The command changes the archive while the menu bar is running. The new path and count
        // appear because the bar and the panel are drawn again after the command returns.
        probeItems[0][0].command = [] {
            std::snprintf(archive.zipPath, sizeof archive.zipPath, "C:\\NEW.ZIP");
            archive.memberCount = 7;
        };
        ProbePass();
    });
    EXPECT_EQ(r.screen.Text(20, 3, 10), "C:\\NEW.ZIP") << r.screen.Dump();
    EXPECT_EQ(r.screen.Text(23, 3, 2), "7 ");
}

// The result is 100 minus the whole part of compressed * 100 / uncompressed. 42949672 * 100 is
// 4294967200, just inside 32 bits, and one more gives 4294967300, just outside; both must come to
// 100 - 42 = 58. An uncompressed total of 0 gives 0, as there is nothing to divide by.
TEST(CompressionPercent, ExactForAnyTotals) {
    struct Case {
        uint32_t compressed, uncompressed;
        // One byte grown to 4294967295 gives 100 - 429496729500, so this needs a long of 64 bits.
        long percent;
    };
    const Case cases[] = {
        {0, 0, 0},
        {400000, 1000000, 60},
        {0, 1000, 100},
        {1, 3, 67},               // 100 - 33
        {2, 3, 34},               // 100 - 66
        {50000000, 100000000, 50},
        {42949672, 100000000, 58},  // the last product that fits 32 bits
        {42949673, 100000000, 58},  // the first that does not
        {1500000000u, 3000000000u, 50},
        {4294967295u, 4294967295u, 0},
        {150, 100, -50},
        {4294967295u, 1, 100 - 429496729500L},
        {5, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CompressionPercent(c.compressed, c.uncompressed), c.percent)
            << c.compressed << " / " << c.uncompressed;
}

// An Alt key's code is 256 plus the key's PC scan code. The letters form three runs, one for each
// keyboard row: 272 to 281, 286 to 294 and 300 to 306. The cases test the ends of each run and the
// codes just outside them.
TEST(AltKeyLetter, LettersOfTheAltKeys) {
    struct Case {
        int key;
        char letter;
    };
    const Case cases[] = {{272, 'Q'}, {281, 'P'}, {286, 'A'}, {294, 'L'}, {300, 'Z'}, {306, 'M'},
                          {287, 'S'}, {278, 'U'}, {303, 'V'}, {271, 0},   {282, 0},   {285, 0},
                          {295, 0},   {299, 0},   {307, 0},   {'S', 0},   {kcEnter, 0}};
    for (const Case& c : cases) EXPECT_EQ(AltKeyLetter(c.key), c.letter) << c.key;
    // menuKeyList and menuTable are parallel: entry i must be the Alt key of menu i's hot letter.
    // Adding or moving a menu means changing both.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(AltKeyLetter(menuKeyList[i]), menuTable[i].title[menuTable[i].hotLetter]) << i;
    // A zero follows the four keys and ends the list.
    EXPECT_EQ(menuKeyList[4], 0);
}

}  // namespace
