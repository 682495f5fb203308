// ReadKey, the help hot key, the remembered cursor shape and the message
// box, run headless (each in a fresh child, so remembered state starts
// clean).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness/harness.h"
#include "platform/term/backend.h"
#include "platform/term/clock.h"
#include "platform/term/kit.h"
#include "platform/term/video.h"
#include "screen/keycode.h"
#include "screen/screen.h"
#include "screen/video.h"

namespace {

// A word with a low byte other than zero gives that byte. Otherwise the code is 256 plus the high
// byte taken as signed: Up, 0x4800, gives 256 + 72 = 328, but Alt-9, 0x8000, gives 256 - 128 =
// 128. Scan codes from 0x80 up therefore land among the character codes.
TEST(KeyCode, WordsConvertByTheCharacterOrSignedScanRule) {
    struct Case {
        const char* name;
        uint16_t word;
        int code;
    };
    const std::vector<Case> cases = {
        {"a", KeyChar('a'), 97},          {"A", KeyChar('A'), 65},
        {"Enter", kKeyEnter, 13},         {"Esc", kKeyEsc, 27},
        {"Backspace", kKeyBackspace, 8},  {"Up", kKeyUp, 328},
        {"Del", kKeyDel, 339},            {"F10", KeyF(10), 324},
        {"Alt-S", KeyAlt('S'), 287},      {"Alt-Q", KeyAlt('Q'), 272},
        {"Alt-M", KeyAlt('M'), 306},      {"Ctrl-Y", KeyCtrl('Y'), 25},
        {"Alt-9", 0x8000, 128},           {"Alt-0", 0x8100, 129},
        {"Alt--", 0x8200, 130},           {"Alt-=", 0x8300, 131},
        {"Ctrl-PgUp", 0x8400, 132},       {"char 0xE1", 0x00E1, 0xE1},
    };
    // Straight through the rule, and through ReadKey in a headless run.
    HarnessSetup setup;
    for (const Case& c : cases) {
        EXPECT_EQ(KeyCodeFromWord(c.word), c.code) << c.name;
        // Queued in table order, so line i of the report belongs to case i.
        setup.keys.push_back(K(c.word));
    }
    HarnessResult result = RunHeadless(setup, [&] {
        for (size_t i = 0; i < cases.size(); ++i) Report("%d", ReadKey());
    });
    ASSERT_EQ(result.how, HarnessResult::Returned) << result.stdErr;
    std::string expected;
    for (const Case& c : cases) expected += std::to_string(c.code) + "\n";
    EXPECT_EQ(result.report, expected);
}

int helpCalls = 0;
// Starts at -1, which is no category the tests use, so a help routine that never ran would show in
// the report. Both variables change inside the child, so they must be reported from there.
int helpCategorySeen = -1;
void CountingHelp(int category) {
    ++helpCalls;
    helpCategorySeen = category;
    // The help window moves and hides the cursor; the key read puts it back.
    BiosSetCursorPos(0, 0);
    BiosSetCursorShape(0x20, 0);
}

// A single ReadKey takes all three keys: each F1 runs help and the read goes on, until x (120) is
// returned.
TEST(ReadKey, HelpKeyRunsHelpAndIsNeverReturned) {
    HarnessSetup setup;
    setup.keys = {K(kKeyF1), K(kKeyF1), K(KeyChar('x'))};
    HarnessResult result = RunHeadless(setup, [] {
        kitHelpRoutine = CountingHelp;
        KitSetHelpCategory(1000);
        SetCursor(12, 40);
        // Position and shape both differ from what CountingHelp sets, so the last report line
        // holds only if the key read restores both.
        BiosSetCursorShape(6, 7);
        int key = ReadKey();
        int row, col, start, end;
        GetCursor(row, col, start, end);
        Report("key %d calls %d category %d", key, helpCalls, helpCategorySeen);
        Report("cursor %d,%d shape %d,%d", row, col, start, end);
    });
    ASSERT_EQ(result.how, HarnessResult::Returned) << result.stdErr;
    EXPECT_EQ(result.report, "key 120 calls 2 category 1000\ncursor 12,40 shape 6,7\n");
}

// A help window that reads one key of its own and reports it.
void HelpReadingAKey(int category) { Report("help %d read %d", category, KeyCodeFromWord(KitGetKey())); }

// The first F1 opens help, which reads the second F1 as a plain key: 256 + 0x3B = 315. The third
// F1 comes after that window has closed, so it opens help again, which reads x (120). Esc (27) is
// then what ReadKey returns. If F1 stayed hot inside help, the second one would open a window
// within the window.
TEST(ReadKey, HelpKeyInsideTheHelpWindowIsAnOrdinaryKey) {
    HarnessSetup setup;
    setup.keys = {K(kKeyF1), K(kKeyF1), K(kKeyF1), K(KeyChar('x')), K(kKeyEsc)};
    HarnessResult result = RunHeadless(setup, [] {
        kitHelpRoutine = HelpReadingAKey;
        KitSetHelpCategory(4000);
        Report("key %d", ReadKey());
    });
    ASSERT_EQ(result.how, HarnessResult::Returned) << result.stdErr;
    EXPECT_EQ(result.report, "help 4000 read 315\nhelp 4000 read 120\nkey 27\n");
}

// Shape 11,12 is remembered at the first hide. The 2,3 set while the cursor is hidden must not
// replace it, so both shows bring back 11,12.
TEST(Cursor, ShowCursorBringsBackTheShapeOfTheFirstCall) {
    HarnessResult result = RunHeadless({}, [] {
        BiosSetCursorShape(11, 12);
        HideCursor();
        int row, col, start, end;
        GetCursor(row, col, start, end);
        Report("hidden %d shape %d,%d", CursorHidden() ? 1 : 0, start, end);
        BiosSetCursorShape(2, 3);  // not remembered: only the first call reads
        ShowCursor();
        GetCursor(row, col, start, end);
        Report("shape %d,%d", start, end);
        HideCursor();
        ShowCursor();
        GetCursor(row, col, start, end);
        Report("shape %d,%d", start, end);
    });
    ASSERT_EQ(result.how, HarnessResult::Returned) << result.stdErr;
    EXPECT_EQ(result.report, "hidden 1 shape 32,0\nshape 11,12\nshape 11,12\n");
}

// The grid at the first pause of the message box's wait.
ScreenShot boxShot;
// Idle runs again and again during the wait; the flag keeps the first picture. Nothing clears it,
// which works because each run starts in a fresh child.
bool boxShotTaken = false;
// Must be saved before CaptureIdle is installed: CaptureIdle ends by calling it, and would
// otherwise call a null pointer or itself.
void (*realIdle)() = nullptr;
void CaptureIdle() {
    if (!boxShotTaken) {
        boxShot.grid = screenGrid;
        int row, col;
        // Only the shape is kept; row and column are read because the call returns them too.
        BiosGetCursor(row, col, boxShot.startLine, boxShot.endLine);
        boxShotTaken = true;
    }
    // The real pause still has to happen, since the hook only looks on and the message box goes on
    // waiting through it.
    realIdle();
}

// The second argument of K is the time in milliseconds at which the key arrives. q and w are there
// before the box and are dropped; z at 500 and y at 1900 arrive while it shows and must be left
// for the two reads, in that order.
TEST(MessageBox, ShowsTwoSecondsKeepsLaterKeysAndDropsEarlierOnes) {
    HarnessSetup setup;
    setup.keys = {K(KeyChar('q')), K(KeyChar('w')), K(KeyChar('z'), 500), K(KeyChar('y'), 1900)};
    HarnessResult result = RunHeadless(setup, [] {
        FillRect(1, 1, 25, 80, 0xB1, 0x09);
        auto before = screenGrid;
        realIdle = backendOps.idle;
        backendOps.idle = CaptureIdle;
        uint32_t start = ClockMs();
        MessageBox("NO ZIP IN USE");
        uint32_t elapsed = ClockMs() - start;
        backendOps.idle = realIdle;
        // The wait may overrun by up to 100 ms, as it goes in pauses, but it must not end early.
        Report("elapsed ok %d", elapsed >= 2000 && elapsed <= 2100 ? 1 : 0);
        Report("restored %d", screenGrid == before ? 1 : 0);
        Report("visible %d", CursorHidden() ? 0 : 1);
        int first = ReadKey();
        int second = ReadKey();
        Report("keys %c%c", first, second);
    });
    ASSERT_EQ(result.how, HarnessResult::Returned) << result.stdErr;
    EXPECT_EQ(result.report, "elapsed ok 1\nrestored 1\nvisible 1\nkeys zy\n");
}

TEST(MessageBox, BoxOnRows21To23InTheDisplaysAttribute) {
    struct Case {
        int mode;
        uint8_t attr;
    };
    // The attribute follows the video mode. In mode 7 it is 0x0F, not the 0x7F that the
    // Retry-or-Abort box has there.
    for (const Case c : {Case{3, 0x4F}, Case{7, 0x0F}}) {
        HarnessSetup setup;
        setup.videoMode = c.mode;
        HarnessResult result = RunHeadless(setup, [] {
            FillRect(1, 1, 25, 80, 0xB1, 0x09);
            realIdle = backendOps.idle;
            backendOps.idle = CaptureIdle;
            MessageBox("INVALID DRIVE");
            // Hand the screen as it was during the wait back to the test.
            screenGrid = boxShot.grid;
            // By now the message box has put back the screen and the cursor. Setting the shape
            // from the wait makes the check for a hidden cursor speak of that moment and not of
            // the end of the run.
            BiosSetCursorShape(boxShot.startLine, boxShot.endLine);
        });
        ASSERT_EQ(result.how, HarnessResult::Returned) << result.stdErr;
        const ScreenShot& shot = result.screen;
        EXPECT_FALSE(shot.CursorVisible());
        EXPECT_EQ(shot.Char(21, 20), 0xDA) << shot.Dump();
        EXPECT_EQ(shot.Char(21, 60), 0xBF);
        EXPECT_EQ(shot.Char(22, 20), 0xB3);
        EXPECT_EQ(shot.Char(22, 60), 0xB3);
        EXPECT_EQ(shot.Char(23, 20), 0xC0);
        EXPECT_EQ(shot.Char(23, 60), 0xD9);
        EXPECT_EQ(shot.Text(21, 21, 39), std::string(39, static_cast<char>(0xC4)));
        // Columns 21 to 59 give 39 cells; the 13 letters of the message leave 26, so 13 blanks on
        // either side.
        EXPECT_EQ(shot.Text(22, 21, 39), std::string(13, ' ') + "INVALID DRIVE" + std::string(13, ' '))
            << shot.Dump();
        // Frame, blanks and text share one attribute; this box has no hot letters.
        for (int row = 21; row <= 23; ++row)
            for (int col = 20; col <= 60; ++col) EXPECT_EQ(shot.Attr(row, col), c.attr) << row << "," << col;
        // The cells next to the box, above and on both sides, keep the fill pattern, so the box
        // stays within columns 20 to 60 and starts no higher than row 21.
        EXPECT_EQ(shot.Char(20, 40), 0xB1);
        EXPECT_EQ(shot.Attr(22, 19), 0x09);
        EXPECT_EQ(shot.Attr(22, 61), 0x09);
    }
}

}  // namespace
