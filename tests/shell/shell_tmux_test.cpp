// The real shell in a real terminal: the title screen, the menu bar after a
// key, Exit from the Select menu, and a clean terminal afterwards.
#include <gtest/gtest.h>

#include <string>

#include "harness/harness.h"
#include "harness/tmux.h"

TEST(ShellTerminal, TitleMenuAndExitReachTheTerminal) {
    if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
    TempDir drive;
    TmuxSession tmux(ShellInPane(drive.path));
    ASSERT_TRUE(tmux.started);

    ASSERT_TRUE(tmux.WaitFor("T U L V E X   1.0")) << tmux.Capture();
    std::string title = tmux.Capture();
    EXPECT_NE(title.find("╔═════"), std::string::npos) << title;

    ASSERT_TRUE(RunSteps(tmux, {{"x", "F1 - Help"}}));
    std::string menu = tmux.Capture();
    EXPECT_NE(menu.find("│Select│"), std::string::npos) << menu;
    EXPECT_NE(menu.find("Select ZIP"), std::string::npos) << menu;
    EXPECT_NE(menu.find("▒▒▒▒"), std::string::npos) << menu;
    // The highlighted item arrives in white on red.
    std::string coloured = tmux.Capture(true);
    EXPECT_NE(coloured.find("41m"), std::string::npos) << coloured;

    ASSERT_TRUE(RunSteps(tmux, {{"e", "exit code 0"}}));
    std::string after = tmux.Capture();
    EXPECT_EQ(after.find("Select ZIP"), std::string::npos) << after;
    EXPECT_EQ(after.find("▒"), std::string::npos) << after;
}

// A terminal one row short is refused before the screen opens, with the
// whole message on one line of the 80 columns, and exit code 1.
TEST(ShellTerminal, EightyByTwentyFourIsRefusedOnOneLine) {
    if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
    TempDir drive;
    TmuxSession tmux(ShellInPane(drive.path), 80, 24);
    ASSERT_TRUE(tmux.started);
    ASSERT_TRUE(tmux.WaitFor("exit code")) << tmux.Capture();
    std::string screen = tmux.Capture();
    EXPECT_NE(screen.find("tulvex: the terminal must be at least 80 x 25 characters; this one has 80 x 24\n"
                          "exit code 1"),
              std::string::npos)
        << screen;
}

// A terminal that cannot place the cursor, and no terminal type at all, are
// refused the same way, instead of running with a blank screen.
TEST(ShellTerminal, TerminalWithoutCursorAddressingIsRefused) {
    if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
    struct Case {
        const char* term;
        const char* environment;
        const char* message;
    } cases[] = {
        {"dumb", "", "tulvex: TULVEX cannot place the cursor on the terminal type \"dumb\"\nexit code 1"},
        {"xterm-256color", "env -u TERM", "tulvex: TERM is not set\nexit code 1"},
    };
    for (const Case& c : cases) {
        TempDir drive;
        TmuxSession tmux(ShellInPane(drive.path, "", "", c.environment), 80, 25, c.term);
        ASSERT_TRUE(tmux.started);
        ASSERT_TRUE(tmux.WaitFor("exit code")) << tmux.Capture();
        std::string screen = tmux.Capture();
        EXPECT_NE(screen.find(c.message), std::string::npos) << screen;
    }
}
