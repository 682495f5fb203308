// Whole tasks in the real shell, as a new user does them: choose an archive
// with the picker, edit the archive comment and two member comments, view
// them, delete a member, then all of them with the archive erased, and
// Exit. After every step the archive passes `unzip -t` and the status panel
// shows zipinfo's figures.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "acceptance/acceptance.h"

using namespace acceptance;

namespace {

// The archive's state checked after a step: whole, and its figures in the
// status panel (which shows once the menu bar is back).
void ExpectArchiveShown(const TmuxSession& tmux, const std::string& host) {
    EXPECT_TRUE(ArchiveTests(host)) << Sh("unzip -t '" + host + "'").output;
    ZipTotals expected = ZipInfoTotals(host);
    EXPECT_TRUE(PanelShows(tmux, expected)) << "zipinfo: " << expected.files << " " << expected.size << " "
                                            << expected.length << "\n"
                                            << tmux.Capture();
}

}  // namespace

TEST(Acceptance, PickCommentViewDeleteAndExit) {
    if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
    if (!Have("zip unzip zipinfo zipnote")) GTEST_SKIP() << "Info-ZIP's zip, unzip, zipinfo or zipnote is missing";
    TempDir drive;
    for (const char* name : {"A.TXT", "B.TXT", "C.TXT", "D.TXT"})
        drive.Write(name, std::string(700, name[0]) + "\n");
    ASSERT_EQ(Sh("cd " + drive.path + " && zip -q WORK.ZIP A.TXT B.TXT C.TXT D.TXT && rm ?.TXT").status, 0);
    const std::string zip = drive.Path("WORK.ZIP");
    TmuxSession tmux(ShellInPane(drive.path));
    ASSERT_TRUE(tmux.started);
    ASSERT_TRUE(tmux.PastTitle("F1 - Help"));

    // Select ZIP, Enter on the proposed *.ZIP: the picker lists the archive.
    ASSERT_TRUE(RunSteps(tmux, {
        {"Enter", " Enter ZIP name "},
        {"Enter", "C:\\*.ZIP"},
        {"", "WORK.ZIP"},
        {"Enter", "ZIP IN USE"},
    }));
    ExpectArchiveShown(tmux, zip);

    // Zip > Comment > Zip: the archive comment, saved with F10.
    ASSERT_TRUE(RunSteps(tmux, {
        {"M-z", "Comment"},
        {"c", "│ File │"},
        {"Enter", "Z I P   C O M M E N T S"},
        Typed("Quarterly figures"),
        {"F10", "Press <ENTER> to continue..."},
        {"Enter", "│Zip│"},
    }));
    EXPECT_EQ(Sh("unzip -zq " + zip).output, "Quarterly figures\n");
    ExpectArchiveShown(tmux, zip);

    // Zip > Comment > File: comments on A and C, B left alone.
    ASSERT_TRUE(RunSteps(tmux, {
        {"c", "│ File │"},
        {"Down Enter", "F I L E   C O M M E N T"},
        Typed("first member"),
        {"Down Down"},
        Typed("third member"),
        {"F10", "Press <ENTER> to continue..."},
        {"Enter", "│Zip│"},
    }));
    EXPECT_EQ(Sh("zipnote " + zip).output,
              "@ A.TXT\nfirst member\n@ (comment above this line)\n"
              "@ B.TXT\n@ (comment above this line)\n"
              "@ C.TXT\nthird member\n@ (comment above this line)\n"
              "@ D.TXT\n@ (comment above this line)\n"
              "@ (zip file comment below this line)\nQuarterly figures\n");
    ExpectArchiveShown(tmux, zip);

    // View > Files, F9: the comments beside their members.
    ASSERT_TRUE(RunSteps(tmux, {
        {"M-v", "ZIP Comment"},
        {"f", "F9-Comments"},
        {"F9", "third member"},
    }));
    std::string comments = SettledCapture(tmux);
    EXPECT_NE(PaneLine(comments, 5).find("A.TXT           first member"), std::string::npos) << comments;
    EXPECT_EQ(PaneLine(comments, 6).find("member"), std::string::npos) << comments;
    EXPECT_NE(PaneLine(comments, 7).find("C.TXT           third member"), std::string::npos) << comments;
    ASSERT_TRUE(RunSteps(tmux, {
        // View > ZIP Comment shows the archive comment.
        {"Escape", "│View│"},
        {"z", "Page:   1"},
    }));
    EXPECT_EQ(PaneLine(tmux.Capture(), 3).rfind("Quarterly figures", 0), 0u) << tmux.Capture();
    ASSERT_TRUE(RunSteps(tmux, {{"Escape", "│View│"}}));

    // Unzip > Delete: B goes; the list comes back with the rest.
    ASSERT_TRUE(RunSteps(tmux, {
        {"M-u", "│Unzip│"},
        {"d", "F10-Delete"},
        {"", "Current:  4"},
        {"Down Enter", "Delete:  1"},
        {"F10", "Deleting: B.TXT"},
        {"", "Press <ENTER> to continue..."},
        {"Enter", "Current:  3"},
    }));
    EXPECT_EQ(tmux.Capture().find("B.TXT"), std::string::npos) << tmux.Capture();
    EXPECT_EQ(Sh("zipinfo -1 " + zip).output, "A.TXT\nC.TXT\nD.TXT\n");
    // The comments of the members that stay are kept.
    EXPECT_NE(Sh("zipnote " + zip).output.find("@ C.TXT\nthird member\n"), std::string::npos);
    ASSERT_TRUE(RunSteps(tmux, {{"Escape", "│Unzip│"}}));
    ExpectArchiveShown(tmux, zip);

    // Delete all three and agree to erase the archive.
    ASSERT_TRUE(RunSteps(tmux, {
        {"d", "Current:  3"},
        {"Enter Enter Enter", "Delete:  3"},
        {"F10", "Erase ZIP? (Y/N)"},
        {"y", "Deleting C:\\WORK.ZIP"},
        {"", "Press <ENTER> to continue..."},
        {"Enter", "│Unzip│"},
    }));
    EXPECT_EQ(tmux.Capture().find("ZIP IN USE"), std::string::npos) << tmux.Capture();
    EXPECT_NE(access(zip.c_str(), F_OK), 0) << "the archive is still there";
    // Nothing left behind: no list file, no work file, no temporary copy.
    EXPECT_EQ(Sh("ls -A " + drive.path).output, "");

    ASSERT_TRUE(tmux.ExitShell());
    std::string after = tmux.Capture();
    for (const char* left : {"▒", "Select", "║", "Press <ENTER>"})
        EXPECT_EQ(after.find(left), std::string::npos) << left << "\n" << after;
}

// F1 on several screens shows the help window over the screen, and Esc
// takes it away again, leaving the screen as it was.
TEST(Acceptance, HelpOnEveryScreen) {
    if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
    if (!Have("zip")) GTEST_SKIP() << "Info-ZIP's zip is missing";
    std::string helpFile = std::string(TULVEX_BIN_DIR) + "/TULVEX.HLP";
    if (access(helpFile.c_str(), R_OK) != 0) GTEST_SKIP() << "the help file is not built";
    TempDir drive;
    drive.Write("A.TXT", "first\n");
    ASSERT_EQ(Sh("cd " + drive.path + " && echo note | zip -q -c WORK.ZIP A.TXT && rm A.TXT").status, 0);
    TmuxSession tmux(ShellInPane(drive.path));
    ASSERT_TRUE(tmux.started);
    ASSERT_TRUE(tmux.PastTitle("F1 - Help"));
    ASSERT_TRUE(tmux.SelectZipByName("work", "ZIP IN USE", true));

    struct Screen {
        const char* name;
        std::vector<TmuxStep> open;  // keys that open it, each after its screen
        const char* shown;           // a text of the screen itself
        const char* leave;           // keys back to the menu bar
    };
    const Screen screens[] = {
        {"menu bar", {}, "│Select│", ""},
        {"Select ZIP", {{"s", " Enter ZIP name "}}, " Enter ZIP name ", "Escape"},
        {"contents view", {{"M-v", "ZIP Comment"}, {"f", "F9-Comments"}}, "F9-Comments", "Escape"},
        {"Delete screen", {{"M-u", "│Unzip│"}, {"d", "F10-Delete"}}, "F10-Delete", "Escape"},
        {"comment screen",
         {{"M-z", "│Zip│"}, {"c", "│ File │"}, Coloured("Down", "\x1b[41m File "), {"Enter", "F I L E   C O M M E N T"}},
         "F I L E   C O M M E N T",
         "Escape"},
    };
    for (const Screen& s : screens) {
        SCOPED_TRACE(s.name);
        ASSERT_TRUE(RunSteps(tmux, s.open));
        ASSERT_TRUE(RunSteps(tmux, {{"", s.shown}}));
        std::string before = SettledCapture(tmux);
        ASSERT_TRUE(RunSteps(tmux, {{"F1", "[ Help ]"}, Within(5000, "Escape", "", {"[ Help ]"})}));
        EXPECT_EQ(SettledCapture(tmux), before) << "the help window did not restore the screen";
        // Back on the menu bar: the screen itself gone, before the next key
        // (an Escape and a key sent at once may read as one Alt key).
        ASSERT_TRUE(RunSteps(tmux, {
            {s.leave, "F1 - Help", *s.leave ? std::vector<std::string>{s.shown} : std::vector<std::string>{}},
            {"M-s", "│Select│"},
        }));
    }
    ASSERT_TRUE(tmux.ExitShell());
}

namespace {

// The modification time of a host file, or -1.
long long MtimeOf(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_mtime) : -1;
}

}  // namespace

// A new archive: created from Select ZIP, filled from a folder chosen in
// the tree with a mask, then its members extracted into another folder
// chosen in the tree, with their bytes and dates.
TEST(Acceptance, CreateAddWithMaskAndExtract) {
    if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
    if (!Have("unzip zipinfo")) GTEST_SKIP() << "Info-ZIP's unzip or zipinfo is missing";
    TempDir prefix, drive;
    ASSERT_TRUE(InstallInto(prefix));
    drive.Write("DOCS/ONE.TXT", "the first text\n");
    drive.Write("DOCS/TWO.TXT", std::string(5000, 't'));
    drive.Write("DOCS/PIC.BMP", "not a text");
    drive.MakeDir("OUT");
    ASSERT_TRUE(SetHostMtime(drive.Path("DOCS/ONE.TXT"), 2002, 3, 4, 15, 6, 8));
    ASSERT_TRUE(SetHostMtime(drive.Path("DOCS/TWO.TXT"), 1999, 12, 31, 23, 59, 58));
    const std::string zip = drive.Path("NEW.ZIP");
    TmuxSession tmux(ShellInPane(drive.path, prefix.Path("bin/tulvex")));
    ASSERT_TRUE(tmux.started);
    ASSERT_TRUE(tmux.PastTitle("F1 - Help"));

    // A name that does not exist: create it; nothing is written yet.
    ASSERT_TRUE(tmux.SelectZipByName("new", "Create New Zip? (Y/N)"));
    ASSERT_TRUE(RunSteps(tmux, {{"y", "C:\\NEW.ZIP"}}));
    EXPECT_TRUE(PanelShows(tmux, ZipTotals{0, 0, 0})) << tmux.Capture();
    EXPECT_NE(access(zip.c_str(), F_OK), 0);

    // Zip > Add: DOCS in the tree, *.TXT by mask, F10, copy (not move).
    ASSERT_TRUE(RunSteps(tmux, {
        {"M-z", "│Zip│"},
        {"a", "A D D   F I L E S"},
        {"", "├─DOCS"},
        {"Down", "│ C:\\DOCS"},
        {"Enter", "F10-Add"},
        {"", "PIC.BMP"},
        {"F6", " Enter Mask "},
        Typed("*.txt"),
        {"Enter", "► Add:  2"},
    }));
    EXPECT_NE(tmux.Capture().find("│►ONE.TXT"), std::string::npos) << tmux.Capture();
    EXPECT_NE(tmux.Capture().find("│ PIC.BMP"), std::string::npos) << tmux.Capture();
    ASSERT_TRUE(RunSteps(tmux, {
        {"F10", "Delete files after being zipped? (Y/N)"},
        {"n", "Press <ENTER> to continue..."},
    }));
    EXPECT_EQ(tmux.Capture().find("ERROR"), std::string::npos) << tmux.Capture();
    ASSERT_TRUE(RunSteps(tmux, {{"Enter", "Current:  2"}}));
    EXPECT_EQ(Sh("zipinfo -1 " + zip).output, "ONE.TXT\nTWO.TXT\n");
    EXPECT_TRUE(ArchiveTests(zip));
    EXPECT_EQ(ReadHostFile(drive.Path("DOCS/ONE.TXT")), "the first text\n");   // copied, not moved
    // The add-file list ends with its run: the tree browser is back, and
    // Esc leaves it for the menu.
    ASSERT_TRUE(RunSteps(tmux, {
        {"", "F4-Change Drive"},
        {"Escape", "│Zip│"},
        {"", "ZIP IN USE"},
    }));
    EXPECT_TRUE(PanelShows(tmux, ZipInfoTotals(zip))) << tmux.Capture();

    // Unzip > Extract into OUT: both members tagged, F10, keep them.
    ASSERT_TRUE(RunSteps(tmux, {
        {"M-u", "│Unzip│"},
        {"e", "E X T R A C T   F I L E S"},
        {"", "└─OUT"},
        {"Down", "OUTPUT DIRECTORY:  C:\\DOCS"},
        {"Down", "OUTPUT DIRECTORY:  C:\\OUT"},
        {"Enter", "F10-Extract"},
        {"Enter Enter", "► Create:  2"},
        {"F10", "Delete extracted files from ZIP? (Y/N)"},
        {"n", "Press <ENTER> to continue..."},
        // Back in the tree, which shows the Add screen's legend from now on.
        {"Enter", "F4-Change Drive"},
    }));
    EXPECT_EQ(ReadHostFile(drive.Path("OUT/ONE.TXT")), "the first text\n");
    EXPECT_EQ(ReadHostFile(drive.Path("OUT/TWO.TXT")), std::string(5000, 't'));
    // The members' dates: the sources' times to the DOS two seconds.
    EXPECT_EQ(MtimeOf(drive.Path("OUT/ONE.TXT")), MtimeOf(drive.Path("DOCS/ONE.TXT")));
    EXPECT_EQ(MtimeOf(drive.Path("OUT/TWO.TXT")), MtimeOf(drive.Path("DOCS/TWO.TXT")));
    EXPECT_EQ(Sh("ls -A " + drive.Path("OUT")).output, "ONE.TXT\nTWO.TXT\n");
    EXPECT_EQ(Sh("zipinfo -1 " + zip).output, "ONE.TXT\nTWO.TXT\n");   // kept in the archive
    ASSERT_TRUE(RunSteps(tmux, {{"Escape", "│Unzip│"}}));
    EXPECT_TRUE(PanelShows(tmux, ZipInfoTotals(zip))) << tmux.Capture();
    ASSERT_TRUE(tmux.ExitShell());
    // Only what the user made is on the drive: no list file is left.
    EXPECT_EQ(Sh("ls -A " + drive.path).output, "DOCS\nNEW.ZIP\nOUT\n");
}
