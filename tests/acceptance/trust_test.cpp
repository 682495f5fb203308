// What the user sees is what is done, at a real terminal: an archive that
// changes behind the shell before an erase or a second pass, files that
// are not archives, a move whose sources cannot be removed, the tree of a
// drive letter mapped elsewhere, a work drive whose folder went, the
// program's own drive, a member over 4 GiB in the View and names that
// differ only in case. Each case is driven as a user does, and what the
// archive holds afterwards is checked with Info-ZIP's tools.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "acceptance/acceptance.h"

using namespace acceptance;

namespace {

// The member names of an archive, as zipinfo lists them.
std::string Members(const std::string& path) { return Sh("zipinfo -1 '" + path + "'").output; }

// Info-ZIP's archive `zip` in `dir` of the given members, each written
// first with `fill` repeated (stored, so that equal sizes give equal
// archive sizes); the member files are removed again.
bool MakeZip(const TempDir& dir, const std::string& zip, std::initializer_list<const char*> members,
             char fill = 0) {
    std::string names;
    for (const char* member : members) {
        dir.Write(member, std::string(300, fill != 0 ? fill : member[0]) + "\n");
        names += std::string(" ") + member;
    }
    return Sh("cd " + dir.path + " && zip -q -0 " + zip + names + " && rm" + names).status == 0;
}

// Another archive's bytes put into `path` where it stands: the file keeps
// its inode, as with a program that rewrites an archive in place.
bool OverwriteInPlace(const std::string& from, const std::string& path) {
    return Sh("cp '" + from + "' '" + path + "'").status == 0;
}

// Select ZIP of a name that does not exist, Y, then Zip > Add: the Add
// screen is open on the tree of the current drive.
bool OpenAddOnNewZip(const TmuxSession& tmux) {
    if (!tmux.SelectZipByName("new", "Create New Zip? (Y/N)")) return false;
    tmux.SendKeys("y");
    if (!tmux.WaitFor("C:\\NEW.ZIP")) return false;
    tmux.SendKeys("M-z");
    if (!tmux.WaitFor("│Zip│")) return false;
    tmux.SendKeys("a");
    return tmux.WaitFor("A D D   F I L E S");
}

}  // namespace

// Every shown member is tagged and the erase agreed to, but meanwhile the
// archive was rewritten in place with seven members more: nothing is
// erased, "ZIP FILE CHANGED", and the list shows the ten it now holds.
TEST(Trust, EraseAfterTheArchiveGrewErasesNothing) {
    if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
    if (!Have("zip zipinfo")) GTEST_SKIP() << "Info-ZIP's zip or zipinfo is missing";
    TempDir drive, other;
    ASSERT_TRUE(MakeZip(drive, "WORK.ZIP", {"A.TXT", "B.TXT", "C.TXT"}));
    ASSERT_TRUE(MakeZip(other, "TEN.ZIP",
                        {"A.TXT", "B.TXT", "C.TXT", "D.TXT", "E.TXT", "F.TXT", "G.TXT", "H.TXT", "I.TXT", "J.TXT"}));
    const std::string zip = drive.Path("WORK.ZIP"), grown = ReadHostFile(other.Path("TEN.ZIP"));
    TmuxSession tmux(ShellInPane(drive.path));
    ASSERT_TRUE(tmux.started);
    ASSERT_TRUE(tmux.PastTitle("F1 - Help")) << tmux.Capture();
    ASSERT_TRUE(tmux.SelectZipByName("work", "ZIP IN USE", true)) << tmux.Capture();
    tmux.SendKeys("M-u");
    ASSERT_TRUE(tmux.WaitFor("│Unzip│")) << tmux.Capture();
    tmux.SendKeys("d");
    ASSERT_TRUE(tmux.WaitFor("Current:  3")) << tmux.Capture();
    for (int i = 0; i < 3; ++i) tmux.SendKeys("Enter");
    ASSERT_TRUE(tmux.WaitFor("Delete:  3")) << tmux.Capture();
    tmux.SendKeys("F10");
    ASSERT_TRUE(tmux.WaitFor("Erase ZIP? (Y/N)")) << tmux.Capture();
    ASSERT_TRUE(OverwriteInPlace(other.Path("TEN.ZIP"), zip));
    tmux.SendKeys("y");
    ASSERT_TRUE(tmux.WaitFor("ZIP FILE CHANGED")) << tmux.Capture();
    ASSERT_TRUE(tmux.WaitFor("Current:  10", 6000)) << tmux.Capture();
    EXPECT_NE(tmux.Capture().find("J.TXT"), std::string::npos) << tmux.Capture();
    EXPECT_EQ(ReadHostFile(zip), grown);
    EXPECT_EQ(Sh("ls -A " + drive.path).output, "WORK.ZIP\n");
    tmux.SendKeys("Escape");
    ASSERT_TRUE(tmux.WaitFor("│Unzip│")) << tmux.Capture();
    ASSERT_TRUE(tmux.ExitShell()) << tmux.Capture();
}

// Extract with delete after: F1.TXT is extracted, then, at the question
// before the second pass, the archive is rewritten in place with an F1.TXT
// of other contents and the same sizes. D deletes nothing: "ZIP FILE
// CHANGED", and the archive keeps the new F1.TXT.
TEST(Trust, SecondPassAfterTheMemberChangedDeletesNothing) {
    if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
    if (!Have("zip unzip zipinfo")) GTEST_SKIP() << "Info-ZIP's zip, unzip or zipinfo is missing";
    TempDir prefix, drive, other;
    ASSERT_TRUE(InstallInto(prefix));
    ASSERT_TRUE(MakeZip(drive, "WORK.ZIP", {"F1.TXT", "F2.TXT"}, 'o'));
    ASSERT_TRUE(MakeZip(other, "WORK.ZIP", {"F1.TXT", "F2.TXT"}, 'n'));
    drive.MakeDir("OUT");
    const std::string zip = drive.Path("WORK.ZIP"), changed = ReadHostFile(other.Path("WORK.ZIP"));
    ASSERT_EQ(ReadHostFile(zip).size(), changed.size());
    TmuxSession tmux(ShellInPane(drive.path, prefix.Path("bin/tulvex")));
    ASSERT_TRUE(tmux.started);
    ASSERT_TRUE(tmux.PastTitle("F1 - Help")) << tmux.Capture();
    ASSERT_TRUE(tmux.SelectZipByName("work", "ZIP IN USE", true)) << tmux.Capture();
    tmux.SendKeys("M-u");
    ASSERT_TRUE(tmux.WaitFor("│Unzip│")) << tmux.Capture();
    tmux.SendKeys("e");
    ASSERT_TRUE(tmux.WaitFor("└─OUT")) << tmux.Capture();
    tmux.SendKeys("Down");
    ASSERT_TRUE(tmux.WaitFor("OUTPUT DIRECTORY:  C:\\OUT")) << tmux.Capture();
    tmux.SendKeys("Enter");
    ASSERT_TRUE(tmux.WaitFor("F10-Extract")) << tmux.Capture();
    tmux.SendKeys("Enter");
    ASSERT_TRUE(tmux.WaitFor("► Create:  1")) << tmux.Capture();
    tmux.SendKeys("F10");
    ASSERT_TRUE(tmux.WaitFor("Delete extracted files from ZIP? (Y/N)")) << tmux.Capture();
    tmux.SendKeys("y");
    ASSERT_TRUE(tmux.WaitFor("Press <D> to delete or <ESC> to abort...")) << tmux.Capture();
    EXPECT_EQ(ReadHostFile(drive.Path("OUT/F1.TXT")), std::string(300, 'o') + "\n");
    ASSERT_TRUE(OverwriteInPlace(other.Path("WORK.ZIP"), zip));
    tmux.SendKeys("d");
    ASSERT_TRUE(tmux.WaitFor("ZIP FILE CHANGED")) << tmux.Capture();
    EXPECT_EQ(tmux.Capture().find("Deleting"), std::string::npos) << tmux.Capture();
    EXPECT_EQ(ReadHostFile(zip), changed);
    EXPECT_EQ(Members(zip), "F1.TXT\nF2.TXT\n");
    EXPECT_EQ(Sh("unzip -p " + zip + " F1.TXT").output, std::string(300, 'n') + "\n");
    ASSERT_TRUE(tmux.WaitFor("Press <ENTER> to continue...")) << tmux.Capture();
    tmux.SendKeys("Enter");
    ASSERT_TRUE(tmux.WaitFor("F4-Change Drive")) << tmux.Capture();
    EXPECT_EQ(Sh("ls -A " + drive.path).output, "OUT\nWORK.ZIP\n");   // no list file left
    tmux.SendKeys("Escape");
    ASSERT_TRUE(tmux.WaitFor("│Unzip│")) << tmux.Capture();
    ASSERT_TRUE(tmux.ExitShell()) << tmux.Capture();
}

// Files chosen in Select ZIP that are no archive: a FIFO (the shell must
// not hang opening it), a link to a device, a folder, an Info-ZIP archive
// cut before its central directory. Each is "NOT A ZIP FILE", nothing is
// in use, the file is left as it was, and the shell goes on to open a good
// archive. One case a test, since each message stands for two seconds.
class NoArchive : public testing::TestWithParam<const char*> {};

TEST_P(NoArchive, IsRefusedWhereItIsChosen) {
    if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
    if (!Have("zip zipinfo python3")) GTEST_SKIP() << "Info-ZIP's zip, zipinfo or python3 is missing";
    TempDir drive;
    ASSERT_TRUE(MakeZip(drive, "WORK.ZIP", {"A.TXT", "B.TXT"}));
    ASSERT_EQ(Sh("cd " + drive.path + " && mkfifo FIFO.ZIP && ln -s /dev/zero DEVICE.ZIP && mkdir FOLDER.ZIP" +
                 " && python3 -c \"d = open('WORK.ZIP', 'rb').read()\n"
                 "open('CUT.ZIP', 'wb').write(d[:int.from_bytes(d[-6:-2], 'little')])\"")
                  .status,
              0);
    const std::string listing = Sh("ls -lA --time-style=full-iso " + drive.path).output;
    TmuxSession tmux(ShellInPane(drive.path));
    ASSERT_TRUE(tmux.started);
    ASSERT_TRUE(tmux.PastTitle("F1 - Help")) << tmux.Capture();
    ASSERT_TRUE(tmux.SelectZipByName(GetParam(), "NOT A ZIP FILE", true)) << tmux.Capture();
    ASSERT_TRUE(WaitGone(tmux, "NOT A ZIP FILE")) << tmux.Capture();
    // A name refused before any reading keeps the input box open with what
    // was typed; one refused by its reading goes back to the menu bar.
    if (SettledCapture(tmux).find(" Enter ZIP name ") != std::string::npos) tmux.SendKeys("Escape");
    ASSERT_TRUE(tmux.WaitFor("│Select│")) << tmux.Capture();
    EXPECT_EQ(tmux.Capture().find("ZIP IN USE"), std::string::npos) << tmux.Capture();
    ASSERT_TRUE(tmux.SelectZipByName("work", "ZIP IN USE", true)) << tmux.Capture();
    EXPECT_TRUE(PanelShows(tmux, ZipInfoTotals(drive.Path("WORK.ZIP")))) << tmux.Capture();
    EXPECT_EQ(Sh("ls -lA --time-style=full-iso " + drive.path).output, listing);
    ASSERT_TRUE(tmux.ExitShell()) << tmux.Capture();
}

INSTANTIATE_TEST_SUITE_P(Trust, NoArchive, testing::Values("fifo", "device", "folder.zip", "cut"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             return name.substr(0, name.find('.'));
                         });

// A new ZIP is chosen, then a FIFO takes its name before the first Add:
// pkzip refuses it, the shell does not hang on it and shows "ERROR
// CREATING ZIP!", the source stays and the FIFO is left as it is.
TEST(Trust, NewZipThatBecameAFifoIsNotMade) {
    if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
    TempDir prefix, drive;
    ASSERT_TRUE(InstallInto(prefix));
    drive.Write("DOCS/ONE.TXT", "the first text\n");
    TmuxSession tmux(ShellInPane(drive.path, prefix.Path("bin/tulvex")));
    ASSERT_TRUE(tmux.started);
    ASSERT_TRUE(tmux.PastTitle("F1 - Help")) << tmux.Capture();
    ASSERT_TRUE(OpenAddOnNewZip(tmux)) << tmux.Capture();
    ASSERT_EQ(Sh("mkfifo " + drive.Path("NEW.ZIP")).status, 0);
    ASSERT_TRUE(tmux.WaitFor("└─DOCS")) << tmux.Capture();
    tmux.SendKeys("Down");
    ASSERT_TRUE(tmux.WaitFor("│ C:\\DOCS")) << tmux.Capture();
    tmux.SendKeys("Enter");
    ASSERT_TRUE(tmux.WaitFor("ONE.TXT")) << tmux.Capture();
    tmux.SendKeys("Enter");
    ASSERT_TRUE(tmux.WaitFor("► Add:  1")) << tmux.Capture();
    tmux.SendKeys("F10");
    ASSERT_TRUE(tmux.WaitFor("Delete files after being zipped? (Y/N)")) << tmux.Capture();
    tmux.SendKeys("y");   // a move: the source must stay, since nothing was made
    ASSERT_TRUE(tmux.WaitFor("ERROR CREATING ZIP!")) << tmux.Capture();
    EXPECT_NE(tmux.Capture().find("Not a file"), std::string::npos) << tmux.Capture();
    tmux.SendKeys("Enter");
    ASSERT_TRUE(tmux.WaitFor("F4-Change Drive")) << tmux.Capture();
    EXPECT_EQ(ReadHostFile(drive.Path("DOCS/ONE.TXT")), "the first text\n");
    struct stat st {};
    ASSERT_EQ(lstat(drive.Path("NEW.ZIP").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(Sh("ls -A " + drive.path).output, "DOCS\nNEW.ZIP\n");   // no list file left
    tmux.SendKeys("Escape");
    ASSERT_TRUE(tmux.WaitFor("│Zip│")) << tmux.Capture();
    ASSERT_TRUE(tmux.ExitShell()) << tmux.Capture();
}
