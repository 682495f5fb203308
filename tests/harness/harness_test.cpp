// The harness itself: what a test leaves behind never reaches the next one.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "catalogue/archive.h"
#include "harness/harness.h"
#include "harness/tmux.h"
#include "lists/tag_list.h"
#include "platform/backend.h"
#include "platform/keyboard.h"
#include "screen/colours.h"

TEST(Harness, ChildStartsFromCleanProgramState) {
    // What an in-process test might leave: a ZIP in use, tags, a key typed
    // ahead, a colour scheme.
    std::snprintf(archive.zipPath, sizeof archive.zipPath, "%s", "C:\\OLD.ZIP");
    archive.memberCount = 3;
    archive.totalSize = 27;
    zipReaderBytesRead = 99;
    tagArray[0] = 1;
    taggedOnlyView = 1;
    KeyboardPush(KeyChar('x'));
    colours.menuAttr = 0x55;
    HarnessSetup setup;
    setup.startUp = false;
    HarnessResult r = RunHeadless(setup, [] {
        Report("zip '%s' %d %u bytes %llu", archive.zipPath, archive.memberCount,
               static_cast<unsigned>(archive.totalSize), static_cast<unsigned long long>(zipReaderBytesRead));
        Report("tags %d %d keys %zu menu %02X", tagArray[0], taggedOnlyView, KeyboardCount(), colours.menuAttr);
    });
    EXPECT_EQ(r.report, "zip '' 0 0 bytes 0\ntags 0 0 keys 0 menu 00\n");
}

TEST(Harness, ATmuxSessionEndsEveryProcessItStarted) {
    if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
    // A pane program that ignores the hang-up kill-server sends, and a child
    // of it: neither may outlive the session.
    int shell = 0;
    {
        TmuxSession tmux("trap '' HUP; sleep 300 & echo started; wait");
        ASSERT_TRUE(tmux.WaitFor("started")) << tmux.Capture();
        shell = tmux.PanePid();
        ASSERT_GT(shell, 1);
    }
    // Neither the shell nor anything in its process group (the sleep).
    bool gone = false;
    for (int i = 0; i < 100 && !gone; ++i) {
        gone = kill(shell, 0) != 0 && errno == ESRCH && kill(-shell, 0) != 0 && errno == ESRCH;
        if (!gone) usleep(20000);
    }
    EXPECT_TRUE(gone) << "pane shell " << shell << " or its sleep still runs";
}
