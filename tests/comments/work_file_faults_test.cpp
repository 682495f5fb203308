// The comment screen's work file with one file-changing call failing, for
// every N until a run makes fewer calls (this test program run again with
// tests/faults/fail_nth.c preloaded): a record reads back as written
// whenever every call said it was written, and the file is gone afterwards;
// a comment typed on the screen is saved by a second F10 after a failed one.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "catalogue/archive.h"
#include "comments/comments.h"
#include "comments/work_file.h"
#include "faults/fault_run.h"
#include "harness/harness.h"
#include "lists/list_support.h"
#include "platform/term/kit.h"

namespace {

// Run only from the test below, in a child program: C: from the
// environment, the work file made in its folder.
TEST(WorkFileFaults, DISABLED_Child) {
    const char* c = std::getenv("WORK_FAULT_C");
    ASSERT_TRUE(c != nullptr);
    HarnessSetup setup;
    setup.drives = {{'C', c}};
    HarnessResult result = RunHeadless(setup, [] {
        WorkFile work;
        bool ok = work.Create(8) && work.Append("first") && work.Append("second") && work.Append("third") &&
                  work.Finish() && work.Write(1, "changed!");
        std::string read;
        char record[16];
        for (int i = 0; ok && i < 3; ++i) {
            ok = work.Read(i, record) == 1;
            read += std::string(record) + "|";
        }
        Report("ok %d read %s", ok ? 1 : 0, read.c_str());
    });
    std::printf("how %d\n%s", static_cast<int>(result.how), result.report.c_str());
}

TEST(WorkFileFaults, RecordsAsWrittenOrTheFailureReported) {
    for (int code : {EIO, ENOSPC}) {
        for (long n = 1;; ++n) {
            ASSERT_LT(n, 100) << "the runs never end";
            TempDir c;
            FaultChildRun run = RunCaseFailing("WorkFileFaults.DISABLED_Child", c.path, n, code, {{"WORK_FAULT_C", c.path}});
            std::string what = "call " + std::to_string(n) + " failing with " + std::strerror(code) + "\n" + run.log;
            ASSERT_NE(run.out.find("how 0\nok "), std::string::npos) << what << run.out;
            if (run.out.find("ok 1 ") != std::string::npos) {
                EXPECT_NE(run.out.find("read first   |changed!|third   |"), std::string::npos) << what << run.out;
            }
            // The file goes, unless removing it was the call that failed.
            if (FailedCall(run) != "unlink") {
                EXPECT_TRUE(std::filesystem::is_empty(c.path)) << what;
            }
            if (!run.failed) {
                EXPECT_NE(run.out.find("ok 1 "), std::string::npos) << what << run.out;
                break;
            }
        }
    }
}

// Run only from the test below: the member comments of C:\T.ZIP, the
// first one cleared and typed over, F10, F10 again (after a failed save the
// screen is still there, once its message has gone), Enter at pkzip's
// output.
TEST(WorkFileFaults, DISABLED_SaveChild) {
    const char* c = std::getenv("WORK_FAULT_C");
    ASSERT_TRUE(c != nullptr);
    HarnessSetup setup;
    setup.drives = {{'C', c}};
    // The later keys come once the message box (two seconds) is gone.
    setup.keys = std::vector<ScriptKey>{K(KeyCtrl('Y'))} + TypeKeys("new") +
                 std::vector<ScriptKey>{Snap(KeyF(10)), K(KeyF(10), 10000), K(kKeyEnter, 20000)};
    HarnessResult result = RunHeadless(setup, [] {
        listtest::WatchMessages();
        std::snprintf(archive.zipPath, sizeof archive.zipPath, "C:\\T.ZIP");
        std::snprintf(archive.zipName, sizeof archive.zipName, "T.ZIP");
        ReadZipDirectory();
        CommentScreen(kMemberComments);
        Report("messages %s", listtest::messageLog.c_str());
    });
    std::printf("how %d opened %d\n%s", static_cast<int>(result.how), result.snapshots.empty() ? 0 : 1,
                result.report.c_str());
}

// A comment typed on the screen is never lost to a work file that cannot
// be written: the message shows and the screen stays with the edit, so the
// second F10 saves it. Only a failure while the screen opens (nothing typed
// yet) closes it, with the archive as it was.
TEST(WorkFileFaults, TypedCommentSurvivesAFailedSave) {
    for (long n = 1;; ++n) {
        ASSERT_LT(n, 100) << "the runs never end";
        TempDir c;
        archiver_support::MakeArchive(c.Path("T.ZIP"), {{"A.TXT", "a", "old"}, {"B.TXT", "b", "other"}});
        FaultChildRun run =
            RunCaseFailing("WorkFileFaults.DISABLED_SaveChild", c.path, n, ENOSPC, {{"WORK_FAULT_C", c.path}});
        std::string what = "call " + std::to_string(n) + " failing\n" + run.log + run.out;
        ASSERT_NE(run.out.find("how 0 opened "), std::string::npos) << what;
        int error = 0;
        zip_t* za = zip_open(c.Path("T.ZIP").c_str(), ZIP_RDONLY, &error);
        ASSERT_NE(za, nullptr) << what;
        zip_uint32_t length = 0;
        const char* text = zip_file_get_comment(za, 0, &length, ZIP_FL_ENC_RAW);
        std::string stored = text ? std::string(text, length) : "";
        zip_close(za);
        if (run.out.find("opened 0") != std::string::npos) {
            EXPECT_NE(run.out.find("messages ERROR OPENING WORK FILE;"), std::string::npos) << what;
            EXPECT_EQ(stored, "old") << what;
        } else {
            EXPECT_EQ(stored, "new") << what;
        }
        if (FailedCall(run) != "unlink") {
            std::set<std::string> left = archiver_support::Entries(c.path);
            EXPECT_EQ(left, std::set<std::string>{"T.ZIP"}) << what;
        }
        if (!run.failed) break;
    }
}

}  // namespace
