// The installed program: `cmake --install` into a temporary prefix gives
// one program directory with the shell and its archivers, a `tulvex`
// command that starts the shell from there, and the manual page; the
// archivers are not on the PATH under their own names. The Debian package
// holds the same under /usr.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include "acceptance/acceptance.h"
#include "shell/startup.h"

using namespace acceptance;

namespace {

bool IsExecutable(const std::string& path) { return access(path.c_str(), X_OK) == 0; }

// The Debian package that `make deb` (and `make test`) leaves in the build
// folder, or "" with the reason in `why` when there is none as new as the
// programs built.
std::string BuiltDeb(std::string& why) {
    Ran arch = Sh("dpkg --print-architecture");
    if (arch.status != 0) {
        why = "not a Debian system (no dpkg)";
        return "";
    }
    std::string deb = std::string(TULVEX_BUILD_DIR) + "/tulvex_" + ProgramVersion() + "_" +
                      arch.output.substr(0, arch.output.find('\n')) + ".deb";
    struct stat package;
    if (stat(deb.c_str(), &package) != 0) {
        why = deb + " was not built: make deb, or make test, builds it";
        return "";
    }
    for (const char* file : {"tulvex", "pkzip", "pkunzip", "TULVEX.HLP"}) {
        struct stat built;
        if (stat((std::string(TULVEX_BIN_DIR) + "/" + file).c_str(), &built) == 0 && package.st_mtime < built.st_mtime) {
            why = deb + " is older than the " + file + " built since: make deb builds it again";
            return "";
        }
    }
    return deb;
}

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
    EXPECT_EQ(ReadHostFile(prefix.Path("share/doc/tulvex/archivers.md")),
              ReadHostFile(std::string(TULVEX_SOURCE_DIR) + "/docs/archivers.md"));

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
    ASSERT_TRUE(tmux.PastTitle("F1 - Help"));
    if (access(prefix.Path("lib/tulvex/TULVEX.HLP").c_str(), R_OK) == 0) {
        ASSERT_TRUE(RunSteps(tmux, {
            {"F1", "[ Help ]"},
            Within(5000, "Escape", "", {"[ Help ]"}),
        }));
    }
    ASSERT_TRUE(tmux.SelectZipByName("work", "ZIP IN USE", true));
    ASSERT_TRUE(DeleteSecondMember(tmux));
    ASSERT_TRUE(tmux.WaitFor("Press <ENTER> to continue...")) << tmux.Capture();
    EXPECT_EQ(tmux.Capture().find("ERROR"), std::string::npos) << tmux.Capture();
    ASSERT_TRUE(RunSteps(tmux, {{"Enter", "Current:  1"}}));
    EXPECT_EQ(Sh("zipinfo -1 " + drive.Path("WORK.ZIP")).output, "A.TXT\n");
    ASSERT_TRUE(RunSteps(tmux, {{"Escape", "│Unzip│"}}));
    ASSERT_TRUE(tmux.ExitShell());
}

// The Debian package `make deb` (and `make test`) leaves in the build
// folder, unpacked into a scratch root: its layout, its control fields, and
// the unpacked command, which answers --version and runs the archivers it
// finds beside itself (a Delete on an archive named on its command line).
TEST(Install, DebianPackageUnpacksAndRuns) {
    std::string why;
    std::string deb = BuiltDeb(why);
    if (deb.empty()) GTEST_SKIP() << why;

    TempDir root;
    Ran unpacked = Sh("dpkg-deb -x " + deb + " " + root.path);
    ASSERT_EQ(unpacked.status, 0) << unpacked.output;
    for (const char* program : {"tulvex", "pkzip", "pkunzip"})
        EXPECT_TRUE(IsExecutable(root.Path(std::string("usr/lib/tulvex/") + program))) << program;
    EXPECT_EQ(ReadHostFile(root.Path("usr/lib/tulvex/TULVEX.HLP")),
              ReadHostFile(std::string(TULVEX_BIN_DIR) + "/TULVEX.HLP"));
    char link[PATH_MAX] = {};
    ASSERT_GT(readlink(root.Path("usr/bin/tulvex").c_str(), link, sizeof link - 1), 0);
    EXPECT_STREQ(link, "../lib/tulvex/tulvex");
    EXPECT_EQ(ReadHostFile(root.Path("usr/share/man/man1/tulvex.1.gz")).substr(0, 2), "\x1f\x8b");
    EXPECT_EQ(Sh("gzip -dc " + root.Path("usr/share/man/man1/tulvex.1.gz")).output,
              ReadHostFile(std::string(TULVEX_SOURCE_DIR) + "/docs/tulvex.1"));
    EXPECT_NE(ReadHostFile(root.Path("usr/share/doc/tulvex/copyright")).find("Copyright:"), std::string::npos);
    EXPECT_EQ(Sh("gzip -dc " + root.Path("usr/share/doc/tulvex/archivers.md.gz")).output,
              ReadHostFile(std::string(TULVEX_SOURCE_DIR) + "/docs/archivers.md"));
    EXPECT_EQ(Sh("gzip -dc " + root.Path("usr/share/doc/tulvex/changelog.gz")).output.rfind(
                  std::string("tulvex (") + ProgramVersion() + ")", 0),
              0u);
    // Nothing else: no build tool, no stray file.
    EXPECT_EQ(Sh("cd " + root.path + " && find . -type f -o -type l | sort").output,
              "./usr/bin/tulvex\n./usr/lib/tulvex/TULVEX.HLP\n./usr/lib/tulvex/pkunzip\n"
              "./usr/lib/tulvex/pkzip\n./usr/lib/tulvex/tulvex\n./usr/share/doc/tulvex/archivers.md.gz\n"
              "./usr/share/doc/tulvex/changelog.gz\n"
              "./usr/share/doc/tulvex/copyright\n./usr/share/man/man1/tulvex.1.gz\n");
    Ran fields = Sh("dpkg-deb -f " + deb + " Package Version Depends");
    EXPECT_EQ(fields.output.rfind(std::string("Package: tulvex\nVersion: ") + ProgramVersion() + "\n", 0), 0u)
        << fields.output;
    for (const char* library : {"libc6", "libncursesw6", "libzip4"})
        EXPECT_NE(fields.output.find(library), std::string::npos) << fields.output;

    Ran version = Sh(root.Path("usr/bin/tulvex") + " --version </dev/null");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.output, std::string("tulvex ") + ProgramVersion() + "\n");
    char real[PATH_MAX];
    ASSERT_NE(realpath(root.Path("usr/lib/tulvex").c_str(), real), nullptr);
    EXPECT_NE(Sh(root.Path("usr/bin/tulvex") + " --help").output.find(std::string(real) + "/TULVEX.HLP"),
              std::string::npos);

    if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
    if (!Have("zip zipinfo")) GTEST_SKIP() << "Info-ZIP's zip or zipinfo is missing";
    TempDir drive;
    drive.Write("A.TXT", "first\n");
    drive.Write("B.TXT", "second\n");
    ASSERT_EQ(Sh("cd " + drive.path + " && zip -q WORK.ZIP A.TXT B.TXT && rm A.TXT B.TXT").status, 0);
    TmuxSession tmux(ShellInPane(drive.path, "tulvex WORK.ZIP", "", "PATH=" + root.Path("usr/bin") + ":/nonexistent"));
    ASSERT_TRUE(tmux.started);
    ASSERT_TRUE(tmux.PastTitle("ZIP IN USE"));
    ASSERT_TRUE(DeleteSecondMember(tmux));
    ASSERT_TRUE(tmux.WaitFor("Press <ENTER> to continue...")) << tmux.Capture();
    EXPECT_EQ(tmux.Capture().find("ERROR"), std::string::npos) << tmux.Capture();
    ASSERT_TRUE(RunSteps(tmux, {{"Enter", "Current:  1"}}));
    EXPECT_EQ(Sh("zipinfo -1 " + drive.Path("WORK.ZIP")).output, "A.TXT\n");
    ASSERT_TRUE(RunSteps(tmux, {{"Escape", "│Unzip│"}}));
    ASSERT_TRUE(tmux.ExitShell());
}

// Removing the package (its postrm, run as dpkg runs it, over a scratch root
// given in DPKG_ROOT) takes away the tree caches an earlier version left in
// the program folder, with their companions and temporary files, and the
// folder when nothing else is left there; anything else stays, and an
// upgrade removes nothing.
TEST(Install, DebianPackageRemovalTakesOldTreeCachesAway) {
    std::string why;
    std::string deb = BuiltDeb(why);
    if (deb.empty()) GTEST_SKIP() << why;
    TempDir control;
    Ran got = Sh("dpkg-deb -e " + deb + " " + control.Path("DEBIAN"));
    ASSERT_EQ(got.status, 0) << got.output;
    ASSERT_TRUE(IsExecutable(control.Path("DEBIAN/postrm")));
    const std::vector<std::string> caches = {"TULVEXC.TRE", "TULVEXD.TRE", "TULVEXC.TID", ".TULVEXE.TRE.a1B2c3"};
    struct Case {
        const char* what;
        const char* action;
        bool userFile;      // a file of someone else's in the folder
        bool cachesGone, folderGone;
    } cases[] = {
        {"remove", "remove", false, true, true},
        {"purge, beside another file", "purge", true, true, false},
        {"upgrade", "upgrade", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir root;
        for (const std::string& name : caches) root.Write("usr/lib/tulvex/" + name, "cache");
        if (c.userFile) root.Write("usr/lib/tulvex/NOTES.TXT", "mine");
        Ran ran = Sh("DPKG_ROOT=" + root.path + " " + control.Path("DEBIAN/postrm") + " " + c.action);
        ASSERT_EQ(ran.status, 0) << ran.output;
        for (const std::string& name : caches)
            EXPECT_EQ(access(root.Path("usr/lib/tulvex/" + name).c_str(), F_OK) == 0, !c.cachesGone) << name;
        EXPECT_EQ(access(root.Path("usr/lib/tulvex").c_str(), F_OK) == 0, !c.folderGone);
        if (c.userFile) {
            EXPECT_EQ(ReadHostFile(root.Path("usr/lib/tulvex/NOTES.TXT")), "mine");
        }
    }
}
