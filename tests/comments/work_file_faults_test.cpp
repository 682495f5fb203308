// The comment screen's work file with one file-changing call failing, for
// every N until a run makes fewer calls (this test program run again with
// tests/faults/fail_nth.c preloaded): a record reads back as written
// whenever every call said it was written, and the file is gone afterwards.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "comments/work_file.h"
#include "faults/fault_run.h"
#include "harness/harness.h"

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

}  // namespace
