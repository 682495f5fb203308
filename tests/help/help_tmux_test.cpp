// The built shell in a real terminal with the help file the build put
// beside it: F1 over the menu bar shows the Select menu's topic, PgDn its
// second page, Esc puts the menu back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "harness/harness.h"
#include "harness/tmux.h"

TEST(HelpTerminal, F1ShowsTheBuiltHelpFile) {
    if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
    TempDir drive;
    TmuxSession tmux(ShellInPane(drive.path));
    ASSERT_TRUE(tmux.started);
    ASSERT_TRUE(tmux.PastTitle("F1 - Help")) << tmux.Capture();

    tmux.SendKeys("F1");
    ASSERT_TRUE(tmux.WaitFor("[ Help ]")) << tmux.Capture();
    ASSERT_TRUE(tmux.WaitFor("The menu bar runs along the top row.")) << tmux.Capture();
    EXPECT_NE(tmux.Capture().find("═PgDn╝"), std::string::npos) << tmux.Capture();
    tmux.SendKeys("PageDown");
    ASSERT_TRUE(tmux.WaitFor("Moving about the menus")) << tmux.Capture();
    EXPECT_NE(tmux.Capture().find("═PgUp╝"), std::string::npos) << tmux.Capture();

    // Esc alone (a letter right after it would read as an Alt key).
    tmux.SendKeys("Escape");
    bool closed = false;
    for (int i = 0; i < 100 && !closed; ++i) {
        closed = tmux.Capture().find("[ Help ]") == std::string::npos;
        if (!closed) usleep(50000);
    }
    ASSERT_TRUE(closed) << tmux.Capture();
    EXPECT_NE(tmux.Capture().find("▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒"),
              std::string::npos)
        << tmux.Capture();
    tmux.SendKeys("e");
    ASSERT_TRUE(tmux.WaitFor("exit code 0")) << tmux.Capture();
}
