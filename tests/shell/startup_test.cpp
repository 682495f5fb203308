// Start-up, the colour scheme, the title screen, the main loop's background
// and the Exit command.
#include "shell/startup.h"

#include <gtest/gtest.h>

#include <string>

#include "harness/harness.h"
#include "platform/disk/drive_table.h"
#include "platform/disk/drives.h"
#include "platform/term/headless.h"
#include "platform/term/kit.h"
#include "platform/term/video.h"
#include "screen/colours.h"
#include "screen/critical_error.h"
#include "tree/dir_tree.h"
#include "screen/screen.h"
#include "screen/video.h"

namespace {

// Runs in the test process on the live globals: each mode is set, the scheme chosen again, and the
// display flag, video segment and whole scheme compared.
TEST(SelectColourScheme, MonochromeForModes2And7ColourOtherwise) {
    ColourScheme mono{};
    mono.menuAttr = 0x70, mono.hotLetterAttr = 0x70, mono.selectBarAttr = 0x07;
    mono.titleLineAttr = 0x70, mono.workAreaAttr = 0x07, mono.treeAttr = 0x07;
    mono.cursorBarAttr = 0x70, mono.frameAttr = 0x0F, mono.panelAttr = 0x07;
    mono.messageAttr = 0x07, mono.errorBoxAttr = 0x7F, mono.busyBoxAttr = 0x0F;
    ColourScheme colour{};
    colour.menuAttr = 0x70, colour.hotLetterAttr = 0x74, colour.selectBarAttr = 0x4F;
    colour.titleLineAttr = 0x70, colour.workAreaAttr = 0x1F, colour.treeAttr = 0x1F;
    colour.cursorBarAttr = 0x4F, colour.frameAttr = 0x1E, colour.panelAttr = 0x1F;
    colour.messageAttr = 0x0F, colour.errorBoxAttr = 0x4F, colour.busyBoxAttr = 0x4F;
    struct Case {
        int mode;
        int colourDisplay;
        uint16_t segment;
    };
    // Segment and scheme vary independently: mode 2 takes the monochrome scheme yet stays at B800,
    // and only mode 7 moves to B000.
    const Case cases[] = {{7, 0, 0xB000}, {2, 0, 0xB800}, {3, 1, 0xB800}, {0, 1, 0xB800}, {1, 1, 0xB800}};
    int oldMode = BiosVideoMode();
    for (const Case& c : cases) {
        HeadlessSetVideoMode(c.mode);
        SelectColourScheme();
        EXPECT_EQ(colourDisplay, c.colourDisplay) << c.mode;
        EXPECT_EQ(videoSegment, c.segment) << c.mode;
        EXPECT_TRUE(colours == (c.colourDisplay == 1 ? colour : mono)) << c.mode;
    }
    // The mode is shared state, so it is put back for whatever runs next. The checks in the loop
    // are EXPECTs, which let the loop go on after a mismatch, so this line is still reached.
    HeadlessSetVideoMode(oldMode);
}

TEST(StartUp, ProgramDirAndHelpFileFromTheProgramPath) {
    struct Case {
        const char* path;
        const char* dir;
    };
    // Static, so that the lambda below can read the table without capturing it. The directory is
    // all up to and including the last backslash, or the bare drive prefix as in "C:", or nothing
    // when the path has neither.
    static const Case cases[] = {
        {"C:\\UTIL\\PROG.EXE", "C:\\UTIL\\"},
        {"C:\\UTIL\\TULVEX", "C:\\UTIL\\"},
        {"D:\\A\\B\\TULVEX.EXE", "D:\\A\\B\\"},
        {"C:\\TULVEX.EXE", "C:\\"},
        {"C:TULVEX.EXE", "C:"},
        {"TULVEX.EXE", ""},
        {"", ""},
    };
    HarnessResult result = RunHeadless({}, [] {
        for (const Case& c : cases) {
            StartUp(c.path);
            Report("%s|%s", programDir, kitHelp.file);
        }
    });
    ASSERT_EQ(result.how, HarnessResult::Returned) << result.stdErr;
    std::string expected;
    // The help file takes its folder from the program path but not its name: C:\UTIL\PROG.EXE
    // gives "C:\UTIL\|C:\UTIL\TULVEX.HLP", and an empty path gives "|TULVEX.HLP".
    for (const Case& c : cases) expected += std::string(c.dir) + "|" + c.dir + "TULVEX.HLP\n";
    EXPECT_EQ(result.report, expected);
}

TEST(StartUp, KitHelpDriveAndMenuState) {
    struct Case {
        int mode;
        const char* video;
        int colour;
    };
    const Case cases[] = {{7, "video 7 25 80 B000 1\n", 0}, {3, "video 3 25 80 B800 0\n", 1}};
    for (const Case& c : cases) {
        TempDir driveC, driveD;
        // startUp is left at its default here, and the body only reads the state that start-up
        // left behind.
        HarnessSetup setup;
        setup.drives = {{'C', driveC.path}, {'D', driveD.path}};
        setup.startDir = driveD.path;
        setup.videoMode = c.mode;
        HarnessResult result = RunHeadless(setup, [] {
            Report("video %d %d %d %X %d", kitVideo.mode, kitVideo.rows, kitVideo.cols, kitVideo.segment,
                   kitVideo.mapMono ? 1 : 0);
            Report("help %X %X %X %X %X %d", kitHelp.key, kitHelp.winAttr, kitHelp.textAttr, kitHelp.xrefAttr,
                   kitHelp.barAttr, kitHelp.openRoutine == nullptr ? 1 : 0);
            Report("window %d %d %d %d %d %d", kitHelp.top, kitHelp.left, kitHelp.bottom, kitHelp.right,
                   kitHelp.border, kitHelp.titleFlag);
            // The two drive values use different forms: savedDrive is a number counted from A = 0,
            // so D is 3, while workDrive is the letter itself.
            Report("drive %d %c menu %d colour %d", savedDrive, workDrive, lastMenuKey, colourDisplay);
        });
        ASSERT_EQ(result.how, HarnessResult::Returned) << result.stdErr;
        EXPECT_EQ(result.report, std::string(c.video) +
                                     "help 3B00 C E 1A 71 1\n"
                                     "window 6 10 21 71 1 1\n"
                                     "drive 3 D menu 287 colour " +
                                     std::to_string(c.colour) + "\n")
            << c.mode;
    }
}

TEST(TitleScreen, FramedTitleThenAKeyFromTheConsole) {
    HarnessSetup setup;
    // ProgramMain is the whole program, start-up included, so the harness is told not to do that
    // part first.
    setup.startUp = false;
    HarnessResult result = RunHeadless(setup, [] { ProgramMain(DosProgramPath()); });
    // No keys are scripted, so the run ends at the first wait for one, and the screen shot shows
    // the title as it stood then.
    ASSERT_EQ(result.how, HarnessResult::KeysRanOut) << result.stdErr;
    const ScreenShot& s = result.screen;
    // The 17 characters fill columns 32 to 48, which is why columns 31 and 49 must be blank.
    EXPECT_EQ(s.Text(9, 32, 17), "T U L V E X   1.0") << s.Dump();
    EXPECT_EQ(s.Char(9, 31), ' ');
    EXPECT_EQ(s.Char(9, 49), ' ');
    // C9 and BC are the top left and bottom right double-line corners in code page 437. The frame
    // spans columns 15 to 65, so its centre is column 40, the same as the title's.
    EXPECT_EQ(s.Char(7, 15), 0xC9);
    EXPECT_EQ(s.Char(17, 65), 0xBC);
    EXPECT_EQ(s.Attr(7, 15), 0x1E);
    EXPECT_EQ(s.Attr(9, 32), 0x1F);
    EXPECT_EQ(s.Attr(12, 40), 0x1F);
    for (int col = 1; col <= 80; ++col) {
        EXPECT_EQ(s.Char(1, col), ' ');
        EXPECT_EQ(s.Attr(1, col), 0x00);
        EXPECT_EQ(s.Attr(25, col), 0x00);
    }
}

void ReportHelp(int category) { Report("help %d", category); }

TEST(TitleScreen, HelpKeyIsNotActiveThere) {
    HarnessSetup setup;
    setup.startUp = false;
    setup.keys = {K(kKeyF1)};
    HarnessResult result = RunHeadless(setup, [] {
        kitHelpRoutine = ReportHelp;
        ProgramMain(DosProgramPath());
    });
    // F1 ended the title wait as any key does; the menu bar then waits.
    ASSERT_EQ(result.how, HarnessResult::KeysRanOut) << result.stdErr;
    // ReportHelp would have left a "help" line, so an empty report means it was never called.
    EXPECT_EQ(result.report, "");
    EXPECT_NE(result.screen.Text(9, 32, 17), "T U L V E X   1.0") << result.screen.Dump();
}

TEST(MainLoop, BackgroundByDisplayAndBottomLine) {
    struct Case {
        int mode;
        uint8_t attr;
    };
    for (const Case c : {Case{3, 0x09}, Case{7, 0x00}}) {
        HarnessSetup setup;
        setup.videoMode = c.mode;
        // With no keys the pass draws the screen and then stops at its wait for input, hence
        // KeysRanOut and not Returned.
        HarnessResult result = RunHeadless(setup, [] { MainLoopPass(); });
        ASSERT_EQ(result.how, HarnessResult::KeysRanOut) << result.stdErr;
        const ScreenShot& s = result.screen;
        // Columns right of every pull-down keep the background.
        for (int row = 2; row <= 24; ++row)
            for (int col = 45; col <= 80; ++col) {
                // ASSERT stops at the first wrong cell; the block has 23 rows of 36 columns, and
                // one drawing fault could otherwise print 828 failures.
                ASSERT_EQ(s.Char(row, col), 0xB1) << row << "," << col << "\n" << s.Dump();
                ASSERT_EQ(s.Attr(row, col), c.attr) << row << "," << col;
            }
        for (int col = 1; col <= 80; ++col) EXPECT_EQ(s.Attr(25, col), 0x70) << col;
        EXPECT_EQ(s.Char(25, 1), ' ');
    }
}

TEST(MainLoop, PassResetsTheCriticalChoiceAndReturnsAfterAMenuSwitch) {
    HarnessSetup setup;
    setup.keys = {K(KeyAlt('U'))};
    HarnessResult result = RunHeadless(setup, [] {
        // A non-zero value is planted first, as a choice that was already 0 could not show the
        // reset.
        criticalErrorChoice = 2;
        // Alt+U asks for another menu, which makes the pass return to its caller with that key,
        // 278, in lastMenuKey.
        MainLoopPass();
        Report("choice %d next %d", criticalErrorChoice, lastMenuKey);
    });
    ASSERT_EQ(result.how, HarnessResult::Returned) << result.stdErr << result.screen.Dump();
    EXPECT_EQ(result.report, "choice 0 next 278\n");
}

// Holds the harness's own exit hook while ReportDriveThenExit stands in for it. Both are at file
// scope because the hook is a plain function pointer and cannot carry captured state.
void (*harnessExit)(int) = nullptr;
void ReportDriveThenExit(int code) {
    Report("drive %d", DosGetDrive());
    harnessExit(code);
}

TEST(ExitCommand, BlankScreenStartDriveAgainAndCodeZero) {
    TempDir c, d;
    HarnessSetup setup;
    setup.drives = {{'C', c.path}, {'D', d.path}};
    setup.startDir = d.path;
    HarnessResult result = RunHeadless(setup, [] {
        // The screen is filled, the cursor hidden and the drive changed from D to C (2), so that
        // each thing the exit must restore is visibly wrong beforehand.
        FillRect(1, 1, 25, 80, 0xB1, 0x09);
        SetCursor(5, 7);
        HideCursor();
        DosSetDrive(2);
        // The old hook must be saved before it is replaced, or ReportDriveThenExit would end up
        // calling itself.
        harnessExit = headlessExitHook;
        headlessExitHook = ReportDriveThenExit;
        ExitCommand();
    });
    ASSERT_EQ(result.how, HarnessResult::Exited) << result.stdErr;
    EXPECT_EQ(result.exitCode, 0);
    // Drive 3 is D, where the run started, and it is read inside the exit hook, so the drive is
    // already back when the program exits.
    EXPECT_EQ(result.report, "drive 3\n");
    const ScreenShot& s = result.screen;
    for (int row = 1; row <= 25; ++row)
        for (int col = 1; col <= 80; ++col) {
            ASSERT_EQ(s.Char(row, col), ' ') << row << "," << col;
            ASSERT_EQ(s.Attr(row, col), 0x07) << row << "," << col;
        }
    EXPECT_TRUE(s.CursorVisible());
    // Blanking the screen must leave the cursor where it was, at row 5, column 7, and only make it
    // visible again.
    EXPECT_EQ(s.cursorRow, 5);
    EXPECT_EQ(s.cursorCol, 7);
}

}  // namespace
