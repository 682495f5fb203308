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

// After an archiver run: its output, then Enter back to the screen.
bool Continue(const TmuxSession& tmux) {
    if (!tmux.WaitFor("Press <ENTER> to continue...")) return false;
    tmux.SendKeys("Enter");
    return true;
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
    ASSERT_TRUE(tmux.PastTitle("F1 - Help")) << tmux.Capture();

    // Select ZIP, Enter on the proposed *.ZIP: the picker lists the archive.
    tmux.SendKeys("Enter");
    ASSERT_TRUE(tmux.WaitFor(" Enter ZIP name ")) << tmux.Capture();
    tmux.SendKeys("Enter");
    ASSERT_TRUE(tmux.WaitFor("C:\\*.ZIP")) << tmux.Capture();
    ASSERT_TRUE(tmux.WaitFor("WORK.ZIP")) << tmux.Capture();
    tmux.SendKeys("Enter");
    ASSERT_TRUE(tmux.WaitFor("ZIP IN USE")) << tmux.Capture();
    ExpectArchiveShown(tmux, zip);

    // Zip > Comment > Zip: the archive comment, saved with F10.
    tmux.SendKeys("M-z");
    ASSERT_TRUE(tmux.WaitFor("Comment")) << tmux.Capture();
    tmux.SendKeys("c");
    ASSERT_TRUE(tmux.WaitFor("│ File │")) << tmux.Capture();
    tmux.SendKeys("Enter");
    ASSERT_TRUE(tmux.WaitFor("Z I P   C O M M E N T S")) << tmux.Capture();
    tmux.SendKeys("Quarterly figures", true);
    tmux.SendKeys("F10");
    ASSERT_TRUE(Continue(tmux)) << tmux.Capture();
    ASSERT_TRUE(tmux.WaitFor("│Zip│")) << tmux.Capture();
    EXPECT_EQ(Sh("unzip -zq " + zip).output, "Quarterly figures\n");
    ExpectArchiveShown(tmux, zip);

    // Zip > Comment > File: comments on A and C, B left alone.
    tmux.SendKeys("c");
    ASSERT_TRUE(tmux.WaitFor("│ File │")) << tmux.Capture();
    tmux.SendKeys("Down");
    tmux.SendKeys("Enter");
    ASSERT_TRUE(tmux.WaitFor("F I L E   C O M M E N T")) << tmux.Capture();
    tmux.SendKeys("first member", true);
    tmux.SendKeys("Down");
    tmux.SendKeys("Down");
    tmux.SendKeys("third member", true);
    tmux.SendKeys("F10");
    ASSERT_TRUE(Continue(tmux)) << tmux.Capture();
    ASSERT_TRUE(tmux.WaitFor("│Zip│")) << tmux.Capture();
    EXPECT_EQ(Sh("zipnote " + zip).output,
              "@ A.TXT\nfirst member\n@ (comment above this line)\n"
              "@ B.TXT\n@ (comment above this line)\n"
              "@ C.TXT\nthird member\n@ (comment above this line)\n"
              "@ D.TXT\n@ (comment above this line)\n"
              "@ (zip file comment below this line)\nQuarterly figures\n");
    ExpectArchiveShown(tmux, zip);

    // View > Files, F9: the comments beside their members.
    tmux.SendKeys("M-v");
    ASSERT_TRUE(tmux.WaitFor("ZIP Comment")) << tmux.Capture();
    tmux.SendKeys("f");
    ASSERT_TRUE(tmux.WaitFor("F9-Comments")) << tmux.Capture();
    tmux.SendKeys("F9");
    ASSERT_TRUE(tmux.WaitFor("third member")) << tmux.Capture();
    std::string comments = SettledCapture(tmux);
    EXPECT_NE(PaneLine(comments, 5).find("A.TXT           first member"), std::string::npos) << comments;
    EXPECT_EQ(PaneLine(comments, 6).find("member"), std::string::npos) << comments;
    EXPECT_NE(PaneLine(comments, 7).find("C.TXT           third member"), std::string::npos) << comments;
    tmux.SendKeys("Escape");
    // View > ZIP Comment shows the archive comment.
    ASSERT_TRUE(tmux.WaitFor("│View│")) << tmux.Capture();
    tmux.SendKeys("z");
    ASSERT_TRUE(tmux.WaitFor("Page:   1")) << tmux.Capture();
    EXPECT_EQ(PaneLine(tmux.Capture(), 3).rfind("Quarterly figures", 0), 0u) << tmux.Capture();
    tmux.SendKeys("Escape");
    ASSERT_TRUE(tmux.WaitFor("│View│")) << tmux.Capture();

    // Unzip > Delete: B goes; the list comes back with the rest.
    tmux.SendKeys("M-u");
    ASSERT_TRUE(tmux.WaitFor("│Unzip│")) << tmux.Capture();
    tmux.SendKeys("d");
    ASSERT_TRUE(tmux.WaitFor("F10-Delete")) << tmux.Capture();
    ASSERT_TRUE(tmux.WaitFor("Current:  4")) << tmux.Capture();
    tmux.SendKeys("Down");
    tmux.SendKeys("Enter");
    ASSERT_TRUE(tmux.WaitFor("Delete:  1")) << tmux.Capture();
    tmux.SendKeys("F10");
    ASSERT_TRUE(tmux.WaitFor("Deleting: B.TXT")) << tmux.Capture();
    ASSERT_TRUE(Continue(tmux)) << tmux.Capture();
    ASSERT_TRUE(tmux.WaitFor("Current:  3")) << tmux.Capture();
    EXPECT_EQ(tmux.Capture().find("B.TXT"), std::string::npos) << tmux.Capture();
    EXPECT_EQ(Sh("zipinfo -1 " + zip).output, "A.TXT\nC.TXT\nD.TXT\n");
    // The comments of the members that stay are kept.
    EXPECT_NE(Sh("zipnote " + zip).output.find("@ C.TXT\nthird member\n"), std::string::npos);
    tmux.SendKeys("Escape");
    ASSERT_TRUE(tmux.WaitFor("│Unzip│")) << tmux.Capture();
    ExpectArchiveShown(tmux, zip);

    // Delete all three and agree to erase the archive.
    tmux.SendKeys("d");
    ASSERT_TRUE(tmux.WaitFor("Current:  3")) << tmux.Capture();
    for (int i = 0; i < 3; ++i) tmux.SendKeys("Enter");
    ASSERT_TRUE(tmux.WaitFor("Delete:  3")) << tmux.Capture();
    tmux.SendKeys("F10");
    ASSERT_TRUE(tmux.WaitFor("Erase ZIP? (Y/N)")) << tmux.Capture();
    tmux.SendKeys("y");
    ASSERT_TRUE(tmux.WaitFor("Deleting C:\\WORK.ZIP")) << tmux.Capture();
    ASSERT_TRUE(Continue(tmux)) << tmux.Capture();
    ASSERT_TRUE(tmux.WaitFor("│Unzip│")) << tmux.Capture();
    EXPECT_EQ(tmux.Capture().find("ZIP IN USE"), std::string::npos) << tmux.Capture();
    EXPECT_NE(access(zip.c_str(), F_OK), 0) << "the archive is still there";
    // Nothing left behind: no list file, no work file, no temporary copy.
    EXPECT_EQ(Sh("ls -A " + drive.path).output, "");

    ASSERT_TRUE(tmux.ExitShell()) << tmux.Capture();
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
    ASSERT_TRUE(tmux.PastTitle("F1 - Help")) << tmux.Capture();
    ASSERT_TRUE(tmux.SelectZipByName("work", "ZIP IN USE", true)) << tmux.Capture();

    // A key and what shows once it is taken (with the colours' escapes
    // when `colours`), so that the next key goes to that screen.
    struct Key {
        const char* key;
        const char* then;
        bool colours = false;
    };
    struct Screen {
        const char* name;
        std::vector<Key> open;           // keys that open it (tmux names)
        const char* shown;               // a text of the screen itself
        std::vector<std::string> leave;  // keys back to the menu bar
    };
    const Screen screens[] = {
        {"menu bar", {}, "│Select│", {}},
        {"Select ZIP", {{"s", " Enter ZIP name "}}, " Enter ZIP name ", {"Escape"}},
        {"contents view", {{"M-v", "ZIP Comment"}, {"f", "F9-Comments"}}, "F9-Comments", {"Escape"}},
        {"Delete screen", {{"M-u", "│Unzip│"}, {"d", "F10-Delete"}}, "F10-Delete", {"Escape"}},
        {"comment screen",
         {{"M-z", "│Zip│"}, {"c", "│ File │"}, {"Down", "\x1b[41m File ", true}, {"Enter", "F I L E   C O M M E N T"}},
         "F I L E   C O M M E N T",
         {"Escape"}},
    };
    for (const Screen& s : screens) {
        SCOPED_TRACE(s.name);
        for (const Key& key : s.open) {
            tmux.SendKeys(key.key);
            ASSERT_TRUE(tmux.WaitFor(key.then, TmuxSession::kWaitMs, key.colours)) << key.key << "\n" << tmux.Capture();
        }
        ASSERT_TRUE(tmux.WaitFor(s.shown)) << tmux.Capture();
        std::string before = SettledCapture(tmux);
        tmux.SendKeys("F1");
        ASSERT_TRUE(tmux.WaitFor("[ Help ]")) << tmux.Capture();
        tmux.SendKeys("Escape");
        ASSERT_TRUE(WaitGone(tmux, "[ Help ]")) << tmux.Capture();
        EXPECT_EQ(SettledCapture(tmux), before) << "the help window did not restore the screen";
        for (const std::string& key : s.leave) tmux.SendKeys(key);
        // Back on the menu bar: the screen itself gone, before the next key
        // (an Escape and a key sent at once may read as one Alt key).
        ASSERT_TRUE(tmux.WaitForScreen({"F1 - Help"}, s.leave.empty() ? std::vector<std::string>{}
                                                                       : std::vector<std::string>{s.shown}))
            << tmux.Capture();
        tmux.SendKeys("M-s");
        ASSERT_TRUE(tmux.WaitFor("│Select│")) << tmux.Capture();
    }
    ASSERT_TRUE(tmux.ExitShell()) << tmux.Capture();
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
    ASSERT_TRUE(tmux.PastTitle("F1 - Help")) << tmux.Capture();

    // A name that does not exist: create it; nothing is written yet.
    ASSERT_TRUE(tmux.SelectZipByName("new", "Create New Zip? (Y/N)")) << tmux.Capture();
    tmux.SendKeys("y");
    ASSERT_TRUE(tmux.WaitFor("C:\\NEW.ZIP")) << tmux.Capture();
    EXPECT_TRUE(PanelShows(tmux, ZipTotals{0, 0, 0})) << tmux.Capture();
    EXPECT_NE(access(zip.c_str(), F_OK), 0);

    // Zip > Add: DOCS in the tree, *.TXT by mask, F10, copy (not move).
    tmux.SendKeys("M-z");
    ASSERT_TRUE(tmux.WaitFor("│Zip│")) << tmux.Capture();
    tmux.SendKeys("a");
    ASSERT_TRUE(tmux.WaitFor("A D D   F I L E S")) << tmux.Capture();
    ASSERT_TRUE(tmux.WaitFor("├─DOCS")) << tmux.Capture();
    tmux.SendKeys("Down");
    ASSERT_TRUE(tmux.WaitFor("│ C:\\DOCS")) << tmux.Capture();
    tmux.SendKeys("Enter");
    ASSERT_TRUE(tmux.WaitFor("F10-Add")) << tmux.Capture();
    ASSERT_TRUE(tmux.WaitFor("PIC.BMP")) << tmux.Capture();
    tmux.SendKeys("F6");
    ASSERT_TRUE(tmux.WaitFor(" Enter Mask ")) << tmux.Capture();
    tmux.SendKeys("*.txt", true);
    tmux.SendKeys("Enter");
    ASSERT_TRUE(tmux.WaitFor("► Add:  2")) << tmux.Capture();
    EXPECT_NE(tmux.Capture().find("│►ONE.TXT"), std::string::npos) << tmux.Capture();
    EXPECT_NE(tmux.Capture().find("│ PIC.BMP"), std::string::npos) << tmux.Capture();
    tmux.SendKeys("F10");
    ASSERT_TRUE(tmux.WaitFor("Delete files after being zipped? (Y/N)")) << tmux.Capture();
    tmux.SendKeys("n");
    ASSERT_TRUE(tmux.WaitFor("Press <ENTER> to continue...")) << tmux.Capture();
    EXPECT_EQ(tmux.Capture().find("ERROR"), std::string::npos) << tmux.Capture();
    tmux.SendKeys("Enter");
    ASSERT_TRUE(tmux.WaitFor("Current:  2")) << tmux.Capture();
    EXPECT_EQ(Sh("zipinfo -1 " + zip).output, "ONE.TXT\nTWO.TXT\n");
    EXPECT_TRUE(ArchiveTests(zip));
    EXPECT_EQ(ReadHostFile(drive.Path("DOCS/ONE.TXT")), "the first text\n");   // copied, not moved
    // The add-file list ends with its run: the tree browser is back, and
    // Esc leaves it for the menu.
    ASSERT_TRUE(tmux.WaitFor("F4-Change Drive")) << tmux.Capture();
    tmux.SendKeys("Escape");
    ASSERT_TRUE(tmux.WaitFor("│Zip│")) << tmux.Capture();
    ASSERT_TRUE(tmux.WaitFor("ZIP IN USE")) << tmux.Capture();
    EXPECT_TRUE(PanelShows(tmux, ZipInfoTotals(zip))) << tmux.Capture();

    // Unzip > Extract into OUT: both members tagged, F10, keep them.
    tmux.SendKeys("M-u");
    ASSERT_TRUE(tmux.WaitFor("│Unzip│")) << tmux.Capture();
    tmux.SendKeys("e");
    ASSERT_TRUE(tmux.WaitFor("E X T R A C T   F I L E S")) << tmux.Capture();
    ASSERT_TRUE(tmux.WaitFor("└─OUT")) << tmux.Capture();
    tmux.SendKeys("Down");
    ASSERT_TRUE(tmux.WaitFor("OUTPUT DIRECTORY:  C:\\DOCS")) << tmux.Capture();
    tmux.SendKeys("Down");
    ASSERT_TRUE(tmux.WaitFor("OUTPUT DIRECTORY:  C:\\OUT")) << tmux.Capture();
    tmux.SendKeys("Enter");
    ASSERT_TRUE(tmux.WaitFor("F10-Extract")) << tmux.Capture();
    tmux.SendKeys("Enter");
    tmux.SendKeys("Enter");
    ASSERT_TRUE(tmux.WaitFor("► Create:  2")) << tmux.Capture();
    tmux.SendKeys("F10");
    ASSERT_TRUE(tmux.WaitFor("Delete extracted files from ZIP? (Y/N)")) << tmux.Capture();
    tmux.SendKeys("n");
    ASSERT_TRUE(tmux.WaitFor("Press <ENTER> to continue...")) << tmux.Capture();
    tmux.SendKeys("Enter");
    // Back in the tree, which shows the Add screen's legend from now on.
    ASSERT_TRUE(tmux.WaitFor("F4-Change Drive")) << tmux.Capture();
    EXPECT_EQ(ReadHostFile(drive.Path("OUT/ONE.TXT")), "the first text\n");
    EXPECT_EQ(ReadHostFile(drive.Path("OUT/TWO.TXT")), std::string(5000, 't'));
    // The members' dates: the sources' times to the DOS two seconds.
    EXPECT_EQ(MtimeOf(drive.Path("OUT/ONE.TXT")), MtimeOf(drive.Path("DOCS/ONE.TXT")));
    EXPECT_EQ(MtimeOf(drive.Path("OUT/TWO.TXT")), MtimeOf(drive.Path("DOCS/TWO.TXT")));
    EXPECT_EQ(Sh("ls -A " + drive.Path("OUT")).output, "ONE.TXT\nTWO.TXT\n");
    EXPECT_EQ(Sh("zipinfo -1 " + zip).output, "ONE.TXT\nTWO.TXT\n");   // kept in the archive
    tmux.SendKeys("Escape");
    ASSERT_TRUE(tmux.WaitFor("│Unzip│")) << tmux.Capture();
    EXPECT_TRUE(PanelShows(tmux, ZipInfoTotals(zip))) << tmux.Capture();
    ASSERT_TRUE(tmux.ExitShell()) << tmux.Capture();
    // Only what the user made is on the drive: no list file is left.
    EXPECT_EQ(Sh("ls -A " + drive.path).output, "DOCS\nNEW.ZIP\nOUT\n");
}
