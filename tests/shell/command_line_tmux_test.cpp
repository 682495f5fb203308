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
