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
#include <filesystem>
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
testing::AssertionResult OpenAddOnNewZip(const TmuxSession& tmux) {
    testing::AssertionResult selected = tmux.SelectZipByName("new", "Create New Zip? (Y/N)");
    if (!selected) return selected;
    return RunSteps(tmux, {{"y", "C:\\NEW.ZIP"}, {"M-z", "│Zip│"}, {"a", "A D D   F I L E S"}});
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
    ASSERT_TRUE(tmux.PastTitle("F1 - Help"));
    ASSERT_TRUE(tmux.SelectZipByName("work", "ZIP IN USE", true));
    ASSERT_TRUE(RunSteps(tmux, {
        {"M-u", "│Unzip│"},
        {"d", "Current:  3"},
        {"Enter Enter Enter", "Delete:  3"},
        {"F10", "Erase ZIP? (Y/N)"},
    }));
    ASSERT_TRUE(OverwriteInPlace(other.Path("TEN.ZIP"), zip));
    ASSERT_TRUE(RunSteps(tmux, {
        {"y", "ZIP FILE CHANGED"},
        // The list of all ten comes back: its count and its last name.
        Shows("", {"Current:  10", "J.TXT"}),
    }));
    EXPECT_EQ(ReadHostFile(zip), grown);
    EXPECT_EQ(Sh("ls -A " + drive.path).output, "WORK.ZIP\n");
    ASSERT_TRUE(RunSteps(tmux, {{"Escape", "│Unzip│"}}));
    ASSERT_TRUE(tmux.ExitShell());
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
    ASSERT_TRUE(tmux.PastTitle("F1 - Help"));
    ASSERT_TRUE(tmux.SelectZipByName("work", "ZIP IN USE", true));
    ASSERT_TRUE(RunSteps(tmux, {
        {"M-u", "│Unzip│"},
        {"e", "└─OUT"},
        {"Down", "OUTPUT DIRECTORY:  C:\\OUT"},
        {"Enter", "F10-Extract"},
        {"Enter", "► Create:  1"},
        {"F10", "Delete extracted files from ZIP? (Y/N)"},
        {"y", "Press <D> to delete or <ESC> to abort..."},
    }));
    EXPECT_EQ(ReadHostFile(drive.Path("OUT/F1.TXT")), std::string(300, 'o') + "\n");
    ASSERT_TRUE(OverwriteInPlace(other.Path("WORK.ZIP"), zip));
    ASSERT_TRUE(RunSteps(tmux, {{"d", "ZIP FILE CHANGED"}}));
    EXPECT_EQ(tmux.Capture().find("Deleting"), std::string::npos) << tmux.Capture();
    EXPECT_EQ(ReadHostFile(zip), changed);
    EXPECT_EQ(Members(zip), "F1.TXT\nF2.TXT\n");
    EXPECT_EQ(Sh("unzip -p " + zip + " F1.TXT").output, std::string(300, 'n') + "\n");
    ASSERT_TRUE(RunSteps(tmux, {
        {"", "Press <ENTER> to continue..."},
        {"Enter", "F4-Change Drive"},
    }));
    EXPECT_EQ(Sh("ls -A " + drive.path).output, "OUT\nWORK.ZIP\n");   // no list file left
    ASSERT_TRUE(RunSteps(tmux, {{"Escape", "│Unzip│"}}));
    ASSERT_TRUE(tmux.ExitShell());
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
    ASSERT_TRUE(tmux.PastTitle("F1 - Help"));
    ASSERT_TRUE(tmux.SelectZipByName(GetParam(), "NOT A ZIP FILE", true));
    ASSERT_TRUE(WaitGone(tmux, "NOT A ZIP FILE")) << tmux.Capture();
    // A name refused before any reading keeps the input box open with what
    // was typed; one refused by its reading goes back to the menu bar.
    if (SettledCapture(tmux).find(" Enter ZIP name ") != std::string::npos) tmux.SendKeys("Escape");
    ASSERT_TRUE(tmux.WaitFor("│Select│")) << tmux.Capture();
    EXPECT_EQ(tmux.Capture().find("ZIP IN USE"), std::string::npos) << tmux.Capture();
    ASSERT_TRUE(tmux.SelectZipByName("work", "ZIP IN USE", true));
    EXPECT_TRUE(PanelShows(tmux, ZipInfoTotals(drive.Path("WORK.ZIP")))) << tmux.Capture();
    EXPECT_EQ(Sh("ls -lA --time-style=full-iso " + drive.path).output, listing);
    ASSERT_TRUE(tmux.ExitShell());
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
    ASSERT_TRUE(tmux.PastTitle("F1 - Help"));
    ASSERT_TRUE(OpenAddOnNewZip(tmux));
    ASSERT_EQ(Sh("mkfifo " + drive.Path("NEW.ZIP")).status, 0);
    ASSERT_TRUE(RunSteps(tmux, {
        {"", "└─DOCS"},
        {"Down", "│ C:\\DOCS"},
        {"Enter", "ONE.TXT"},
        {"Enter", "► Add:  1"},
        {"F10", "Delete files after being zipped? (Y/N)"},
        // A move: the source must stay, since nothing was made.
        {"y", "ERROR CREATING ZIP!"},
    }));
    EXPECT_NE(tmux.Capture().find("Not a file"), std::string::npos) << tmux.Capture();
    ASSERT_TRUE(RunSteps(tmux, {{"Enter", "F4-Change Drive"}}));
    EXPECT_EQ(ReadHostFile(drive.Path("DOCS/ONE.TXT")), "the first text\n");
    struct stat st {};
    ASSERT_EQ(lstat(drive.Path("NEW.ZIP").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(Sh("ls -A " + drive.path).output, "DOCS\nNEW.ZIP\n");   // no list file left
    ASSERT_TRUE(RunSteps(tmux, {{"Escape", "│Zip│"}}));
    ASSERT_TRUE(tmux.ExitShell());
}

// View > Files of a ZIP64 member of 4,362,076,160 bytes stored in
// 19,034,629: COMP is 100%, worked out on the 64-bit sizes (on their low
// 32 bits it came out as 72%). Only the records are real; the member's
// data is a hole in a sparse file.
TEST(Trust, ViewShowsTheRatioOfAMemberOver4GiB) {
    if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
    if (!Have("python3")) GTEST_SKIP() << "python3 is missing";
    TempDir drive;
    ASSERT_EQ(Sh("cd " + drive.path + " && python3 -c \"import struct\n"
                 "name, size, length, date = b'BIG.BIN', 4362076160, 19034629, (40 << 9) | (1 << 5) | 1\n"
                 "extra = struct.pack('<HHQQ', 1, 16, size, length)\n"
                 "local = struct.pack('<IHHHHHIIIHH', 0x04034b50, 45, 0, 8, 0, date, 0, 0xFFFFFFFF, 0xFFFFFFFF,"
                 " len(name), len(extra)) + name + extra\n"
                 "start = len(local) + length\n"
                 "central = struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, 45, 45, 0, 8, 0, date, 0, 0xFFFFFFFF,"
                 " 0xFFFFFFFF, len(name), len(extra), 0, 0, 0, 0, 0) + name + extra\n"
                 "end = struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, 1, 1, len(central), start, 0)\n"
                 "f = open('BIG.ZIP', 'wb'); f.write(local); f.seek(start); f.write(central + end)\"")
                  .status,
              0);
    TmuxSession tmux(ShellInPane(drive.path));
    ASSERT_TRUE(tmux.started);
    ASSERT_TRUE(tmux.PastTitle("F1 - Help"));
    ASSERT_TRUE(tmux.SelectZipByName("big", "ZIP IN USE", true));
    ASSERT_TRUE(RunSteps(tmux, {
        {"M-v", "ZIP Comment"},
        {"f", "F9-Comments"},
        {"", "BIG.BIN"},
    }));
    std::string row = PaneLine(SettledCapture(tmux), 5);
    EXPECT_NE(row.find("BIG.BIN"), std::string::npos) << row;
    EXPECT_NE(row.find("4362076160"), std::string::npos) << row;
    EXPECT_NE(row.find("19034629"), std::string::npos) << row;
    EXPECT_NE(row.find("100%"), std::string::npos) << row;
    ASSERT_TRUE(RunSteps(tmux, {{"Escape", "│View│"}}));
    ASSERT_TRUE(tmux.ExitShell());
}

// The archive holds `file1.txt`; C:\DOCS\FILE1.TXT and FILE2.TXT are
// tagged in the Add screen. The counts line takes FILE1.TXT for an update
// of that member, and pkzip does update it, under its stored name.
TEST(Trust, AddCountsAndUpdatesAMemberWhoseNameDiffersInCase) {
    if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
    if (!Have("zip unzip zipinfo")) GTEST_SKIP() << "Info-ZIP's zip, unzip or zipinfo is missing";
    TempDir prefix, drive;
    ASSERT_TRUE(InstallInto(prefix));
    drive.Write("file1.txt", "old\n");
    ASSERT_EQ(Sh("cd " + drive.path + " && zip -q WORK.ZIP file1.txt && rm file1.txt").status, 0);
    drive.Write("DOCS/FILE1.TXT", "new first\n");
    drive.Write("DOCS/FILE2.TXT", "second\n");
    const std::string zip = drive.Path("WORK.ZIP");
    TmuxSession tmux(ShellInPane(drive.path, prefix.Path("bin/tulvex")));
    ASSERT_TRUE(tmux.started);
    ASSERT_TRUE(tmux.PastTitle("F1 - Help"));
    ASSERT_TRUE(tmux.SelectZipByName("work", "ZIP IN USE", true));
    ASSERT_TRUE(RunSteps(tmux, {
        {"M-z", "│Zip│"},
        {"a", "└─DOCS"},
        {"Down", "│ C:\\DOCS"},
        {"Enter", "FILE2.TXT"},
        {"Enter Enter", "Update:  1 "},
    }));
    EXPECT_NE(PaneLine(tmux.Capture(), 23).find("Add:  1 "), std::string::npos) << tmux.Capture();
    ASSERT_TRUE(RunSteps(tmux, {
        {"F10", "Delete files after being zipped? (Y/N)"},
        {"n", "Press <ENTER> to continue..."},
    }));
    EXPECT_EQ(tmux.Capture().find("ERROR"), std::string::npos) << tmux.Capture();
    ASSERT_TRUE(RunSteps(tmux, {{"Enter", "Current:  2"}}));
    EXPECT_EQ(Sh("zipinfo -1 " + zip + " | sort").output, "FILE2.TXT\nfile1.txt\n");
    EXPECT_EQ(Sh("unzip -p " + zip + " file1.txt").output, "new first\n");
    EXPECT_TRUE(ArchiveTests(zip));
    // The add-file list ends with its run: the tree browser is back, and
    // Esc leaves it for the menu.
    ASSERT_TRUE(RunSteps(tmux, {
        {"", "F4-Change Drive"},
        {"Escape", "│Zip│"},
    }));
    ASSERT_TRUE(tmux.ExitShell());
}

// The program lies on no configured drive, so start-up gives its folder a
// letter of its own: F4 in the tree offers C: and D:, never that letter
// (extracting there would put files beside the archivers).
TEST(Trust, DriveListLeavesOutTheProgramsOwnDrive) {
    if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
    TempDir prefix, c, d;
    ASSERT_TRUE(InstallInto(prefix));
    d.MakeDir("FOLDER");
    TmuxSession tmux(ShellInPane(c.path, prefix.Path("bin/tulvex"), "C=" + c.path + ";D=" + d.path));
    ASSERT_TRUE(tmux.started);
    ASSERT_TRUE(tmux.PastTitle("F1 - Help"));
    ASSERT_TRUE(OpenAddOnNewZip(tmux));
    ASSERT_TRUE(RunSteps(tmux, {{"F4", "║ C:  D:"}}));
    std::string list = SettledCapture(tmux);
    for (int row = 10; row <= 16; ++row) {
        std::string line = PaneLine(list, row);
        for (char letter = 'E'; letter <= 'Z'; ++letter)
            EXPECT_EQ(line.find(std::string(1, letter) + ":"), std::string::npos) << list;
    }
    ASSERT_TRUE(RunSteps(tmux, {
        Within(5000, "Escape", "", {"║ C:  D:"}),
        {"Escape", "│Zip│"},
    }));
    ASSERT_TRUE(tmux.ExitShell());
}

// C: is one folder in a first run and another in a second run the same
// day: the second run's tree shows the folders it now has, not those of
// the tree file the first run left for C:.
TEST(Trust, TreeOfADriveLetterMappedElsewhereTheSameDay) {
    if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
    TempDir prefix, first, second;
    ASSERT_TRUE(InstallInto(prefix));
    first.MakeDir("ALPHA");
    second.MakeDir("BRAVO");
    for (const TempDir* drive : {&first, &second}) {
        const std::string shown = drive == &first ? "└─ALPHA" : "└─BRAVO";
        TmuxSession tmux(ShellInPane(drive->path, prefix.Path("bin/tulvex")));
        ASSERT_TRUE(tmux.started);
        ASSERT_TRUE(tmux.PastTitle("F1 - Help"));
        ASSERT_TRUE(OpenAddOnNewZip(tmux));
        ASSERT_TRUE(tmux.WaitFor(shown)) << tmux.Capture();
        std::string tree = SettledCapture(tmux);
        EXPECT_EQ(tree.find(drive == &first ? "BRAVO" : "ALPHA"), std::string::npos) << tree;
        ASSERT_TRUE(RunSteps(tmux, {{"Escape", "│Zip│"}}));
        ASSERT_TRUE(tmux.ExitShell());
        // The run left its tree of C: in the user's cache folder: an
        // installed copy never writes its program folder.
        Ran files = Sh("ls -A " + prefix.Path("lib/tulvex"));
        EXPECT_EQ(files.output.find("TULVEX"), files.output.find("TULVEX.HLP")) << files.output;
        EXPECT_TRUE(std::filesystem::exists(TestCacheHome() + "/tulvex/TULVEXC.TRE"));
    }
}

// The work drive D: loses its folder after the Add screen was last left
// there: Zip > Add raises Retry or Abort, and Abort takes the work drive
// back to one that is ready, so the next Add opens, on C:, and so does the
// one after it.
TEST(Trust, WorkDriveWhoseFolderWentGivesWayAfterAbort) {
    if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
    TempDir prefix, c, place;
    ASSERT_TRUE(InstallInto(prefix));
    c.MakeDir("HOME");
    place.MakeDir("usb/FOLDER");
    const std::string d = place.Path("usb"), away = place.Path("away");
    TmuxSession tmux(ShellInPane(c.path, prefix.Path("bin/tulvex"), "C=" + c.path + ";D=" + d));
    ASSERT_TRUE(tmux.started);
    ASSERT_TRUE(tmux.PastTitle("F1 - Help"));
    ASSERT_TRUE(OpenAddOnNewZip(tmux));
    ASSERT_TRUE(RunSteps(tmux, {
        {"", "└─HOME"},
        {"F4", "║ C:  D:"},
        {"Right Enter", "└─FOLDER"},
        {"Escape", "│Zip│"},
    }));

    ASSERT_EQ(rename(d.c_str(), away.c_str()), 0);
    ASSERT_TRUE(RunSteps(tmux, {{"a", "Retry or Abort"}}));
    // The box comes for each look at the drive (the tree, then the pass).
    for (int i = 0; i < 3 && SettledCapture(tmux).find("Retry or Abort") != std::string::npos; ++i)
        tmux.SendKeys("a");
    ASSERT_TRUE(RunSteps(tmux, {
        Within(5000, "", "", {"Retry or Abort"}),
        // Abort leaves the screen; the next Add opens, on C:.
        {"", "│Zip│"},
        {"a", "└─HOME"},
    }));
    EXPECT_NE(PaneLine(tmux.Capture(), 3).find("C:\\"), std::string::npos) << tmux.Capture();
    EXPECT_EQ(tmux.Capture().find("Retry or Abort"), std::string::npos) << tmux.Capture();
    ASSERT_TRUE(RunSteps(tmux, {
        {"Escape", "│Zip│"},
        // And again: the next Add opens at once.
        {"a", "└─HOME"},
    }));
    EXPECT_EQ(SettledCapture(tmux).find("Retry or Abort"), std::string::npos) << tmux.Capture();
    ASSERT_TRUE(RunSteps(tmux, {{"Escape", "│Zip│"}}));
    ASSERT_TRUE(tmux.ExitShell());
}

// Add with move as a user who may read C:\SRC's files but not remove them
// (the tests drop to user 65534): pkzip adds them, cannot remove them and
// fails, and the shell says so ("ERROR UPDATING ZIP!") rather than showing
// its ordinary ending; the archive is read again with both members in it,
// and the sources stay.
TEST(Trust, MoveWhoseSourcesCannotBeRemovedIsAFailure) {
    if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
    if (!Have("zip zipinfo setpriv")) GTEST_SKIP() << "Info-ZIP's zip, zipinfo or setpriv is missing";
    if (geteuid() != 0) GTEST_SKIP() << "only root can run the shell as another user here";
    TempDir base, prefix;
    ASSERT_TRUE(InstallInto(prefix));
    // What user 65534 needs: the programs it can run, a drive and a cache
    // folder of its own; the sources stay root's in a folder it cannot write.
    const std::string drive = base.Path("drive"), cache = base.Path("cache");
    base.MakeDir("drive/SRC");
    base.MakeDir("cache");
    base.Write("drive/A.TXT", "first\n");
    base.Write("drive/SRC/S1.TXT", "one\n");
    base.Write("drive/SRC/S2.TXT", "two\n");
    ASSERT_EQ(Sh("chmod 755 " + base.path + " " + prefix.path + " " + drive + "/SRC && chmod 644 " + drive +
                 "/SRC/* && cd " + drive + " && zip -q WORK.ZIP A.TXT && rm A.TXT && chown 65534:65534 " + drive +
                 " WORK.ZIP " + cache)
                  .status,
              0);
    const std::string asUser = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    const std::string program = prefix.Path("bin/tulvex");
    Ran reach = Sh(asUser + "sh -c 'test -x " + program + " && test -w " + drive + " && ! test -w " + drive + "/SRC'");
    if (reach.status != 0) GTEST_SKIP() << "user 65534 cannot reach the test's folders: " << reach.output;
    const std::string zip = drive + "/WORK.ZIP";

    TmuxSession tmux("cd " + drive + " && XDG_CACHE_HOME=" + cache + " TULVEX_DRIVES=C=" + drive + " " + asUser +
                     program + "; echo \"exit code $?\"; sleep 30");
    ASSERT_TRUE(tmux.started);
    ASSERT_TRUE(tmux.PastTitle("F1 - Help"));
    ASSERT_TRUE(tmux.SelectZipByName("work", "ZIP IN USE", true));
    ASSERT_TRUE(RunSteps(tmux, {
        {"M-z", "│Zip│"},
        {"a", "└─SRC"},
        {"Down", "│ C:\\SRC"},
        {"Enter", "S2.TXT"},
        {"Enter Enter", "► Add:  2"},
        {"F10", "Delete files after being zipped? (Y/N)"},
        {"y", "ERROR UPDATING ZIP!"},
    }));
    EXPECT_NE(tmux.Capture().find("Cannot remove C:\\SRC\\S1.TXT: Access denied"), std::string::npos)
        << tmux.Capture();
    ASSERT_TRUE(RunSteps(tmux, {{"Enter", "Current:  3"}}));
    EXPECT_EQ(Members(zip), "A.TXT\nS1.TXT\nS2.TXT\n");
    EXPECT_TRUE(ArchiveTests(zip));
    EXPECT_EQ(ReadHostFile(drive + "/SRC/S1.TXT"), "one\n");
    EXPECT_EQ(ReadHostFile(drive + "/SRC/S2.TXT"), "two\n");
    EXPECT_EQ(Sh("ls -A " + drive).output, "SRC\nWORK.ZIP\n");   // no list file left
    ASSERT_TRUE(RunSteps(tmux, {
        {"", "F4-Change Drive"},
        {"Escape", "│Zip│"},
    }));
    ASSERT_TRUE(tmux.ExitShell());
}
