// The real shell started on an archive named on its command line, by a
// relative path with blanks into a folder that lies on no drive.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "catalogue/zip_fixture.h"
#include "harness/harness.h"
#include "harness/tmux.h"

TEST(CommandLineTerminal, ArchiveArgumentIsTheZipInUse) {
    if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
    TempDir home;
    home.MakeDir("c");
    FixtureMember a, b;
    a.name = "A.TXT";
    a.data = "first\n";
    b.name = "B.TXT";
    b.data = "second\n";
    home.Write("my zips/Old Archive.zip", BuildZip({a, b}));

    TmuxSession tmux(ShellInPane(home.Path("c"), std::string(TULVEX_BIN_DIR) + "/tulvex '../my zips/Old Archive.zip'"));
    ASSERT_TRUE(tmux.started);
    ASSERT_TRUE(RunSteps(tmux, {
        {"", "T U L V E X   1.0"},
        // The program's folder is Z:, the archive's the next drive down.
        Shows("x", {"ZIP IN USE", "Y:\\OLDARC~1.ZIP", "COMPRESSION"}),
    }));
    // The figures' row is the last the panel draws: waited for too.
    std::string screen = tmux.Capture();
    for (int i = 0; i < 600 && PaneLine(screen, 23).substr(0, 4) != "  2 "; ++i) {
        usleep(50 * 1000);
        screen = tmux.Capture();
    }
    EXPECT_EQ(PaneLine(screen, 23).substr(0, 4), "  2 ") << screen;
    ASSERT_TRUE(tmux.ExitShell());
}

// Names as Linux gives them, as a user types them: `tulvex noext` reads the
// archive without an extension, and Select ZIP on `guide.epub` reads the
// long-named file through its alias; neither is offered as new.
TEST(CommandLineTerminal, LinuxNamesAreTheFilesTheyName) {
    if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
    TempDir home, cache, drive;
    FixtureMember a;
    a.name = "A.TXT";
    a.data = "first\n";
    drive.Write("noext", BuildZip({a}));
    drive.Write("guide.epub", BuildZip({a, a}));
    TmuxSession tmux(ShellInPane(drive.path, std::string(TULVEX_BIN_DIR) + "/tulvex noext", "",
                                 "HOME=" + home.path + " XDG_CACHE_HOME=" + cache.path));
    ASSERT_TRUE(tmux.started);
    ASSERT_TRUE(RunSteps(tmux, {
        {"", "T U L V E X   1.0"},
        Shows("x", {"ZIP IN USE", "C:\\NOEXT", "COMPRESSION"}, {"Create New Zip?"}),
    }));
    ASSERT_TRUE(tmux.SelectZipByName("guide.epub", "C:\\GUIDE~1.EPU", true));
    EXPECT_EQ(tmux.Capture().find("Create New Zip?"), std::string::npos) << tmux.Capture();
    ASSERT_TRUE(tmux.ExitShell());
}
