// The Add screen in a real terminal: a new archive, the tree of the drive
// with its lines, a folder's file added through pkzip, and the drive's cache
// file in the user's cache folder (the programs are a copy, not the build).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "harness/harness.h"
#include "harness/tmux.h"
#include "tree/tree_support.h"

namespace fs = std::filesystem;

TEST(TreeTerminal, AddAFileFromAFolderChosenInTheTree) {
    if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
    TempDir drive, program;
    // The programs in a folder of their own, a copy that is no build: the
    // cache file goes into the user's cache folder, never beside them.
    for (const char* name : {"tulvex", "pkzip", "pkunzip"}) {
        fs::copy_file(std::string(TULVEX_BIN_DIR) + "/" + name, program.Path(name));
        chmod(program.Path(name).c_str(), 0755);
    }
    drive.Write("DOCS/NOTE.TXT", "note\n");
    drive.MakeDir("UTIL/BIN");
    TmuxSession tmux(ShellInPane(drive.path, program.Path("tulvex")));
    ASSERT_TRUE(tmux.started);
    ASSERT_TRUE(tmux.PastTitle());
    ASSERT_TRUE(tmux.SelectZipByName("new", "Create New Zip?"));
    ASSERT_TRUE(RunSteps(tmux, {{"y", "C:\\NEW.ZIP"}}));

    // Zip > Add: the tree, the root highlighted.
    ASSERT_TRUE(RunSteps(tmux, {
        {"M-z", "Comment"},
        {"a", "A D D   F I L E S"},
        {"", "└─BIN"},
    }));
    std::string screen = tmux.Capture();
    EXPECT_NE(screen.find("║  C:\\                             │ C:\\"), std::string::npos) << screen;
    EXPECT_NE(screen.find("║  ├─DOCS                          ├───"), std::string::npos) << screen;
    EXPECT_NE(screen.find("║  └─UTIL                          │"), std::string::npos) << screen;
    EXPECT_NE(screen.find("║     └─BIN                        │"), std::string::npos) << screen;
    EXPECT_EQ(ReadHostFile(treetest::UserCacheFolder() + "/TULVEXC.TRE"),
              treetest::CacheBytes({{"C:\\", 0}, {"DOCS", 1}, {"UTIL", 1}, {"BIN", 2}}));
    EXPECT_FALSE(fs::exists(program.Path("TULVEXC.TRE")));

    // DOCS, Enter: its file; tag it, F10, N: pkzip adds it.
    ASSERT_TRUE(RunSteps(tmux, {
        {"Down", "C:\\DOCS"},
        {"Enter", "NOTE.TXT"},
        {"Enter", "Add:  1"},
        {"F10", "Delete files after being zipped?"},
        {"n", "Press <ENTER> to continue..."},
        // Back in the tree of Add Files, the member counted; Esc leaves it.
        {"Enter", "Current:  1", {"Press <ENTER> to continue..."}},
        Shows("", {"A D D   F I L E S", "ENTER-Select     F4-Change Drive"}),
    }));
    EXPECT_TRUE(fs::exists(drive.Path("NEW.ZIP")));
    ASSERT_TRUE(RunSteps(tmux, {{"Escape", "ZIP IN USE", {"A D D   F I L E S"}}}));
    ASSERT_TRUE(tmux.ExitShell());
}

// Without TULVEX_DRIVES, as a new user starts it: C: is the home folder,
// whose crowd of 600 folders sorts before the user's own. Started in
// ~/projects/zips, the Add tree holds the way there and highlights it; the
// Extract screen offers it as the output folder. Started outside the home
// folder, the start folder is the root of a drive of its own, Y: (Z: is
// the program's).
TEST(TreeTerminal, DefaultDrivesReachTheUsersFolder) {
    if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
    TempDir program, outside;
    for (const char* name : {"tulvex", "pkzip", "pkunzip"}) {
        fs::copy_file(std::string(TULVEX_BIN_DIR) + "/" + name, program.Path(name));
        chmod(program.Path(name).c_str(), 0755);
    }
    const std::string home = TestHome();
    for (int i = 0; i < 600; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "/AAA/N%03d", i);
        fs::create_directories(home + name);
    }
    fs::create_directories(home + "/projects/zips/old");
    std::ofstream(home + "/projects/zips/NOTE.TXT") << "note\n";
    const std::string run = program.Path("tulvex") + "; echo \"exit code $?\"; sleep 30";
    {
        TmuxSession tmux("cd " + home + "/projects/zips && unset TULVEX_DRIVES && " + run);
        ASSERT_TRUE(tmux.started);
        ASSERT_TRUE(tmux.PastTitle());
        ASSERT_TRUE(tmux.SelectZipByName("new", "Create New Zip?"));
        ASSERT_TRUE(RunSteps(tmux, {
            {"y", "C:\\PROJECTS\\ZIPS\\NEW.ZIP"},
            {"M-z", "Comment"},
            {"a", "A D D   F I L E S"},
            // The current directory is highlighted: its files are a key away.
            Shows("", {"│ C:\\PROJECTS\\ZIPS", "└─PROJECTS", "└─ZIPS"}),
            {"Enter", "NOTE.TXT"},
            {"Escape", "ENTER-Select     F4-Change Drive"},
            {"Escape", "ZIP IN USE", {"A D D   F I L E S"}},
        }));
        ASSERT_TRUE(tmux.ExitShell());
    }
    TmuxSession tmux("cd " + outside.path + " && unset TULVEX_DRIVES && " + run);
    ASSERT_TRUE(tmux.started);
    ASSERT_TRUE(tmux.PastTitle());
    ASSERT_TRUE(tmux.SelectZipByName("new", "Create New Zip?"));
    ASSERT_TRUE(RunSteps(tmux, {{"y", "Y:\\NEW.ZIP"}}));
    ASSERT_TRUE(tmux.ExitShell());
}
