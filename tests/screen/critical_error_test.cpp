// The Retry-or-Abort box and the retry pattern around guarded operations.
#include "screen/critical_error.h"

#include <gtest/gtest.h>

#include <string>

#include "harness/harness.h"
#include "platform/disk/critical.h"
#include "platform/disk/drives.h"
#include "platform/term/kit.h"
#include "platform/term/video.h"
#include "screen/screen.h"
#include "screen/video.h"

namespace {

// A disk operation that meets a critical error on its first `failures`
// attempts and otherwise succeeds (or fails plainly when `plainFailure`).
struct FakeDisk {
    // Compared with the attempt count, so it says how many attempts in a row fail from the first
    // on; 0 means none does.
    int failures = 0;
    bool plainFailure = false;
    // Counts calls over the whole life of the struct, so a case that starts from 0 needs its own
    // FakeDisk.
    int attempts = 0;
};

// The operation handed to GuardedOperation.
auto FakeOperation(FakeDisk& disk) {
    // The lambda holds a reference: the count ends up in the caller's disk, where the test reads
    // it afterwards, and the disk must outlive the operation.
    return [&disk] {
        ++disk.attempts;
        // The count is raised before this test, so failures = 1 fails attempt 1 (1 <= 1) and lets
        // attempt 2 through (2 <= 1 is false).
        if (disk.attempts <= disk.failures) {
            // A critical and a plain failure both return false; this call is what lets the guard
            // tell them apart (outcome 0 after an abort, -1 for a plain failure).
            CriticalErrorHandler(2, 5);
            return false;
        }
        return !disk.plainFailure;
    };
}

// Writes into the run's report, so the expected text shows both that help ran and the category in
// force at that moment.
void ReportHelp(int category) { Report("help %d", category); }

// The keys fall to three boxes. The first ignores x, runs help on F1 and retries on r; the second
// retries on R; the third ignores q and aborts on a. That makes three attempts, with snapshots
// while the first box waits for x and for r.
TEST(GuardedOperation, TwoRetriesThenAbortGivesUpAfterTheThirdAttempt) {
    HarnessSetup setup;
    setup.keys = {Snap(KeyChar('x')), K(kKeyF1),       Snap(KeyChar('r')),
                  K(KeyChar('R')),    K(KeyChar('q')), K(KeyChar('a'))};
    HarnessResult result = RunHeadless(setup, [] {
        kitHelpRoutine = ReportHelp;
        // A value other than the box's own 5000, so the report shows that the box sets its
        // category for F1 and that 5000 is still in force afterwards.
        KitSetHelpCategory(2000);
        FillRect(1, 1, 25, 80, 0xB1, 0x09);
        // Lies inside the box's area (rows 20 to 23, columns 25 to 55), so the comparison with the
        // saved grid fails if the box does not put back what it covered.
        PutText(21, 30, "UNDER THE BOX");
        auto before = screenGrid;
        SetCursor(3, 3);
        HideCursor();
        ShowCursor();
        // Ten failures are more than the keys can retry, so only the abort key can end this run.
        FakeDisk disk{10, false, 0};
        int outcome = GuardedOperation(FakeOperation(disk));
        int row, col, start, end;
        GetCursor(row, col, start, end);
        Report("outcome %d attempts %d choice %d", outcome, disk.attempts, criticalErrorChoice);
        Report("restored %d category %d", screenGrid == before ? 1 : 0, KitHelpCategory());
        // Bit 0x20 of the start line is what hides the cursor. The position is not put back to
        // 3,3: it stays at 22,43, on the A of Abort.
        Report("cursor %d,%d visible %d", row, col, (start & 0x20) == 0 ? 1 : 0);
    });
    ASSERT_EQ(result.how, HarnessResult::Returned) << result.stdErr;
    EXPECT_EQ(result.report,
              "help 5000\n"
              "outcome 0 attempts 3 choice 2\n"
              "restored 1 category 5000\n"
              "cursor 22,43 visible 1\n");
    // Giving up shows no message of its own: a message box would have held
    // the screen for two seconds of the clock, and every key came at 0.
    EXPECT_LT(result.clockMs, 2000u) << result.screen.Dump();

    ASSERT_EQ(result.snapshots.size(), 2u);
    const ScreenShot& box = result.snapshots[0];
    // x and F1 changed nothing: the box waits for r as it waited for x.
    EXPECT_EQ(result.snapshots[1].grid, box.grid) << result.snapshots[1].Dump();
    EXPECT_EQ(result.snapshots[1].cursorRow, box.cursorRow);
    EXPECT_EQ(result.snapshots[1].cursorCol, box.cursorCol);
    EXPECT_EQ(result.snapshots[1].startLine, box.startLine);
    EXPECT_FALSE(box.CursorVisible());
    EXPECT_EQ(box.Char(20, 25), 0xC9) << box.Dump();
    EXPECT_EQ(box.Char(20, 55), 0xBB);
    EXPECT_EQ(box.Char(23, 25), 0xC8);
    EXPECT_EQ(box.Char(23, 55), 0xBC);
    EXPECT_EQ(box.Char(21, 25), 0xBA);
    EXPECT_EQ(box.Char(22, 55), 0xBA);
    // The frame stands in columns 25 and 55, which leaves 26 to 54, 29 cells, for the edge and for
    // each text row.
    EXPECT_EQ(box.Text(20, 26, 29), std::string(29, static_cast<char>(0xCD)));
    EXPECT_EQ(box.Text(21, 26, 29), "     ERROR READING DRIVE     ");
    EXPECT_EQ(box.Text(22, 26, 29), "        Retry or Abort       ");
    for (int row = 20; row <= 23; ++row)
        for (int col = 25; col <= 55; ++col) {
            // The hot letters follow from the text row: 8 blanks from column 26 put R at 34, and
            // the 9 characters of "Retry or " put A at 43.
            bool hot = row == 22 && (col == 34 || col == 43);
            EXPECT_EQ(box.Attr(row, col), hot ? 0x4E : 0x4F) << row << "," << col;
        }
    EXPECT_EQ(box.Char(22, 34), 'R');
    EXPECT_EQ(box.Char(22, 43), 'A');
    // These cells lie just above and just left of the box and must still hold the fill pattern.
    EXPECT_EQ(box.Char(19, 40), 0xB1);
    EXPECT_EQ(box.Attr(21, 24), 0x09);
}

TEST(GuardedOperation, OutcomesBySuccessRetryAndPlainFailure) {
    struct Case {
        const char* name;
        FakeDisk disk;
        std::vector<ScriptKey> keys;
        // The outcome is 1 for success, 0 for an abort and -1 for an operation that failed without
        // a critical error. After a retry the last attempt decides: {1, true, 0} gives -1, not 0.
        int outcome, attempts;
    };
    const std::vector<Case> cases = {
        {"success", {0, false, 0}, {}, 1, 1},
        {"plain failure", {0, true, 0}, {}, -1, 1},
        {"retry then success", {1, false, 0}, {K(KeyChar('r'))}, 1, 2},
        {"retry then plain failure", {1, true, 0}, {K(KeyChar('R'))}, -1, 2},
        {"abort at once", {1, false, 0}, {K(KeyChar('A'))}, 0, 1},
    };
    for (const Case& c : cases) {
        HarnessSetup setup;
        setup.keys = c.keys;
        HarnessResult result = RunHeadless(setup, [&] {
            // The table is const and FakeOperation needs a disk it can change, so each run counts
            // on a copy.
            FakeDisk disk = c.disk;
            int outcome = GuardedOperation(FakeOperation(disk));
            Report("%d %d", outcome, disk.attempts);
        });
        ASSERT_EQ(result.how, HarnessResult::Returned) << c.name << result.stdErr;
        EXPECT_EQ(result.report, std::to_string(c.outcome) + " " + std::to_string(c.attempts) + "\n") << c.name;
    }
}

TEST(GuardedOperation, MonochromeBoxInTheMonochromeErrorAttribute) {
    HarnessSetup setup;
    setup.videoMode = 7;
    setup.keys = {Snap(KeyChar('a'))};
    HarnessResult result = RunHeadless(setup, [] {
        FakeDisk disk{1, false, 0};
        GuardedOperation(FakeOperation(disk));
    });
    ASSERT_EQ(result.how, HarnessResult::Returned) << result.stdErr;
    ASSERT_EQ(result.snapshots.size(), 1u);
    EXPECT_EQ(result.snapshots[0].Attr(20, 25), 0x7F);
    EXPECT_EQ(result.snapshots[0].Attr(21, 40), 0x7F);
    // Only the frame and the plain text change in mode 7; the hot letter R keeps the 0x4E of the
    // colour box.
    EXPECT_EQ(result.snapshots[0].Attr(22, 34), 0x4E);
}

// A real disk service on a drive whose next operations meet critical errors.
bool ReadCurrentDirOfC() {
    // The path is thrown away; only the service's success counts. Drive 3 is C here, counted from
    // A as 1.
    char dir[65];
    return DosGetCurDir(3, dir) == 0;
}

// With 3 injected errors the attempts after both retries fail too, and the abort leaves choice 2.
// With 2 errors the third attempt succeeds, and the choice reads 0 although two retries were made
// before it.
TEST(GuardedOperation, InjectedDeviceErrorsReachTheBoxThroughTheDiskService) {
    struct Case {
        int injected;
        std::vector<ScriptKey> keys;
        const char* report;
    };
    const Case cases[] = {
        {3, {K(KeyChar('r')), K(KeyChar('r')), K(KeyChar('a'))}, "outcome 0 choice 2\n"},
        {2, {K(KeyChar('r')), K(KeyChar('R'))}, "outcome 1 choice 0\n"},
    };
    for (const Case& c : cases) {
        HarnessSetup setup;
        setup.keys = c.keys;
        HarnessResult result = RunHeadless(setup, [&] {
            // The same drive C is number 2 here, counted from A as 0, unlike the 3 that
            // ReadCurrentDirOfC passes.
            InjectCriticalErrors(2, c.injected);
            int outcome = GuardedOperation(ReadCurrentDirOfC);
            Report("outcome %d choice %d", outcome, criticalErrorChoice);
        });
        ASSERT_EQ(result.how, HarnessResult::Returned) << result.stdErr << result.screen.Dump();
        EXPECT_EQ(result.report, c.report);
    }
}

}  // namespace
