// A drive table of temporary folders for the disk service tests, set up
// in-process with DrivesInit and put back to the default table afterwards.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <utility>
#include <vector>

#include "harness/harness.h"
#include "platform/disk/critical.h"
#include "platform/disk/drives.h"

// Calls of the critical-error handler: (drive, host errno).
inline std::vector<std::pair<int, int>> criticalCalls;
inline void RecordCritical(int drive, int hostErrno) { criticalCalls.push_back({drive, hostErrno}); }

// Seven levels of eight-letter directories: "AAAAAAAA/.../GGGGGGGG/" on the
// host, "C:\AAAAAAAA\...\GGGGGGGG" on drive C:, a directory part of 63
// characters (9 a level), one short of the limit.
struct DeepPath {
    std::string host, dos;
};
inline DeepPath SevenLevels() {
    DeepPath deep{"", "C:"};
    for (int i = 0; i < 7; ++i) {
        std::string level(8, static_cast<char>('A' + i));
        deep.host += level + "/";
        deep.dos += "\\" + level;
    }
    return deep;
}

class DriveFixture : public ::testing::Test {
protected:
    TempDir c, d;
    std::string savedCwd;

    void SetUp() override {
        char cwd[PATH_MAX];
        savedCwd = getcwd(cwd, sizeof cwd) ? cwd : "/";
        criticalCalls.clear();
        SetCriticalHandler(RecordCritical);
    }

    void TearDown() override {
        SetCriticalHandler(nullptr);
        std::string error;
        (void)!chdir(savedCwd.c_str());
        DrivesInit(nullptr, "", error);
        (void)!chdir(savedCwd.c_str());
    }

    // Maps C: and D: to the two folders (or `env`), starting in `startDir`
    // (C:'s folder when empty).
    void Init(const std::string& env = "", const std::string& startDir = "", const std::string& program = "") {
        std::string table = env.empty() ? "C=" + c.path + ";D=" + d.path : env;
        ASSERT_EQ(chdir((startDir.empty() ? c.path : startDir).c_str()), 0);
        std::string error;
        ASSERT_EQ(DrivesInit(table.c_str(), program, error), 0) << error;
    }

    static std::string Cwd() {
        char cwd[PATH_MAX];
        return getcwd(cwd, sizeof cwd) ? cwd : "";
    }
};
