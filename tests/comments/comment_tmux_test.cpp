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
    ASSERT_TRUE(tmux.PastTitle()) << tmux.Capture();
    ASSERT_TRUE(tmux.SelectZipByName("notes", "ZIP IN USE")) << tmux.Capture();
    // Zip > Comment: the "Zip" / "File" box.
    auto openChooser = [&tmux] {
        // Texts of the Zip menu and of the box themselves: "Comment" and
        // "File" may stand on the screen before.
        tmux.SendKeys("M-z");
        if (!tmux.WaitFor("│ Comment │")) return false;
        tmux.SendKeys("c");
        return tmux.WaitFor("│ File │");
    };

    // Zip > Comment > File: a comment for the first member.
    ASSERT_TRUE(openChooser()) << tmux.Capture();
    tmux.SendKeys("f");
    ASSERT_TRUE(tmux.WaitFor("F I L E   C O M M E N T")) << tmux.Capture();
    ASSERT_TRUE(tmux.WaitFor("BRAVO.TXT")) << tmux.Capture();
    tmux.SendKeys("first note", true);
    tmux.SendKeys("F10");
    ASSERT_TRUE(tmux.WaitFor("Press <ENTER> to continue...")) << tmux.Capture();
    EXPECT_NE(tmux.Capture().find("Comment: ALPHA.TXT"), std::string::npos) << tmux.Capture();
    tmux.SendKeys("Enter");
    ASSERT_TRUE(tmux.WaitFor("ZIP IN USE")) << tmux.Capture();

    // Zip > Comment > Zip: two lines of archive comment.
    ASSERT_TRUE(openChooser()) << tmux.Capture();
    tmux.SendKeys("Enter");
    ASSERT_TRUE(tmux.WaitFor("Z I P   C O M M E N T S")) << tmux.Capture();
    tmux.SendKeys("Archive note", true);
    tmux.SendKeys("Down");
    ASSERT_TRUE(tmux.WaitFor("Line:   2")) << tmux.Capture();
    tmux.SendKeys("second line", true);
    tmux.SendKeys("F10");
    ASSERT_TRUE(tmux.WaitFor("Press <ENTER> to continue...")) << tmux.Capture();
    tmux.SendKeys("Enter");
    ASSERT_TRUE(tmux.WaitFor("ZIP IN USE")) << tmux.Capture();

    // View > ZIP Comment shows it.
    tmux.SendKeys("M-v");
    ASSERT_TRUE(tmux.WaitFor("ZIP Comment")) << tmux.Capture();
    tmux.SendKeys("z");
    ASSERT_TRUE(tmux.WaitFor("Page:   1")) << tmux.Capture();
    ASSERT_TRUE(tmux.WaitFor("second line")) << tmux.Capture();
    EXPECT_NE(tmux.Capture().find("Archive note"), std::string::npos) << tmux.Capture();
    tmux.SendKeys("Escape");
    ASSERT_TRUE(tmux.WaitFor("│View│")) << tmux.Capture();
    ASSERT_TRUE(tmux.ExitShell()) << tmux.Capture();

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
