// The help window, run by F1 from inside a key read, over hand-built help
// files: messages, pages and their border marks, cross-references as a
// menu, display commands, and the screen and cursor put back.
#include "help/help_window.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "help/help_support.h"
#include "screen/critical_error.h"
#include "platform/term/console.h"
#include "platform/disk/critical.h"
#include "platform/term/keyboard.h"

namespace {

using namespace std::string_literals;

constexpr uint8_t kWinAttr = 0x0C, kTextAttr = 0x0E, kXrefAttr = 0x1A, kBarAttr = 0x71;
constexpr uint8_t kDoubleHorizontal = 0xCD;

std::string Border(int n) { return std::string(static_cast<size_t>(n), static_cast<char>(kDoubleHorizontal)); }

// The page-end mark: 9 cells from column 62 of the bottom border.
std::string Mark(const ScreenShot& s) { return s.Text(kHelpBottom, kHelpLeft + 52, 9); }

std::string InnerRow(const ScreenShot& s, int line) { return s.Text(kInnerTop + line, kInnerLeft, 60); }

std::string Padded(const std::string& text) { return text + std::string(60 - text.size(), ' '); }

TEST(HelpWindow, MessagesInsideTheWindow) {
    const std::string noIndex = BuildHelpFile({{1000, "Menu", "menu text\r\n"}}, "*X not a help file\r\n");
    struct Case {
        const char* what;
        std::optional<std::string> file;
        int category;
        std::string firstLine;
    };
    const Case cases[] = {
        // No file at all: category 0 is answered without it.
        {"category 0", std::nullopt, 0, "No help category defined."},
        {"no file", std::nullopt, 1000, "Help file not found:  Z:\\TULVEX.HLP"},
        {"first line without *I", noIndex, 1000, "Help category not found:  1000"},
        {"number not in the index", BuildHelpFile({{1000, "Menu", "x\r\n"}}), 1001,
         "Help category not found:  1001"},
    };
    for (const Case& c : cases) {
        HelpRunResult run = RunHelp(c.file, c.category, {Snap(KeyChar('q'))});
        ASSERT_EQ(run.harness.snapshots.size(), 1u) << c.what << run.harness.stdErr;
        const ScreenShot& s = run.harness.snapshots[0];
        EXPECT_EQ(InnerRow(s, 0), Padded(c.firstLine)) << c.what << "\n" << s.Dump();
        EXPECT_EQ(InnerRow(s, 1), Padded("Press a key to continue.")) << c.what;
        EXPECT_EQ(s.Attr(kInnerTop, kInnerLeft), kTextAttr) << c.what;
        // The frame: double line and title in the window attribute, the
        // interior cleared in it.
        EXPECT_EQ(s.Text(kHelpTop, 37, 8), "[ Help ]") << c.what;
        EXPECT_EQ(s.Char(kHelpTop, kHelpLeft), 0xC9);
        EXPECT_EQ(s.Char(kHelpBottom, kHelpRight), 0xBC);
        EXPECT_EQ(s.Char(kHelpTop + 5, kHelpLeft), 0xBA);
        EXPECT_EQ(s.Attr(kHelpTop, 37), kWinAttr);
        EXPECT_EQ(s.Attr(kHelpBottom, kHelpLeft + 1), kWinAttr);
        EXPECT_EQ(s.Attr(kHelpTop + 9, kInnerLeft + 30), kWinAttr);
        EXPECT_EQ(Mark(s), Border(9)) << c.what;
        // One key closed the message; the key read went on to the next key.
        EXPECT_TRUE(run.restored) << c.what << run.harness.report << run.harness.stdErr;
        EXPECT_FALSE(s.CursorVisible()) << c.what;
    }
}

TEST(HelpWindow, PageEndMarksAndPaging) {
    std::string file = BuildHelpFile({
        {1, "One page", "only page\r\n"},
        {2, "Three pages", "first\r\n*P\r\nsecond\r\n*p lower case marks too\r\nthird\r\n"},
    });
    // One page: nine border characters; PgUp and PgDn change nothing.
    HelpRunResult one = RunHelp(file, 1, {K(kKeyPgDn), K(kKeyPgUp), Snap(kKeyEsc)});
    ASSERT_EQ(one.harness.snapshots.size(), 1u) << one.harness.stdErr;
    EXPECT_EQ(InnerRow(one.harness.snapshots[0], 0), Padded("only page"));
    EXPECT_EQ(Mark(one.harness.snapshots[0]), Border(9));
    EXPECT_TRUE(one.restored) << one.harness.report;

    HelpRunResult three = RunHelp(file, 2,
                                  {Snap(kKeyPgUp), Snap(kKeyPgDn), Snap(kKeyPgDn), Snap(kKeyPgDn),
                                   Snap(kKeyPgUp), Snap(kKeyEsc)});
    ASSERT_EQ(three.harness.snapshots.size(), 6u) << three.harness.stdErr;
    struct Expect {
        const char* text;
        std::string mark;
    };
    const Expect pages[] = {
        {"first", Border(5) + "PgDn"},       // PgUp on the first page: nothing
        {"first", Border(5) + "PgDn"},
        {"second", "PgUp/PgDn"},
        {"third", Border(5) + "PgUp"},       // PgDn past the last page: nothing
        {"third", Border(5) + "PgUp"},
        {"second", "PgUp/PgDn"},
    };
    for (size_t i = 0; i < 6; ++i) {
        const ScreenShot& s = three.harness.snapshots[i];
        EXPECT_EQ(InnerRow(s, 0), Padded(pages[i].text)) << i << "\n" << s.Dump();
        EXPECT_EQ(InnerRow(s, 1), Padded("")) << i;
        EXPECT_EQ(Mark(s), pages[i].mark) << i;
        EXPECT_EQ(s.Attr(kHelpBottom, kHelpLeft + 52), kWinAttr);
    }
    EXPECT_TRUE(three.restored) << three.harness.report;
}

TEST(HelpWindow, DoubleCaretIsOneCaretAndNoLink) {
    std::string file = BuildHelpFile({{7, "Carets", "a^^b and ^^^^\r\n"}, {8, "b and", "x\r\n"}});
    // Enter would follow a link if one had been made.
    HelpRunResult run = RunHelp(file, 7, {K(kKeyEnter), Snap(kKeyEsc)});
    ASSERT_EQ(run.harness.snapshots.size(), 1u) << run.harness.stdErr;
    const ScreenShot& s = run.harness.snapshots[0];
    EXPECT_EQ(InnerRow(s, 0), Padded("a^b and ^^"));
    for (int col = 0; col < 10; ++col) EXPECT_EQ(s.Attr(kInnerTop, kInnerLeft + col), kTextAttr) << col;
    EXPECT_TRUE(run.restored);
}

TEST(HelpWindow, CrossReferencesFollowedAndNotFound) {
    std::string file = BuildHelpFile({
        {1, "Start", "See ^Second^ or ^missing topic^ or ^Third^.\r\n*P\r\npage two\r\n"},
        {2, "SECOND", "second text\r\n"},
        {3, "Third", "third text\r\n"},
    });
    // Right twice and back: the bar wraps round; Enter follows "Second"
    // (names compared without regard to case).
    HelpRunResult run = RunHelp(file, 1,
                                {Snap(kKeyRight), Snap(kKeyRight), Snap(kKeyRight), Snap(kKeyLeft),
                                 Snap(kKeyEnter), Snap(kKeyEsc)});
    ASSERT_EQ(run.harness.snapshots.size(), 6u) << run.harness.stdErr;
    const ScreenShot& first = run.harness.snapshots[0];
    EXPECT_EQ(InnerRow(first, 0), Padded("See Second or missing topic or Third."));
    // "See " stays in the text attribute; the links in theirs.
    EXPECT_EQ(first.Attr(kInnerTop, kInnerLeft + 3), kTextAttr);
    auto linkAttr = [](const ScreenShot& s, int col) { return s.Attr(kInnerTop, kInnerLeft + col); };
    const int second = 4, missing = 14, third = 31;
    const uint8_t bars[][3] = {
        {kBarAttr, kXrefAttr, kXrefAttr},
        {kXrefAttr, kBarAttr, kXrefAttr},
        {kXrefAttr, kXrefAttr, kBarAttr},
        {kBarAttr, kXrefAttr, kXrefAttr},   // Right from the last wraps to the first
        {kXrefAttr, kXrefAttr, kBarAttr},   // Left from the first wraps to the last
    };
    for (size_t i = 0; i < 5; ++i) {
        const ScreenShot& s = run.harness.snapshots[i];
        EXPECT_EQ(linkAttr(s, second), bars[i][0]) << i;
        EXPECT_EQ(linkAttr(s, second + 5), bars[i][0]) << i;
        EXPECT_EQ(linkAttr(s, missing + 12), bars[i][1]) << i;
        EXPECT_EQ(linkAttr(s, third), bars[i][2]) << i;
        EXPECT_EQ(linkAttr(s, second + 6), kTextAttr) << i;
    }
    // Enter on "Third" shows that topic's first page, the window cleared.
    EXPECT_EQ(InnerRow(run.harness.snapshots[5], 0), Padded("third text"));
    EXPECT_EQ(Mark(run.harness.snapshots[5]), Border(9));
    EXPECT_TRUE(run.restored);

    // A link to no topic: the message, then after a key the earlier topic
    // from its first page with its links again. First letters choose.
    HelpRunResult lost = RunHelp(file, 1, {K(kKeyPgDn), K(kKeyPgUp), Snap(KeyChar('m')), Snap(KeyChar('x')),
                                           Snap(KeyChar('s')), Snap(kKeyEsc)});
    ASSERT_EQ(lost.harness.snapshots.size(), 4u) << lost.harness.stdErr;
    EXPECT_EQ(InnerRow(lost.harness.snapshots[1], 0), Padded("Help category not found:  missing topic"));
    EXPECT_EQ(InnerRow(lost.harness.snapshots[1], 1), Padded("Press a key to continue."));
    const ScreenShot& again = lost.harness.snapshots[2];
    EXPECT_EQ(InnerRow(again, 0), Padded("See Second or missing topic or Third."));
    EXPECT_EQ(Mark(again), Border(5) + "PgDn");
    EXPECT_EQ(linkAttr(again, second), kBarAttr);
    EXPECT_EQ(InnerRow(lost.harness.snapshots[3], 0), Padded("second text"));
    EXPECT_TRUE(lost.restored);
}

// A link on a topic's second page leads to the first page of its target,
// even when the target has a second page of its own.
TEST(HelpWindow, CrossReferenceFromALaterPageOpensTheTargetOnItsFirstPage) {
    std::string file = BuildHelpFile({
        {1, "Start", "start one\r\n*P\r\nSee ^Long^.\r\n"},
        {2, "Long", "long one\r\n*P\r\nlong two\r\n"},
    });
    HelpRunResult run = RunHelp(file, 1, {K(kKeyPgDn), Snap(kKeyEnter), Snap(kKeyEsc)});
    ASSERT_EQ(run.harness.snapshots.size(), 2u) << run.harness.stdErr;
    EXPECT_EQ(InnerRow(run.harness.snapshots[0], 0), Padded("See Long.")) << run.harness.snapshots[0].Dump();
    const ScreenShot& target = run.harness.snapshots[1];
    EXPECT_EQ(InnerRow(target, 0), Padded("long one")) << target.Dump();
    EXPECT_EQ(Mark(target), Border(5) + "PgDn");
    EXPECT_TRUE(run.restored);
}

// A first letter shared by several links moves the bar to the next of them
// instead of choosing; Home and End go to the ends.
TEST(HelpWindow, SharedFirstLetterMovesTheBar) {
    std::string file = BuildHelpFile({{1, "Start", "^Tea^ ^Third^ ^Other^\r\n"}, {2, "Third", "third text\r\n"}});
    HelpRunResult run = RunHelp(file, 1, {Snap(KeyChar('t')), Snap(kKeyEnd), Snap(kKeyHome), Snap(KeyChar('T')),
                                          Snap(kKeyEnter), Snap(kKeyEsc)});
    ASSERT_EQ(run.harness.snapshots.size(), 6u) << run.harness.stdErr;
    const int tea = 0, third = 4, other = 10;
    const int bar[] = {tea, third, other, tea, third};
    for (size_t i = 0; i < 5; ++i)
        for (int link : {tea, third, other})
            EXPECT_EQ(run.harness.snapshots[i].Attr(kInnerTop, kInnerLeft + link), link == bar[i] ? kBarAttr : kXrefAttr)
                << i << " link at " << link;
    EXPECT_EQ(InnerRow(run.harness.snapshots[5], 0), Padded("third text"));
    EXPECT_TRUE(run.restored);
}

// Where the bar lands: the cells a link was drawn on, after wrapping, TAB,
// the C and R moves and scrolling.
TEST(HelpWindow, LinkCellsAreWhereTheLinkWasDrawn) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::pair<int, int>> cells;   // inner (line, column), 0-based
        std::pair<int, int> outside;              // a cell the bar must not cover
    };
    std::string filler(55, '.');
    std::string thirteen, fifteen = "^Gone^\r\n";
    for (int i = 0; i < 13; ++i) thirteen += "line\r\n";
    fifteen += thirteen + "line\r\n";
    const Case cases[] = {
        {"wrapped at the right edge", filler + "^Target^\r\n", {{0, 55}, {0, 59}, {1, 0}}, {1, 1}},
        {"after a TAB", "ab\t^Target^\r\n", {{0, 8}, {0, 13}}, {0, 2}},
        {"after C and R", "\x1b" "C\x15\x1bR\x04^Target^\r\n", {{3, 20}, {3, 25}}, {0, 0}},
        // At the last cell: the rest wraps onto a new bottom line.
        {"C and R clamped", "\x1b" "C\xff\x1bR\xff^Target^\r\n", {{12, 59}, {13, 0}, {13, 4}}, {13, 5}},
        {"moved up by scrolling", "first\r\n^Target^\r\n" + thirteen, {{0, 0}, {0, 5}}, {1, 0}},
        {"first link scrolled out, last kept", fifteen + "^Target^\r\n", {{13, 0}, {13, 5}}, {0, 0}},
    };
    for (const Case& c : cases) {
        std::string file = BuildHelpFile({{1, "Page", c.text}, {2, "Target", "arrived\r\n"}});
        HelpRunResult run = RunHelp(file, 1, {Snap(kKeyEnter), Snap(kKeyEsc)});
        ASSERT_EQ(run.harness.snapshots.size(), 2u) << c.what << run.harness.stdErr;
        const ScreenShot& s = run.harness.snapshots[0];
        for (auto [line, col] : c.cells)
            EXPECT_EQ(s.Attr(kInnerTop + line, kInnerLeft + col), kBarAttr)
                << c.what << " at " << line << "," << col << "\n" << s.Dump();
        EXPECT_NE(s.Attr(kInnerTop + c.outside.first, kInnerLeft + c.outside.second), kBarAttr) << c.what;
        // Nothing of the window's frame is painted.
        for (int col = kHelpLeft; col <= kHelpRight; ++col) {
            EXPECT_EQ(s.Attr(kHelpTop, col), kWinAttr) << c.what;
            EXPECT_EQ(s.Attr(kHelpBottom, col), kWinAttr) << c.what;
        }
        // Enter follows the link under the bar, the one that was drawn last
        // in the scrolled cases (the first one left the window).
        EXPECT_EQ(InnerRow(run.harness.snapshots[1], 0), Padded("arrived")) << c.what;
        EXPECT_TRUE(run.restored) << c.what;
    }
}

TEST(HelpWindow, DisplayCommandsAndControlCharacters) {
    struct Case {
        const char* what;
        std::string line;
        int line0, col0;           // inner cell checked, 0-based
        std::string text;          // characters from there
        int attr;                  // attribute of that cell, -1 not checked
    };
    const Case cases[] = {
        {"A sets", "\x1b" "A\x1f" "X", 0, 0, "X", 0x1F},
        {"+ raises", "\x1b+X", 0, 0, "X", 0x0F},
        {"- lowers", "\x1b-X", 0, 0, "X", 0x0D},
        {"+ stops at FF", "\x1b" "A\xff\x1b+X", 0, 0, "X", 0xFF},
        {"- stops at 00", "\x1b" "A\x01\x1b-\x1b-X", 0, 0, "X", 0x00},
        {"B takes the background", "\x1b" "B\xc7X", 0, 0, "X", 0x4E},
        {"F takes the foreground", "\x1b" "F\xf9X", 0, 0, "X", 0x09},
        {"I toggles intensity", "\x1bIX", 0, 0, "X", 0x06},
        {"L toggles blink", "\x1bLX", 0, 0, "X", 0x8E},
        {"X reverses", "\x1bXX\x1b" "A\x9e\x1bXY", 0, 0, "XY", 0x68},
        {"commands in a row", "\x1bI\x1bL\x1b+Z", 0, 0, "Z", 0x87},
        {"C moves in the row", "ab\x1b" "C\x05X", 0, 0, "ab  X", 0x0E},
        {"C 0 is column 1", std::string("ab\x1b" "C\0X", 6), 0, 0, "Xb", -1},
        {"R keeps the column", "ab\x1bR\x03X", 2, 0, "  X", -1},
        {"D repeats", "\x1b" "D*\x03!", 0, 0, "***!", 0x0E},
        {"D wraps", "\x1b" "D=\x3f", 1, 0, "===", -1},
        {"E L clears to the line end", "abcdef\rab\x1b" "EL", 0, 0, Padded("ab"), -1},
        {"E S clears to the window end", "\x1bR\x02yy\x1bR\x01\x1b" "C\x01zz\x1b" "ES", 0, 0, Padded("zz") + Padded(""), -1},
        {"E W clears and homes", "abc\x1b" "EWd", 0, 0, Padded("d"), -1},
        {"unknown letter skipped", "\x1bQX", 0, 0, "X", 0x0E},
        {"command cut off", "ab\x1b" "A", 0, 0, "ab ", -1},
        {"backspace", "ab\bc", 0, 0, "ac ", -1},
        {"backspace at the start", "\bab", 0, 0, "ab", -1},
        {"TAB every 8", "a\tb\tc", 0, 0, "a       b       c", -1},
        {"TAB past the last stop wraps", "\x1b" "C\x3a\tb", 1, 0, "b", -1},
        {"CR", "abc\rX", 0, 0, "Xbc", -1},
        {"BEL sounds and takes no cell", "a\ab", 0, 0, "ab", -1},
        {"60 columns stay on one line", std::string(60, 'w') + "\r\nnext", 1, 0, "next", -1},
    };
    for (const Case& c : cases) {
        std::string file = BuildHelpFile({{1, "Commands", c.line + "\r\n"}});
        HelpRunResult run = RunHelp(file, 1, {Snap(kKeyEsc)});
        ASSERT_EQ(run.harness.snapshots.size(), 1u) << c.what << run.harness.stdErr;
        const ScreenShot& s = run.harness.snapshots[0];
        std::string shown;
        for (size_t i = 0; i < c.text.size(); ++i) {
            int at = c.col0 + static_cast<int>(i);
            shown.push_back(static_cast<char>(s.Char(kInnerTop + c.line0 + at / 60, kInnerLeft + at % 60)));
        }
        EXPECT_EQ(shown, c.text) << c.what << "\n" << s.Dump();
        if (c.attr >= 0) {
            EXPECT_EQ(s.Attr(kInnerTop + c.line0, kInnerLeft + c.col0), c.attr) << c.what;
        }
        EXPECT_TRUE(run.restored) << c.what;
    }
}

TEST(HelpWindow, BellGoesToTheConsoleBell) {
    std::string file = BuildHelpFile({{1, "Bell", "a\a\ab\r\n"}});
    HelpRunResult run = RunHelp(file, 1, {K(kKeyEsc)}, [] {
        consoleBell = [] { Report("bell"); };
    });
    EXPECT_EQ(run.harness.report.substr(0, 10), "bell\nbell\n") << run.harness.report;
    EXPECT_TRUE(run.restored);
}

// On a monochrome adapter the window's attributes are mapped by the kit's
// rule: black backgrounds give light grey with intensity kept, light grey
// backgrounds black on light grey.
TEST(HelpWindow, MonochromeMapsTheWindowsAttributes) {
    std::string file = BuildHelpFile({{1, "Mono", "^Mono^ \x1b" "A\x2fX\r\n"}});
    HelpRunResult run = RunHelp(file, 1, {Snap(kKeyEsc)}, nullptr, 7);
    ASSERT_EQ(run.harness.snapshots.size(), 1u) << run.harness.stdErr;
    const ScreenShot& s = run.harness.snapshots[0];
    EXPECT_EQ(s.Attr(kHelpTop, kHelpLeft), 0x0F);          // 0x0C
    EXPECT_EQ(s.Attr(kInnerTop, kInnerLeft), 0x70);        // bar 0x71
    EXPECT_EQ(s.Attr(kInnerTop, kInnerLeft + 4), 0x0F);    // text 0x0E
    EXPECT_EQ(s.Attr(kInnerTop, kInnerLeft + 5), 0x70);    // 0x2F: green background
    EXPECT_TRUE(run.restored);
}

// Help read from memory: the file gone from the disk after start-up, and
// the drive failing, it still shows, also from inside the critical-error box.
TEST(HelpWindow, ShownFromMemoryInsideTheCriticalErrorBox) {
    std::string file = BuildHelpFile({{5000, "Drive errors", "from memory\r\n"}});
    TempDir dir;
    dir.Write("TULVEX.HLP", file);
    HarnessSetup setup;
    setup.programHostPath = dir.Path("TULVEX");
    setup.keys = {K(kKeyF1), Snap(kKeyEsc), Snap(KeyChar('a'))};
    static std::string helpHostPath;
    helpHostPath = dir.Path("TULVEX.HLP");
    HarnessResult result = RunHeadless(setup, [] {
        std::remove(helpHostPath.c_str());
        int drive = kitHelp.file[0] - 'A';
        InjectCriticalErrors(drive, 5);
        // The box, as a failing disk call raises it.
        CriticalErrorHandler(drive, 0);
        Report("help file %s choice %d", kitHelp.file, criticalErrorChoice);
    });
    ASSERT_EQ(result.how, HarnessResult::Returned) << result.stdErr;
    ASSERT_EQ(result.snapshots.size(), 2u);
    EXPECT_EQ(InnerRow(result.snapshots[0], 0), Padded("from memory")) << result.snapshots[0].Dump();
    // Help closed over the box, which is whole again and still waiting.
    EXPECT_EQ(result.snapshots[1].Text(21, 26, 29), "     ERROR READING DRIVE     ");
    EXPECT_EQ(result.report, "help file Z:\\TULVEX.HLP choice 2\n");
}

}  // namespace
