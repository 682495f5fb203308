// The harness itself: what a test leaves behind never reaches the next one.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "catalogue/archive.h"
#include "harness/harness.h"
#include "harness/tmux.h"
#include "help/help_window.h"
#include "lists/tag_list.h"
#include "platform/term/backend.h"
#include "platform/term/keyboard.h"
#include "screen/colours.h"
#include "tree/dir_tree.h"
#include "tree/tree_browser.h"

// HOME and XDG_CACHE_HOME are the test's own empty folders, made for it
// alone: the shell run without TULVEX_DRIVES starts on that home, and a
// cache it writes goes there, never into the developer's home.
TEST(Harness, EveryTestHasAHomeAndCacheFolderOfItsOwn) {
    const char* home = std::getenv("HOME");
    const char* cache = std::getenv("XDG_CACHE_HOME");
    ASSERT_TRUE(home && cache);
    EXPECT_EQ(TestHome(), home);
    EXPECT_EQ(TestCacheHome(), cache);
    for (const char* folder : {home, cache}) {
        EXPECT_EQ(std::string(folder).rfind("/tmp/tulvex-test-", 0), 0u) << folder;
        DIR* dir = opendir(folder);
        ASSERT_NE(dir, nullptr) << folder;
        int entries = 0;
        while (dirent* e = readdir(dir)) entries += e->d_name[0] != '.';
        closedir(dir);
        EXPECT_EQ(entries, 0) << folder;
    }
    HarnessSetup setup;
    setup.drives = {{'C', home}};
    setup.startUp = false;
    HarnessResult r = RunHeadless(setup, [] { Report("%s %s", std::getenv("HOME"), std::getenv("XDG_CACHE_HOME")); });
    EXPECT_EQ(r.report, std::string(home) + " " + cache + "\n");
}

TEST(Harness, ChildStartsFromCleanProgramState) {
    // What an in-process test might leave: a ZIP in use, tags, a key typed
    // ahead, a colour scheme, a tree of another work drive.
    std::snprintf(archive.zipPath, sizeof archive.zipPath, "%s", "C:\\OLD.ZIP");
    archive.memberCount = 3;
    archive.totalSize = 27;
    zipReadFailingRead = 2;
    tagArray[0] = 1;
    taggedOnlyView = 1;
    KeyboardPush(KeyChar('x'));
    colours.menuAttr = 0x55;
    workDrive = 'D';
    fallbackDrive = 3;
    std::snprintf(dirTree[0].name, sizeof dirTree[0].name, "%s", "D:\\");
    HarnessSetup setup;
    setup.startUp = false;
    HarnessResult r = RunHeadless(setup, [] {
        Report("zip '%s' %d %u failing read %d", archive.zipPath, archive.memberCount,
               static_cast<unsigned>(archive.totalSize), zipReadFailingRead);
        Report("tags %d %d keys %zu menu %02X", tagArray[0], taggedOnlyView, KeyboardCount(), colours.menuAttr);
        Report("tree %d work %c fallback %d", TreeNodeCount(dirTree), workDrive, fallbackDrive);
    });
    EXPECT_EQ(r.report, "zip '' 0 0 failing read 0\ntags 0 0 keys 0 menu 00\ntree 0 work C fallback 2\n");
}

TEST(Harness, ResetDropsTheHelpFileHeldInMemory) {
    // The copy start-up reads stays for the whole process, so a test that
    // ran the shell would hand its help file to the next one.
    TempDir dir;
    dir.Write("TULVEX.HLP", "*I\r\n");
    HarnessSetup setup;
    setup.programHostPath = dir.Path("TULVEX");
    HarnessResult r = RunHeadless(setup, [] {
        bool held = HelpFileImage().data != nullptr;
        ResetProgramState();
        Report("held %d after reset %d", held ? 1 : 0, HelpFileImage().data != nullptr ? 1 : 0);
    });
    EXPECT_EQ(r.report, "held 1 after reset 0\n");
}

namespace {

// True when a process of process group `group` runs (is not a zombie).
bool RunsInGroup(int group) {
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return kill(-group, 0) == 0;
    bool runs = false;
    while (dirent* entry = readdir(proc)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
        std::FILE* stat = std::fopen((std::string("/proc/") + entry->d_name + "/stat").c_str(), "r");
        if (stat == nullptr) continue;
        char line[512] = {};
        size_t got = std::fread(line, 1, sizeof line - 1, stat);
        std::fclose(stat);
        line[got] = '\0';
        // pid (comm) state ppid pgrp ...
        const char* close = std::strrchr(line, ')');
        char state = 0;
        int ppid = 0, pgrp = 0;
        if (close && std::sscanf(close + 1, " %c %d %d", &state, &ppid, &pgrp) == 3 && pgrp == group &&
            state != 'Z')
            runs = true;
    }
    closedir(proc);
    return runs;
}

}  // namespace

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
    // Neither the shell nor anything in its process group (the sleep). A
    // zombie has ended: whoever inherits it (here a PID 1 that may reap
    // late) only has not collected it yet.
    bool gone = false;
    for (int i = 0; i < 100 && !gone; ++i) {
        gone = !RunsInGroup(shell);
        if (!gone) usleep(20000);
    }
    EXPECT_TRUE(gone) << "pane shell " << shell << " or its sleep still runs";
}
