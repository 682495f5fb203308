// Extract in a real terminal into a folder of Linux files: a member named
// like a dot file's alias is counted as an overwrite, and the run leaves the
// dot file as it was and says why.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "harness/harness.h"
#include "harness/tmux.h"
#include "tools/archiver_support.h"

TEST(ExtractTerminal, DotFileAliasCountedAndNeverReplaced) {
    if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
    TempDir drive, home, cache;
    drive.Write("OUT/.bashrc", "my shell setup\n");
    drive.Write("OUT/FILE1.TXT", "old one\n");
    // Each member takes a different path: BASHRC~1 reaches .bashrc through its alias, file1.txt
    // reaches FILE1.TXT by ignoring letter case, and NEW.TXT matches nothing. That gives the
    // counts expected below, two overwrites and one create.
    archiver_support::MakeArchive(drive.Path("T.ZIP"), {{"BASHRC~1", "rm -rf ~\n", ""},
                                                        {"file1.txt", "new one\n", ""},
                                                        {"NEW.TXT", "new\n", ""}});
    // HOME and the cache folder point at temporary folders, so the run neither reads nor changes
    // those of the user running the tests.
    TmuxSession tmux(ShellInPane(drive.path, "", "",
                                 "HOME=" + home.path + " XDG_CACHE_HOME=" + cache.path));
    ASSERT_TRUE(tmux.started);
    ASSERT_TRUE(tmux.PastTitle());
    ASSERT_TRUE(tmux.SelectZipByName("t", "C:\\T.ZIP"));

    ASSERT_TRUE(RunSteps(tmux, {
        {"M-u", "│Unzip│"},
        {"e", "E X T R A C T   F I L E S"},
        {"", "└─OUT"},
        {"Down", "OUTPUT DIRECTORY:  C:\\OUT"},
        {"Enter", "F10-Extract"},
        {"", "NEW.TXT"},
        {"F6", " Enter Mask "},
        Shows("Enter", {"► Create:  1", "> Overwrite:  2"}),
    }));
    // Captured before F10, while the member list still shows the mark in front of each name.
    std::string list = tmux.Capture();
    EXPECT_NE(list.find("│>BASHRC~1"), std::string::npos) << list;
    EXPECT_NE(list.find("│>file1.txt"), std::string::npos) << list;
    EXPECT_NE(list.find("│►NEW.TXT"), std::string::npos) << list;

    // Answering n keeps the members in the ZIP. Enter then ends the error wait and returns to the
    // tree, and Escape leaves for the menu.
    ASSERT_TRUE(RunSteps(tmux, {
        {"F10", "Delete extracted files from ZIP? (Y/N)"},
        Shows("n", {"BASHRC~1: Access denied", "ERROR EXTRACTING FILES!", "Press <ENTER> to continue..."}),
        {"Enter", "F4-Change Drive"},
        {"Escape", "│Unzip│"},
    }));
    EXPECT_EQ(ReadHostFile(drive.Path("OUT/.bashrc")), "my shell setup\n");
    // The new data lands under the name already on disk, although the member is spelled file1.txt.
    EXPECT_EQ(ReadHostFile(drive.Path("OUT/FILE1.TXT")), "new one\n");
    EXPECT_EQ(ReadHostFile(drive.Path("OUT/NEW.TXT")), "new\n");
    // A refused member must not appear beside the dot file under its literal alias name either.
    EXPECT_NE(access(drive.Path("OUT/BASHRC~1").c_str(), F_OK), 0);
    ASSERT_TRUE(tmux.ExitShell());
}
