// Runs a case of this test program again in a child program with the
// library fail_nth.c preloaded: the Nth file-changing call on files under
// `under` fails with `code`. The case is a disabled one (DISABLED_ in its
// name), so that it runs only so; what it needs comes in `env`.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "harness/harness.h"
#include "tools/archiver_support.h"

struct FaultChildRun {
    std::string out;    // the child's output
    std::string log;    // the library's log of the counted calls
    bool failed = false;    // the Nth call came and was failed
};

inline FaultChildRun RunCaseFailing(const std::string& testCase, const std::string& under, long n, int code,
                                    const std::vector<std::pair<std::string, std::string>>& env) {
    TempDir logDir;
    archiver_support::ToolEnv toolEnv;
    toolEnv.extraEnv = {{"LD_PRELOAD", TULVEX_FAIL_LIBRARY},
                        {"TULVEX_FAIL_UNDER", under},
                        {"TULVEX_FAIL_AT", std::to_string(n)},
                        {"TULVEX_FAIL_ERRNO", std::to_string(code)},
                        {"TULVEX_FAIL_LOG", logDir.Path("log")},
                        // The case runs whole, not as a shard of a sharded run.
                        {"GTEST_TOTAL_SHARDS", "1"},
                        {"GTEST_SHARD_INDEX", "0"}};
    toolEnv.extraEnv.insert(toolEnv.extraEnv.end(), env.begin(), env.end());
    FaultChildRun run;
    run.out = archiver_support::RunTool(
                  {"/proc/self/exe", "--gtest_also_run_disabled_tests", "--gtest_filter=" + testCase}, toolEnv)
                  .out;
    run.log = ReadHostFile(logDir.Path("log"));
    run.failed = run.log.find(" FAIL\n") != std::string::npos;
    return run;
}

// The name of the call that was failed ("unlink", "fsync"), "" for none.
inline std::string FailedCall(const FaultChildRun& run) {
    size_t end = run.log.find(" FAIL\n");
    if (end == std::string::npos) return "";
    size_t start = run.log.rfind('\n', end);
    start = start == std::string::npos ? 0 : start + 1;
    std::string line = run.log.substr(start, end - start);   // "N name path"
    size_t first = line.find(' ');
    size_t second = line.find(' ', first + 1);
    return first == std::string::npos ? "" : line.substr(first + 1, second - first - 1);
}
