// The installed program: `cmake --install` into a temporary prefix gives
// one program directory with the shell and its archivers, a `tulvex`
// command that starts the shell from there, and the manual page; the
// archivers are not on the PATH under their own names.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "acceptance/acceptance.h"

using namespace acceptance;

namespace {

bool IsExecutable(const std::string& path) { return access(path.c_str(), X_OK) == 0; }

}  // namespace

TEST(Install, ProgramDirectoryCommandAndManualPage) {
    TempDir prefix;
    Ran ran = Sh(std::string(TULVEX_CMAKE_COMMAND) + " --install " + TULVEX_BUILD_DIR + " --prefix " + prefix.path);
    ASSERT_EQ(ran.status, 0) << ran.output;

    for (const char* program : {"tulvex", "pkzip", "pkunzip"})
        EXPECT_TRUE(IsExecutable(prefix.Path(std::string("lib/tulvex/") + program))) << program;
    std::string help = std::string(TULVEX_BIN_DIR) + "/TULVEX.HLP";
    if (access(help.c_str(), R_OK) == 0) {
        EXPECT_EQ(ReadHostFile(prefix.Path("lib/tulvex/TULVEX.HLP")), ReadHostFile(help));
    }
    EXPECT_NE(ReadHostFile(prefix.Path("share/man/man1/tulvex.1")).find(".TH TULVEX 1"), std::string::npos);

    // bin holds the command alone, and it leads to the program directory.
    EXPECT_FALSE(IsExecutable(prefix.Path("bin/pkzip")));
    EXPECT_FALSE(IsExecutable(prefix.Path("bin/pkunzip")));
    char real[PATH_MAX];
    ASSERT_NE(realpath(prefix.Path("bin/tulvex").c_str(), real), nullptr);
    char expected[PATH_MAX];
    ASSERT_NE(realpath(prefix.Path("lib/tulvex/tulvex").c_str(), expected), nullptr);
    EXPECT_STREQ(real, expected);

    // Installing again over the same prefix works (the link is replaced).
    EXPECT_EQ(Sh(std::string(TULVEX_CMAKE_COMMAND) + " --install " + TULVEX_BUILD_DIR + " --prefix " + prefix.path)
                  .status,
              0);
}

// The command on the PATH starts the installed shell, which finds its
// companions beside itself (the build's directory is not on the PATH, and
// no pkzip is): F1 shows the installed help file, a Delete runs the
// installed pkzip.
TEST(Install, InstalledCommandRunsTheShellAndItsArchivers) {
    if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
    if (!Have("zip zipinfo")) GTEST_SKIP() << "Info-ZIP's zip or zipinfo is missing";
    TempDir prefix, drive;
    Ran ran = Sh(std::string(TULVEX_CMAKE_COMMAND) + " --install " + TULVEX_BUILD_DIR + " --prefix " + prefix.path);
    ASSERT_EQ(ran.status, 0) << ran.output;
    drive.Write("A.TXT", "first\n");
    drive.Write("B.TXT", "second\n");
    ASSERT_EQ(Sh("cd " + drive.path + " && zip -q WORK.ZIP A.TXT B.TXT && rm A.TXT B.TXT").status, 0);

    TmuxSession tmux(ShellInPane(drive.path, "tulvex", "",
                                 "PATH=" + prefix.Path("bin") + ":/nonexistent"));
    ASSERT_TRUE(tmux.started);
    ASSERT_TRUE(tmux.PastTitle("F1 - Help")) << tmux.Capture();
    if (access(prefix.Path("lib/tulvex/TULVEX.HLP").c_str(), R_OK) == 0) {
        tmux.SendKeys("F1");
        ASSERT_TRUE(tmux.WaitFor("[ Help ]")) << tmux.Capture();
        tmux.SendKeys("Escape");
        ASSERT_TRUE(WaitGone(tmux, "[ Help ]")) << tmux.Capture();
    }
    ASSERT_TRUE(tmux.SelectZipByName("work", "ZIP IN USE", true)) << tmux.Capture();
    ASSERT_TRUE(DeleteSecondMember(tmux)) << tmux.Capture();
    ASSERT_TRUE(tmux.WaitFor("Press <ENTER> to continue...")) << tmux.Capture();
    EXPECT_EQ(tmux.Capture().find("ERROR"), std::string::npos) << tmux.Capture();
    tmux.SendKeys("Enter");
    ASSERT_TRUE(tmux.WaitFor("Current:  1")) << tmux.Capture();
    EXPECT_EQ(Sh("zipinfo -1 " + drive.Path("WORK.ZIP")).output, "A.TXT\n");
    tmux.SendKeys("Escape");
    ASSERT_TRUE(tmux.WaitFor("│Unzip│")) << tmux.Capture();
    ASSERT_TRUE(tmux.ExitShell()) << tmux.Capture();
}
