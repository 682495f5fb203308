// The kit's pick list, window title and borders, run headless.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness/harness.h"
#include "platform/term/kit.h"
#include "platform/term/video.h"
#include "screen/video.h"

namespace {

const std::vector<const char*> kFour = {"AAAA", "BBBB", "CCCC", "DDDD", nullptr};

// Runs the pick list over `texts` at (top, left, bottom, right), single
// border, 0x71 window, 0x4F bar, and reports the index and pickError.
HarnessResult RunPick(const std::vector<ScriptKey>& keys, std::vector<const char*> texts, int top, int left,
                      int bottom, int right, int first = 0) {
    HarnessSetup setup;
    setup.keys = keys;
    return RunHeadless(setup, [=] {
        FillRect(1, 1, 25, 80, '.', 0x07);
        int index = KitPickList(top, left, bottom, right, 0, 0x71, 0x71, 0x4F, texts.data(), first, nullptr);
        Report("%d %d", index, pickError);
    });
}

// Inner width 22 holds (22 - 2) / (4 + 2) = 3 columns of 6 cells; the 4
// cells left over make a gap of one before, between and after them. Each
// text stands one cell into its bar.
TEST(KitPickList, ColumnsAlongRows) {
    HarnessResult r = RunPick({Snap(kKeyEsc)}, kFour, 1, 1, 5, 24);
    ASSERT_EQ(r.snapshots.size(), 1u) << r.stdErr;
    const ScreenShot& s = r.snapshots[0];
    EXPECT_EQ(s.Text(2, 2, 22), "  AAAA   BBBB   CCCC  ") << s.Dump();
    EXPECT_EQ(s.Text(3, 2, 22), "  DDDD                ") << s.Dump();
    EXPECT_EQ(s.Attr(2, 3), 0x4F);   // the bar covers the first text's cell
    EXPECT_EQ(s.Attr(2, 8), 0x4F);
    EXPECT_EQ(s.Attr(2, 9), 0x71);
    EXPECT_EQ(s.Char(1, 1), 0xDA);
    EXPECT_EQ(s.Char(5, 24), 0xD9);
    EXPECT_EQ(r.report, "-1 1\n");
    // Esc put back what lay under the window.
    EXPECT_EQ(r.screen.Text(1, 1, 24), std::string(24, '.')) << r.screen.Dump();
    EXPECT_EQ(r.screen.Attr(3, 5), 0x07);
}

// On a monochrome adapter a light-grey background shows as black on light
// grey, any other as light grey on black with intensity and blink kept.
TEST(KitMonoAttr, Mapping) {
    struct {
        uint8_t colour, mono;
    } cases[] = {
        {0x71, 0x70}, {0x2F, 0x70}, {0x3E, 0x70}, {0x6A, 0x70}, {0xF1, 0xF0},   // light backgrounds
        {0x4F, 0x0F}, {0x1E, 0x0F}, {0x0C, 0x0F}, {0x07, 0x07}, {0x51, 0x07},   // dark backgrounds
        {0x08, 0x07}, {0x18, 0x07}, {0xCF, 0x8F}, {0x00, 0x07},
    };
    for (const auto& c : cases) EXPECT_EQ(KitMonoAttr(c.colour), c.mono) << std::hex << int(c.colour);
}

// The Select ZIP picker's colours on a monochrome adapter: window and border
// in reverse video, the white-on-red bar as bright normal video.
TEST(KitPickList, MonochromeMapsItsAttributes) {
    HarnessSetup setup;
    setup.videoMode = 7;
    setup.keys = {Snap(kKeyEsc)};
    HarnessResult r = RunHeadless(setup, [] {
        KitPickList(1, 1, 5, 24, 0, 0x71, 0x71, 0x4F, kFour.data(), 0, nullptr);
    });
    ASSERT_EQ(r.snapshots.size(), 1u) << r.stdErr;
    EXPECT_EQ(r.snapshots[0].Attr(1, 1), 0x70);
    EXPECT_EQ(r.snapshots[0].Attr(2, 4), 0x0F);
    EXPECT_EQ(r.snapshots[0].Attr(2, 11), 0x70);
}

TEST(KitPickList, F1ShowsHelpAndTheListGoesOn) {
    HarnessSetup setup;
    setup.keys = {K(kKeyF1), K(kKeyRight), K(kKeyEnter)};
    HarnessResult r = RunHeadless(setup, [] {
        kitHelpRoutine = [](int category) { Report("help %d", category); };
        KitSetHelpCategory(1110);
        int index = KitPickList(1, 1, 5, 24, 0, 0x71, 0x71, 0x4F, kFour.data(), 0, nullptr);
        Report("%d %d", index, pickError);
    });
    EXPECT_EQ(r.report, "help 1110\n1 0\n") << r.stdErr;
}

// Inner width 23: the 5 cells left over go 1, 1, 1 and 2 to the gaps.
TEST(KitPickList, LeftoverSpreadOverTheGaps) {
    HarnessResult r = RunPick({Snap(kKeyEsc)}, kFour, 1, 1, 5, 25);
    ASSERT_EQ(r.snapshots.size(), 1u) << r.stdErr;
    EXPECT_EQ(r.snapshots[0].Text(2, 2, 23), "  AAAA   BBBB   CCCC   ") << r.snapshots[0].Dump();
}

TEST(KitPickList, NarrowWindowKeepsOneColumn) {
    HarnessResult r = RunPick({Snap(kKeyEnter)}, kFour, 1, 1, 6, 6);
    ASSERT_EQ(r.snapshots.size(), 1u) << r.stdErr;
    EXPECT_EQ(r.snapshots[0].Text(2, 2, 4), "AAAA") << r.snapshots[0].Dump();
    EXPECT_EQ(r.snapshots[0].Text(3, 2, 4), "BBBB") << r.snapshots[0].Dump();
    EXPECT_EQ(r.report, "0 0\n");
}

TEST(KitPickList, TooWideTextOpensNothing) {
    HarnessResult r = RunPick({}, kFour, 1, 1, 5, 4);
    ASSERT_EQ(r.how, HarnessResult::Returned) << r.stdErr;
    EXPECT_EQ(r.report, "-1 8\n");
    EXPECT_EQ(r.screen.Text(1, 1, 10), std::string(10, '.'));
}

TEST(KitPickList, RightMinusOneFitsTheLongestText) {
    HarnessResult r = RunPick({Snap(kKeyEsc)}, {"C:", "D:", "LONGER", nullptr}, 3, 10, 8, -1);
    ASSERT_EQ(r.snapshots.size(), 1u) << r.stdErr;
    const ScreenShot& s = r.snapshots[0];
    // Six characters and a space either side inside the border.
    EXPECT_EQ(s.Char(3, 10), 0xDA) << s.Dump();
    EXPECT_EQ(s.Char(3, 19), 0xBF) << s.Dump();
    EXPECT_EQ(s.Text(4, 11, 8), " C:     ") << s.Dump();
    EXPECT_EQ(s.Text(6, 11, 8), " LONGER ") << s.Dump();
}

struct MoveCase {
    const char* label;
    std::vector<ScriptKey> keys;
    int first;
    const char* report;
};

// Nine texts in three columns, two rows shown at a time (page of six).
TEST(KitPickList, Moves) {
    std::vector<const char*> nine = {"AAAA", "BBBB", "CCCC", "DDDD", "EEEE", "FFFF", "GGGG", "HHHH", "IIII", nullptr};
    std::vector<MoveCase> cases = {
        {"Right and Left by one", {K(kKeyRight), K(kKeyRight), K(kKeyLeft), K(kKeyEnter)}, 0, "1 0"},
        {"Left at the first text", {K(kKeyLeft), K(kKeyEnter)}, 0, "0 0"},
        {"Right at the last text", {K(kKeyRight), K(kKeyEnter)}, 8, "8 0"},
        {"Down by a row", {K(kKeyDown), K(kKeyDown), K(kKeyEnter)}, 1, "7 0"},
        {"Up by a row", {K(kKeyUp), K(kKeyEnter)}, 5, "2 0"},
        {"Up on the top row", {K(kKeyUp), K(kKeyEnter)}, 1, "1 0"},
        {"End", {K(kKeyEnd), K(kKeyEnter)}, 0, "8 0"},
        {"Home", {K(kKeyHome), K(kKeyEnter)}, 7, "0 0"},
        {"PgDn by a page", {K(kKeyPgDn), K(kKeyEnter)}, 1, "7 0"},
        {"PgDn past the end", {K(kKeyPgDn), K(kKeyPgDn), K(kKeyEnter)}, 0, "8 0"},
        {"PgUp by a page", {K(kKeyPgUp), K(kKeyEnter)}, 7, "1 0"},
        {"first letter, either case", {K(KeyChar('f')), K(kKeyEnter)}, 0, "5 0"},
        {"first index preselected", {K(kKeyEnter)}, 4, "4 0"},
        {"Esc", {K(kKeyRight), K(kKeyEsc)}, 0, "-1 1"},
    };
    for (const MoveCase& c : cases) {
        SCOPED_TRACE(c.label);
        HarnessResult r = RunPick(c.keys, nine, 1, 1, 4, 24, c.first);
        ASSERT_EQ(r.how, HarnessResult::Returned) << r.stdErr << r.screen.Dump();
        EXPECT_EQ(r.report, std::string(c.report) + "\n");
    }
}

TEST(KitPickList, DownScrollsOneRowAtTheBottom) {
    std::vector<const char*> nine = {"AAAA", "BBBB", "CCCC", "DDDD", "EEEE", "FFFF", "GGGG", "HHHH", "IIII", nullptr};
    HarnessResult r = RunPick({K(kKeyDown), K(kKeyDown), Snap(kKeyUp), Snap(kKeyUp), K(kKeyEsc)}, nine, 1, 1, 4, 24);
    ASSERT_EQ(r.snapshots.size(), 2u) << r.stdErr;
    EXPECT_EQ(r.snapshots[0].Text(2, 2, 22), "  DDDD   EEEE   FFFF  ") << r.snapshots[0].Dump();
    EXPECT_EQ(r.snapshots[0].Text(3, 2, 22), "  GGGG   HHHH   IIII  ") << r.snapshots[0].Dump();
    EXPECT_EQ(r.snapshots[0].Attr(3, 3), 0x4F);
    // Up from the middle row moves the bar without scrolling.
    EXPECT_EQ(r.snapshots[1].Text(2, 2, 22), "  DDDD   EEEE   FFFF  ") << r.snapshots[1].Dump();
    EXPECT_EQ(r.snapshots[1].Attr(2, 3), 0x4F);
}

TEST(KitPickList, FirstLetterJumpWraps) {
    std::vector<const char*> fruit = {"APPLE", "banana", "AVOCADO", "CHERRY", nullptr};
    struct {
        std::vector<ScriptKey> keys;
        const char* report;
    } cases[] = {
        {{K(KeyChar('a')), K(kKeyEnter)}, "2 0\n"},
        {{K(KeyChar('a')), K(KeyChar('A')), K(kKeyEnter)}, "0 0\n"},
        {{K(KeyChar('B')), K(kKeyEnter)}, "1 0\n"},
        {{K(KeyChar('c')), K(KeyChar('z')), K(kKeyEnter)}, "3 0\n"},
    };
    for (const auto& c : cases) {
        HarnessResult r = RunPick(c.keys, fruit, 1, 1, 10, 40);
        EXPECT_EQ(r.report, c.report);
    }
}

// The open routine runs once the border is drawn and before the texts are;
// a title set there is centred on the top border in its own attribute, and
// cut to the nineteen cells between the corners.
const char* windowTitle = "";

HarnessResult RunTitled(const char* title) {
    windowTitle = title;
    HarnessSetup setup;
    setup.keys = {Snap(kKeyEsc)};
    return RunHeadless(setup, [] {
        static int calls = 0;
        std::vector<const char*> texts = {"ONE", "TWO", nullptr};
        KitPickList(5, 10, 10, 30, 1, 0x1E, 0x71, 0x4F, texts.data(), 0, [] {
            ++calls;
            Report("border %02X text %02X", screenGrid[GridOffset(5, 10)],
                   screenGrid[GridOffset(6, 13)]);
            KitWindowTitle(windowTitle, 2, 0x3F);
        });
        Report("calls %d", calls);
    });
}

TEST(KitPickList, OpenRoutineAndTitle) {
    HarnessResult r = RunTitled("TITLE");
    ASSERT_EQ(r.snapshots.size(), 1u) << r.stdErr;
    const ScreenShot& s = r.snapshots[0];
    EXPECT_EQ(r.report, "border C9 text 20\ncalls 1\n");
    EXPECT_EQ(s.Text(5, 10, 21), "\xC9" + std::string(7, '\xCD') + "TITLE" + std::string(7, '\xCD') + "\xBB")
        << s.Dump();
    EXPECT_EQ(s.Attr(5, 18), 0x3F);
    EXPECT_EQ(s.Attr(5, 17), 0x1E);
    EXPECT_EQ(s.Text(6, 13, 3), "ONE") << s.Dump();

    r = RunTitled("A TITLE FAR TOO LONG FOR IT");
    ASSERT_EQ(r.snapshots.size(), 1u) << r.stdErr;
    EXPECT_EQ(r.snapshots[0].Text(5, 10, 21), "\xC9" "A TITLE FAR TOO LON\xBB") << r.snapshots[0].Dump();
}

TEST(KitDrawBorder, Types) {
    struct {
        int type;
        uint8_t topLeft, top, left, bottomRight;
    } cases[] = {
        {0, 0xDA, 0xC4, 0xB3, 0xD9}, {1, 0xC9, 0xCD, 0xBA, 0xBC}, {2, 0xD6, 0xC4, 0xBA, 0xBD},
        {3, 0xD5, 0xCD, 0xB3, 0xBE}, {4, 0xDB, 0xDF, 0xDB, 0xDB}, {5, '.', '.', '.', '.'},
    };
    for (const auto& c : cases) {
        HarnessSetup setup;
        HarnessResult r = RunHeadless(setup, [&] {
            FillRect(1, 1, 25, 80, '.', 0x07);
            KitDrawBorder(2, 2, 6, 10, c.type, 0x1F);
        });
        SCOPED_TRACE(c.type);
        EXPECT_EQ(r.screen.Char(2, 2), c.topLeft) << r.screen.Dump();
        EXPECT_EQ(r.screen.Char(2, 5), c.top);
        EXPECT_EQ(r.screen.Char(4, 2), c.left);
        EXPECT_EQ(r.screen.Char(6, 10), c.bottomRight);
        EXPECT_EQ(r.screen.Char(4, 5), '.');
    }
}

}  // namespace
