// The comment screens in a real terminal: an archive made by Info-ZIP's zip
// gets a member comment and an archive comment through Zip > Comment, the
// archive comment is shown by View > ZIP Comment, and Info-ZIP reads both.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "harness/harness.h"
#include "harness/tmux.h"
#include "tools/archiver_support.h"

namespace {

TEST(CommentTerminal, MemberAndArchiveCommentsSavedAndShown) {
    if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
    if (std::system("zip -v >/dev/null 2>&1") != 0) GTEST_SKIP() << "zip is not installed";
    TempDir drive;
    drive.Write("ALPHA.TXT", "alpha\n");
    drive.Write("BRAVO.TXT", "bravo\n");
    ASSERT_EQ(std::system(("cd " + drive.path + " && zip -q NOTES.ZIP ALPHA.TXT BRAVO.TXT").c_str()), 0);
    TmuxSession tmux(ShellInPane(drive.path));
    ASSERT_TRUE(tmux.started);
    ASSERT_TRUE(tmux.PastTitle());
    ASSERT_TRUE(tmux.SelectZipByName("notes", "ZIP IN USE"));
    // Zip > Comment: the "Zip" / "File" box, waited for by texts of the Zip
    // menu and of the box themselves ("Comment" and "File" may stand on the
    // screen before).
    const std::vector<TmuxStep> openChooser = {{"M-z", "│ Comment │"}, {"c", "│ File │"}};

    // Zip > Comment > File: a comment for the first member.
    ASSERT_TRUE(RunSteps(tmux, openChooser));
    ASSERT_TRUE(RunSteps(tmux, {
        {"f", "F I L E   C O M M E N T"},
        {"", "BRAVO.TXT"},
        Typed("first note"),
        {"F10", "Press <ENTER> to continue..."},
    }));
    EXPECT_NE(tmux.Capture().find("Comment: ALPHA.TXT"), std::string::npos) << tmux.Capture();
    ASSERT_TRUE(RunSteps(tmux, {{"Enter", "ZIP IN USE"}}));

    // Zip > Comment > Zip: two lines of archive comment.
    ASSERT_TRUE(RunSteps(tmux, openChooser));
    ASSERT_TRUE(RunSteps(tmux, {
        {"Enter", "Z I P   C O M M E N T S"},
        Typed("Archive note"),
        {"Down", "Line:   2"},
        Typed("second line"),
        {"F10", "Press <ENTER> to continue..."},
        {"Enter", "ZIP IN USE"},
    }));

    // View > ZIP Comment shows it.
    ASSERT_TRUE(RunSteps(tmux, {
        {"M-v", "ZIP Comment"},
        {"z", "Page:   1"},
        {"", "second line"},
    }));
    EXPECT_NE(tmux.Capture().find("Archive note"), std::string::npos) << tmux.Capture();
    ASSERT_TRUE(RunSteps(tmux, {{"Escape", "│View│"}}));
    ASSERT_TRUE(tmux.ExitShell());

    using archiver_support::RunTool;
    using archiver_support::ToolEnv;
    EXPECT_EQ(RunTool({"unzip", "-qz", drive.Path("NOTES.ZIP")}, ToolEnv{}).out, "Archive note\nsecond line\n");
    std::string info = RunTool({"zipinfo", "-v", drive.Path("NOTES.ZIP")}, ToolEnv{}).out;
    size_t alpha = info.find("ALPHA.TXT"), note = info.find("first note"), bravo = info.find("BRAVO.TXT");
    EXPECT_TRUE(alpha < note && note < bravo) << info;
    EXPECT_EQ(archiver_support::Entries(drive.path),
              (std::set<std::string>{"ALPHA.TXT", "BRAVO.TXT", "NOTES.ZIP"}));
}

}  // namespace
