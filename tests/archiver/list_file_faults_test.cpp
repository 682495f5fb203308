// The shell's list file written with one file-changing call failing, for
// every N until a run makes fewer calls: the test program runs itself again
// with the library tests/faults/fail_nth.c preloaded, and only the child
// case below, which adds a file through RunArchiver. A list file that could
// not be written whole is reported and nothing runs; whatever runs was given
// the whole list; no list file stays behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "archiver/archiver_screen_support.h"
#include "archiver/run_archiver.h"
#include "faults/fault_run.h"
#include "catalogue/archive.h"
#include "harness/harness.h"
#include "tools/archiver_support.h"

namespace {

using archtest::Leftovers;
using archtest::ProgramDir;
using archtest::UseZip;

// Run only from the test below, in a child program (hence disabled): the
// drive C: and the program folder come from the environment.
TEST(ListFileFaults, DISABLED_Child) {
    const char* c = std::getenv("LIST_FAULT_C");
    const char* programs = std::getenv("LIST_FAULT_PROGRAMS");
    ASSERT_TRUE(c != nullptr && programs != nullptr);
    HarnessSetup setup;
    setup.drives = {{'C', c}};
    setup.programHostPath = std::string(programs) + "/tulvex";
    setup.keys = {Snap(KeyChar('N')), Snap(kKeyEnter)};
    HarnessResult result = RunHeadless(setup, [] {
        UseZip("C:\\TEST.ZIP");
        std::snprintf(nameList[0].data(), 13, "NEW.TXT");
        tagArray[0] = 1;
        RunArchiver(nameList, 1, "C:\\", kModeAdd);
    });
    std::string text;
    for (const ScreenShot& shot : result.snapshots) text += shot.Dump();
    std::printf("how %d\n%s\n", static_cast<int>(result.how), text.c_str());
}

TEST(ListFileFaults, ListFileWholeOrReportedWhateverCallFails) {
    for (int code : {EIO, ENOSPC}) {
        for (long n = 1;; ++n) {
            ASSERT_LT(n, 100) << "the runs never end";
            TempDir c, seenDir;
            c.Write("NEW.TXT", "new\n");
            archiver_support::MakeArchive(c.Path("TEST.ZIP"), {{"A.TXT", "alpha", ""}});
            // pkzip stands in: it keeps the list it was given, outside C:.
            ProgramDir programs(std::vector<std::string>{});
            std::string seen = seenDir.Path("seen");
            programs.dir.Write("pkzip", "#!/bin/sh\ncat \"${3#@}\" > '" + seen + "'\nexit 0\n");
            chmod(programs.dir.Path("pkzip").c_str(), 0755);
            FaultChildRun run = RunCaseFailing("ListFileFaults.DISABLED_Child", c.path, n, code,
                                               {{"LIST_FAULT_C", c.path}, {"LIST_FAULT_PROGRAMS", programs.dir.path}});
            const std::string& log = run.log;
            std::string what = "call " + std::to_string(n) + " failing with " + std::strerror(code) + "\n" + log;
            ASSERT_NE(run.out.find("how 0\n"), std::string::npos) << what << run.out;
            bool ran = access(seen.c_str(), F_OK) == 0;
            if (ran) {
                EXPECT_EQ(ReadHostFile(seen), "C:\\NEW.TXT\r\n") << what;
            } else {
                EXPECT_NE(run.out.find("ERROR CREATING LIST FILE!"), std::string::npos) << what << run.out;
            }
            // The list file goes, unless removing it was the call that failed.
            if (FailedCall(run) != "unlink") {
                EXPECT_TRUE(Leftovers(c.path).empty()) << what;
            }
            if (!run.failed) {
                EXPECT_TRUE(ran) << what << run.out;
                break;
            }
        }
    }
}

}  // namespace
