// The Delete command in a real terminal: the shell runs the built pkzip on
// its cleared screen (its output shows there), lists what is left, then
// erases the archive when the last member is tagged.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "harness/harness.h"
#include "harness/tmux.h"
#include "tools/archiver_support.h"

TEST(DeleteTerminal, DeleteOneMemberThenEraseTheArchive) {
    if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
    TempDir drive, source;
    source.Write("A.TXT", "alpha\n");
    source.Write("B.TXT", "beta\n");
    auto made = archiver_support::RunTool({archiver_support::Program("pkzip"), "-a", drive.Path("T.ZIP"),
                                           source.Path("A.TXT"), source.Path("B.TXT")},
                                          {});
    ASSERT_EQ(made.exitCode, 0) << made.out;
    TmuxSession tmux(ShellInPane(drive.path));
    ASSERT_TRUE(tmux.started);
    ASSERT_TRUE(tmux.PastTitle());
    ASSERT_TRUE(tmux.SelectZipByName("t", "C:\\T.ZIP"));

    ASSERT_TRUE(RunSteps(tmux, {
        {"M-u", "Delete"},
        {"d", "D E L E T E   F I L E S"},
        {"", "B.TXT"},
        {"Enter F10", "Deleting: A.TXT"},
        {"", "Press <ENTER> to continue..."},
        {"Enter", "Current:  1"},
    }));
    std::string left = tmux.Capture();
    EXPECT_EQ(left.find("A.TXT"), std::string::npos) << left;

    ASSERT_TRUE(RunSteps(tmux, {
        {"Enter F10", "Erase ZIP? (Y/N)"},
        {"y", "Deleting C:\\T.ZIP"},
        {"Enter", "Select"},
    }));
    EXPECT_NE(access(drive.Path("T.ZIP").c_str(), F_OK), 0);
    std::string after = tmux.Capture();
    EXPECT_EQ(after.find("ZIP IN USE"), std::string::npos) << after;

    ASSERT_TRUE(tmux.ExitShell());
}
