// The real shell in a real terminal, from choosing an archive to reading its
// members: an archive made by Info-ZIP's zip is selected by typing its name,
// the status panel shows it, View > Files lists a member, F9 shows the
// member comments, and Exit leaves a clean terminal with exit code 0.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "harness/harness.h"
#include "harness/tmux.h"

namespace {

bool ZipAvailable() { return std::system("zip -v >/dev/null 2>&1") == 0; }

// NOTES.ZIP with ALPHA.TXT (1000 bytes) and BRAVO.TXT (234 bytes), both
// stamped 1 January 2000 12:30, each with a member comment.
bool MakeArchive(const TempDir& drive) {
    drive.Write("ALPHA.TXT", std::string(1000, 'a'));
    drive.Write("BRAVO.TXT", std::string(234, 'b'));
    std::string command = "cd " + drive.path +
                          " && touch -t 200001011230 ALPHA.TXT BRAVO.TXT"
                          " && printf 'alpha member note\\nbravo member note\\n'"
                          " | zip -q -c NOTES.ZIP ALPHA.TXT BRAVO.TXT >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

}  // namespace

TEST(ShellTerminal, SelectByNameViewFilesAndComments) {
    if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
    if (!ZipAvailable()) GTEST_SKIP() << "zip is not installed";
    TempDir drive;
    ASSERT_TRUE(MakeArchive(drive));
    TmuxSession tmux(ShellInPane(drive.path));
    ASSERT_TRUE(tmux.started);
    ASSERT_TRUE(tmux.PastTitle());

    // Select ZIP, type the name without its extension over the "*.ZIP" there.
    ASSERT_TRUE(RunSteps(tmux, {
        {"Enter", " Enter ZIP name "},
        {"", "*.ZIP"},
        Typed("notes", "NOTES "),
        {"Enter", "ZIP IN USE"},
        // Row 23 is the panel's last changed row with text: wait for all of it.
        {"", "1,234"},
    }));
    std::string panel = tmux.Capture();
    EXPECT_EQ(PaneLine(panel, 19), "  ZIP IN USE") << panel;
    EXPECT_EQ(PaneLine(panel, 20).rfind("  C:\\NOTES.ZIP", 0), 0u) << panel;
    EXPECT_EQ(PaneLine(panel, 22), "  FILES               SIZE                LENGTH              COMPRESSION") << panel;
    // FILES under column 3, SIZE (uncompressed, grouped) under column 23.
    EXPECT_EQ(PaneLine(panel, 23).rfind("  2                   1,234", 0), 0u) << panel;
    EXPECT_EQ(PaneLine(panel, 25).find("F1 - Help"), 35u) << panel;
    EXPECT_EQ(panel.find("Enter ZIP name"), std::string::npos) << panel;

    // View > Files.
    ASSERT_TRUE(RunSteps(tmux, {
        {"M-v", "ZIP Comment"},
        {"f", "V I E W"},
        {"", "F9-Comments"},
    }));
    std::string view = tmux.Capture();
    EXPECT_NE(PaneLine(view, 3).find("FILENAME          DATE           TIME          SIZE      LENGTH     COMP"),
              std::string::npos)
        << view;
    // Name at column 4, date at 21, time at 36 (12:30 shows with "am"),
    // size right-aligned in 8 columns from 48.
    std::string row = PaneLine(view, 5);
    EXPECT_NE(row.find("  ALPHA.TXT        01/01/00       12:30am         1000"), std::string::npos) << view;
    EXPECT_NE(PaneLine(view, 6).find("  BRAVO.TXT"), std::string::npos) << view;
    EXPECT_NE(PaneLine(view, 23).find("ZIP:  NOTES.ZIP            Files:  2"), std::string::npos) << view;

    // F9: the member comments in the same rows.
    ASSERT_TRUE(RunSteps(tmux, {
        {"F9", "F9-FileInfo"},
        {"", "bravo member note"},
    }));
    std::string comments = tmux.Capture();
    EXPECT_NE(PaneLine(comments, 3).find("FILENAME                               COMMENTS"), std::string::npos)
        << comments;
    // Comment at column 20, after the box's left frame and the name.
    EXPECT_NE(PaneLine(comments, 5).find("  ALPHA.TXT       alpha member note"), std::string::npos) << comments;
    EXPECT_NE(PaneLine(comments, 6).find("  BRAVO.TXT       bravo member note"), std::string::npos) << comments;

    // Esc back to the menu bar, then Exit from the Select menu.
    ASSERT_TRUE(RunSteps(tmux, {{"Escape", "│View│"}}));
    EXPECT_EQ(tmux.Capture().find("V I E W"), std::string::npos) << tmux.Capture();
    ASSERT_TRUE(tmux.ExitShell());
    std::string after = tmux.Capture();
    for (const char* left : {"▒", "ZIP IN USE", "NOTES.ZIP", "Select", "║"})
        EXPECT_EQ(after.find(left), std::string::npos) << left << "\n" << after;
}
