// The program's own files (the tree cache) written with one file-changing
// call failing, for every N until a write makes fewer calls (the library
// tests/faults/fail_nth.c, preloaded into a child program): the file is the
// old one or the whole new one, success is reported only with the new one,
// and no temporary file stays.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <set>

#include "platform/disk/program_files.h"
#include "tools/archiver_support.h"

using namespace archiver_support;

namespace {

TEST(ProgramFileFaults, TreeCacheIsOldOrNewWhateverCallFails) {
    const std::string oldBytes = "old cache", newBytes = "\x0E\x6A" "C:\\\x04" "0\x04\x0E";
    for (int code : {EIO, ENOSPC}) {
        for (long n = 1;; ++n) {
            ASSERT_LT(n, 100) << "the writes never end";
            TempDir drive, program, logDir;
            program.Write("tulvex", "");
            program.Write(kBuildMarkName, "");
            program.Write("TULVEXC.TRE", oldBytes);
            ToolEnv env;
            env.drives = "C=" + drive.path;
            env.extraEnv = {{"LD_PRELOAD", TULVEX_FAIL_LIBRARY},
                            {"TULVEX_FAIL_UNDER", program.path},
                            {"TULVEX_FAIL_AT", std::to_string(n)},
                            {"TULVEX_FAIL_ERRNO", std::to_string(code)},
                            {"TULVEX_FAIL_LOG", logDir.Path("log")}};
            ToolRun run = RunTool({Program("program_file_probe"), program.Path("tulvex"), newBytes}, env);
            std::string log = ReadHostFile(logDir.Path("log"));
            std::string what = "call " + std::to_string(n) + " failing with " + std::strerror(code) + "\n" + run.out + log;
            ASSERT_EQ(run.exitCode, 0) << what;
            ASSERT_EQ(run.out.rfind("result ", 0), 0u) << what;
            std::string now = ReadHostFile(program.Path("TULVEXC.TRE"));
            EXPECT_TRUE(now == oldBytes || now == newBytes) << what << now;
            if (run.out.rfind("result 0\n", 0) == 0) {
                EXPECT_EQ(now, newBytes) << what;
            }
            EXPECT_EQ(Entries(program.path), (std::set<std::string>{"TULVEXC.TRE", "tulvex", kBuildMarkName})) << what;
            if (log.find(" FAIL\n") == std::string::npos) {
                EXPECT_EQ(now, newBytes) << what;
                break;
            }
        }
    }
}

}  // namespace
