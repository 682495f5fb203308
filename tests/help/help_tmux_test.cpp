// The built shell in a real terminal with the help file the build put
// beside it: F1 over the menu bar shows the Select menu's topic, PgDn its
// second page, Esc puts the menu back.
#include <gtest/gtest.h>

#include <string>

#include "harness/harness.h"
#include "harness/tmux.h"

TEST(HelpTerminal, F1ShowsTheBuiltHelpFile) {
    if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
    TempDir drive;
    TmuxSession tmux(ShellInPane(drive.path));
    ASSERT_TRUE(tmux.started);
    ASSERT_TRUE(tmux.PastTitle("F1 - Help"));

    ASSERT_TRUE(RunSteps(tmux, {
        {"F1", "[ Help ]"},
        {"", "The menu bar runs along the top row."},
    }));
    EXPECT_NE(tmux.Capture().find("═PgDn╝"), std::string::npos) << tmux.Capture();
    ASSERT_TRUE(RunSteps(tmux, {{"PageDown", "Moving about the menus"}}));
    EXPECT_NE(tmux.Capture().find("═PgUp╝"), std::string::npos) << tmux.Capture();

    // Esc alone (a letter right after it would read as an Alt key).
    ASSERT_TRUE(RunSteps(tmux, {Within(5000, "Escape", "", {"[ Help ]"})}));
    EXPECT_NE(tmux.Capture().find("▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒"),
              std::string::npos)
        << tmux.Capture();
    ASSERT_TRUE(RunSteps(tmux, {{"e", "exit code 0"}}));
}
