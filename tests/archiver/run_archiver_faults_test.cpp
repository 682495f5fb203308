// RunArchiver where things go wrong: an alias that comes to name another
// file, a missing program, a full disk or a read-only output folder under
// delete-after, an erase refused, a list file that cannot be made, a member
// named like the list file. Each must leave the archive as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "archiver/archiver_screen_support.h"
#include "archiver/run_archiver.h"
#include "catalogue/archive.h"
#include "harness/harness.h"
#include "lists/list_support.h"
#include "platform/term/headless.h"
#include "platform/term/keyboard.h"
#include "tools/archiver_support.h"

namespace {

using archtest::BecomeNobody;
using archtest::AllText;
using archtest::Has;
using archtest::Keys;
using archtest::Leftovers;
using archtest::MemberNames;
using archtest::ProgramDir;
using archtest::TagMembers;
using archtest::UseZip;

void MakeZip(const std::string& hostZip, const std::vector<std::pair<std::string, std::string>>& files) {
    TempDir source;
    std::vector<std::string> args = {archiver_support::Program("pkzip"), "-a", hostZip};
    for (const auto& [name, bytes] : files) {
        source.Write(name, bytes);
        args.push_back(source.Path(name));
    }
    auto run = archiver_support::RunTool(args, {});
    ASSERT_EQ(run.exitCode, 0) << run.out;
}

// PROJEC~1.ZIP is read; then project-v1.zip goes, and the same alias names
// project-v2.zip. Nothing may run on that file: not before the first run,
// not before an erase, not before the second pass of an extraction; the
// archive is no longer the one read ("ZIP FILE CHANGED").
TEST(RunArchiverFaults, AliasThatComesToNameAnotherFile) {
    struct Case {
        char mode;
        const char* tags;
        std::vector<ScriptKey> keys;
        bool atPrompt;      // removed at the "Press <D>" prompt (the first snapshot key)
    } cases[] = {
        {kModeDelete, "10", {}, false},
        {kModeDelete, "11", {K(KeyChar('Y'))}, false},
        {kModeExtract, "10", {K(KeyChar('Y')), Snap(KeyChar('D')), Snap(kKeyEnter)}, true},
    };
    for (const Case& k : cases) {
        TempDir c, d;
        MakeZip(c.Path("project-v1.zip"), {{"A.TXT", "one a"}, {"B.TXT", "one b"}});
        MakeZip(c.Path("project-v2.zip"), {{"A.TXT", "two a"}, {"B.TXT", "two b"}});
        std::string v2 = ReadHostFile(c.Path("project-v2.zip"));
        HarnessSetup setup;
        setup.drives = {{'C', c.path}, {'D', d.path}};
        setup.keys = k.keys;
        std::string v1 = c.Path("project-v1.zip");
        char mode = k.mode;
        std::string tags = k.tags;
        bool atPrompt = k.atPrompt;
        HarnessResult result = RunHeadless(setup, [mode, tags, atPrompt, v1] {
            listtest::WatchMessages();
            UseZip("C:\\PROJEC~1.ZIP");
            TagMembers(tags);
            if (atPrompt)
                AtNextSnapshot([v1] { unlink(v1.c_str()); });
            else
                unlink(v1.c_str());
            RunArchiver(nameList, archive.memberCount, "D:\\", mode);
            Report("messages %s", listtest::messageLog.c_str());
        });
        ASSERT_EQ(result.how, HarnessResult::Returned) << AllText(result);
        EXPECT_EQ(ReadHostFile(c.Path("project-v2.zip")), v2) << k.tags;
        // Another file under the path: nothing runs, and what the path now
        // names is read.
        if (k.atPrompt) {
            EXPECT_TRUE(Has(result.snapshots.back().Dump(), "ZIP FILE CHANGED")) << AllText(result);
        } else {
            EXPECT_EQ(result.report, "messages ZIP FILE CHANGED;\n") << k.tags;
        }
        EXPECT_TRUE(Leftovers(c.path).empty());
    }
}

// A missing program: the interpreter's failure is on the screen, the run
// is reported as failed, and the archive and the sources are as they were.
TEST(RunArchiverFaults, MissingProgramChangesNothing) {
    struct Case {
        const char* present;    // the one archiver in the program folder
        char mode;
        const char* keys;
        const char* message;
    } cases[] = {
        {"pkunzip", kModeAdd, "N\r", "ERROR UPDATING ZIP!"},
        {"pkzip", kModeExtract, "YY\r", "ERROR EXTRACTING FILES!"},
    };
    for (const Case& k : cases) {
        TempDir c, d;
        c.Write("NEW.TXT", "new\n");
        MakeZip(c.Path("TEST.ZIP"), {{"A.TXT", "alpha"}, {"B.TXT", "beta"}});
        std::string before = ReadHostFile(c.Path("TEST.ZIP"));
        ProgramDir programs({k.present});
        HarnessSetup setup;
        setup.drives = {{'C', c.path}, {'D', d.path}};
        setup.programHostPath = programs.Program();
        setup.keys = Keys(k.keys);
        char mode = k.mode;
        HarnessResult result = RunHeadless(setup, [mode] {
            setenv("PATH", "/nonexistent", 1);
            UseZip("C:\\TEST.ZIP");
            if (mode == kModeAdd) {
                std::snprintf(nameList[0].data(), 13, "NEW.TXT");
                tagArray[0] = 1;
                RunArchiver(nameList, 1, "C:\\", mode);
            } else {
                TagMembers("11");
                RunArchiver(nameList, 2, "D:\\", mode);
            }
            Report("zip %s members %s", archive.zipPath, MemberNames().c_str());
        });
        ASSERT_EQ(result.how, HarnessResult::Returned) << AllText(result);
        EXPECT_EQ(result.report, "zip C:\\TEST.ZIP members A.TXT,B.TXT\n") << k.present;
        std::string last = result.snapshots.back().Dump();
        EXPECT_TRUE(Has(last, "Bad command or file name")) << last;
        EXPECT_TRUE(Has(last, k.message)) << last;
        EXPECT_EQ(ReadHostFile(c.Path("TEST.ZIP")), before) << k.present;
        EXPECT_EQ(ReadHostFile(c.Path("NEW.TXT")), "new\n");
        EXPECT_TRUE(Leftovers(c.path).empty());
    }
}

// Extract with delete after into a full disk: pkunzip fails, so neither
// the members nor the archive may go (erase accepted, or the second pass).
TEST(RunArchiverFaults, DeleteAfterExtractingIntoAFullDiskKeepsEveryMember) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs as a full disk needs root";
    for (const char* keys : {"YY\r", "YND\r"}) {
        TempDir c, d;
        SmallTmpfs disk(d.Path("FULL"), "size=200k");
        if (!disk.mounted) GTEST_SKIP() << disk.why;
        MakeZip(c.Path("TEST.ZIP"), {{"A.BIN", archiver_support::NoiseBytes(150000, 1)},
                                     {"B.BIN", archiver_support::NoiseBytes(150000, 2)}});
        std::string before = ReadHostFile(c.Path("TEST.ZIP"));
        HarnessSetup setup;
        setup.drives = {{'C', c.path}, {'D', d.path}};
        setup.keys = Keys(keys);
        HarnessResult result = RunHeadless(setup, [] {
            UseZip("C:\\TEST.ZIP");
            TagMembers("11");
            RunArchiver(nameList, 2, "D:\\FULL", kModeExtract);
            Report("zip %s members %s", archive.zipPath, MemberNames().c_str());
        });
        ASSERT_EQ(result.how, HarnessResult::Returned) << keys << AllText(result);
        EXPECT_EQ(result.report, "zip C:\\TEST.ZIP members A.BIN,B.BIN\n") << keys;
        EXPECT_TRUE(Has(result.snapshots.back().Dump(), "ERROR EXTRACTING FILES!")) << AllText(result);
        EXPECT_FALSE(Has(AllText(result), "Press <D>")) << keys;
        EXPECT_EQ(ReadHostFile(c.Path("TEST.ZIP")), before) << keys;
        EXPECT_TRUE(Leftovers(c.path).empty()) << keys;
        EXPECT_TRUE(Leftovers(disk.path).empty());
    }
}

// The cases that need a user who may not write somewhere: as root the
// child becomes user 65534 (the programs are copied where it can run
// them); as any other user the modes alone refuse the writes.
struct Unprivileged {
    TempDir c, d;
    ProgramDir programs;
    Unprivileged() {
        chmod(c.path.c_str(), 0777);
        chmod(d.path.c_str(), 0777);
    }
    HarnessResult Run(const std::string& keys, const std::function<void()>& body) {
        HarnessSetup setup;
        setup.drives = {{'C', c.path}, {'D', d.path}};
        setup.programHostPath = programs.Program();
        setup.keys = Keys(keys);
        return RunHeadless(setup, [body] {
            if (geteuid() == 0 && !BecomeNobody()) {
                Report("could not become user 65534");
                return;
            }
            listtest::WatchMessages();
            body();
        });
    }
};

// Extract with delete after into a folder that may not be written: the
// member tagged for deletion stays.
TEST(RunArchiverFaults, DeleteAfterExtractingIntoAReadOnlyFolderKeepsEveryMember) {
    Unprivileged run;
    MakeZip(run.c.Path("TEST.ZIP"), {{"A.TXT", "alpha"}, {"B.TXT", "beta"}});
    chmod(run.c.Path("TEST.ZIP").c_str(), 0666);
    std::string before = ReadHostFile(run.c.Path("TEST.ZIP"));
    run.d.MakeDir("OUT");
    chmod(run.d.Path("OUT").c_str(), 0555);
    HarnessResult result = run.Run("YD\r", [] {
        UseZip("C:\\TEST.ZIP");
        TagMembers("10");
        RunArchiver(nameList, 2, "D:\\OUT", kModeExtract);
        Report("members %s", MemberNames().c_str());
    });
    ASSERT_EQ(result.how, HarnessResult::Returned) << AllText(result);
    EXPECT_EQ(result.report, "members A.TXT,B.TXT\n");
    EXPECT_TRUE(Has(result.snapshots.back().Dump(), "ERROR EXTRACTING FILES!")) << AllText(result);
    EXPECT_EQ(ReadHostFile(run.c.Path("TEST.ZIP")), before);
    EXPECT_TRUE(Leftovers(run.c.path).empty());
}

// An archive the user may not write: erase refuses it, the shell says so,
// reads it again and keeps it in use.
TEST(RunArchiverFaults, EraseRefusedKeepsTheArchiveInUse) {
    Unprivileged run;
    MakeZip(run.c.Path("TEST.ZIP"), {{"A.TXT", "alpha"}, {"B.TXT", "beta"}});
    chmod(run.c.Path("TEST.ZIP").c_str(), 0444);
    HarnessResult result = run.Run("Y\r", [] {
        UseZip("C:\\TEST.ZIP");
        TagMembers("11");
        RunArchiver(nameList, 2, "", kModeDelete);
        Report("zip %s members %s", archive.zipPath, MemberNames().c_str());
    });
    ASSERT_EQ(result.how, HarnessResult::Returned) << AllText(result);
    EXPECT_EQ(result.report, "zip C:\\TEST.ZIP members A.TXT,B.TXT\n");
    std::string last = result.snapshots.back().Dump();
    EXPECT_TRUE(Has(last, "Access denied")) << last;
    EXPECT_TRUE(Has(last, "ERROR DELETING ZIP!")) << last;
    EXPECT_FALSE(Has(last, "Deleting C:")) << last;
    EXPECT_EQ(access(run.c.Path("TEST.ZIP").c_str(), F_OK), 0);
    EXPECT_TRUE(Leftovers(run.c.path).empty());
}

// A current folder the user may not write, and no folder of the user's own
// to take the list file instead: no list file, nothing runs.
TEST(RunArchiverFaults, ListFileThatCannotBeCreatedRunsNothing) {
    Unprivileged run;
    MakeZip(run.d.Path("TEST.ZIP"), {{"A.TXT", "alpha"}, {"B.TXT", "beta"}});
    chmod(run.d.Path("TEST.ZIP").c_str(), 0666);
    std::string before = ReadHostFile(run.d.Path("TEST.ZIP"));
    chmod(run.c.path.c_str(), 0555);
    HarnessResult result = run.Run("\r", [] {
        unsetenv("XDG_CACHE_HOME");
        unsetenv("HOME");
        UseZip("D:\\TEST.ZIP");
        TagMembers("10");
        RunArchiver(nameList, 2, "", kModeDelete);
        Report("members %s", MemberNames().c_str());
    });
    ASSERT_EQ(result.how, HarnessResult::Returned) << AllText(result);
    EXPECT_EQ(result.report, "members A.TXT,B.TXT\n");
    EXPECT_TRUE(Has(result.snapshots.back().Dump(), "ERROR CREATING LIST FILE!")) << AllText(result);
    EXPECT_EQ(ReadHostFile(run.d.Path("TEST.ZIP")), before);
}

// A member named like the list file, extracted into the current folder
// where the list file lies: the second pass must not delete what a changed
// list would name; every member stays.
TEST(RunArchiverFaults, MemberNamedLikeTheListFileDeletesNothing) {
    TempDir c;
    MakeZip(c.Path("TEST.ZIP"), {{"A.TXT", "alpha"}, {"TMP1.$$$", "A.TXT\r\nZ.TXT\r\n"}, {"Z.TXT", "zulu"}});
    std::string before = ReadHostFile(c.Path("TEST.ZIP"));
    HarnessSetup setup;
    setup.drives = {{'C', c.path}};
    setup.keys = Keys("YDd\r");
    HarnessResult result = RunHeadless(setup, [] {
        UseZip("C:\\TEST.ZIP");
        TagMembers("010");
        RunArchiver(nameList, 3, "C:\\", kModeExtract);
        Report("members %s", MemberNames().c_str());
    });
    ASSERT_EQ(result.how, HarnessResult::Returned) << AllText(result);
    EXPECT_EQ(result.report, "members A.TXT,TMP1.$$$,Z.TXT\n") << AllText(result);
    EXPECT_EQ(ReadHostFile(c.Path("TEST.ZIP")), before);
    EXPECT_TRUE(Leftovers(c.path).empty()) << AllText(result);
}


// The list file changed behind the shell's back while the "Press <D>"
// prompt waits (written over in place, or replaced by another file): the
// second pass deletes nothing, and a file that took the list file's place
// is not the shell's to remove.
void ChangeList(const std::string& list, bool replace) {
    // Moved aside, not unlinked: a file system that hands a freed inode
    // straight to the next new file (ext4 does) would give the new file the
    // old one's identity.
    if (replace) rename(list.c_str(), (list + ".OLD").c_str());
    FILE* out = std::fopen(list.c_str(), "wb");
    if (out != nullptr) {
        std::fputs("B.TXT\r\n", out);
        std::fclose(out);
    }
}

TEST(RunArchiverFaults, ListFileChangedBeforeTheSecondPassDeletesNothing) {
    for (bool replace : {false, true}) {
        TempDir c, d;
        MakeZip(c.Path("TEST.ZIP"), {{"A.TXT", "alpha"}, {"B.TXT", "beta"}});
        std::string before = ReadHostFile(c.Path("TEST.ZIP"));
        HarnessSetup setup;
        setup.drives = {{'C', c.path}, {'D', d.path}};
        setup.keys = {K(KeyChar('Y')), Snap(KeyChar('D')), Snap(kKeyEnter)};
        std::string list = c.Path("TMP1.$$$");
        HarnessResult result = RunHeadless(setup, [replace, list] {
            UseZip("C:\\TEST.ZIP");
            TagMembers("10");
            AtNextSnapshot([list, replace] { ChangeList(list, replace); });
            RunArchiver(nameList, 2, "D:\\", kModeExtract);
            Report("members %s", MemberNames().c_str());
        });
        ASSERT_EQ(result.how, HarnessResult::Returned) << replace << AllText(result);
        EXPECT_EQ(result.report, "members A.TXT,B.TXT\n") << replace;
        EXPECT_TRUE(Has(result.snapshots.back().Dump(), "LIST FILE CHANGED, NOTHING DELETED!")) << AllText(result);
        EXPECT_EQ(ReadHostFile(c.Path("TEST.ZIP")), before) << replace;
        EXPECT_EQ(ReadHostFile(d.Path("A.TXT")), "alpha") << replace;
        // Ours is removed; a file put in its place stays.
        EXPECT_EQ(access(list.c_str(), F_OK) == 0, replace) << replace;
    }
}

}  // namespace

// Add with move from a folder whose files may not be removed: pkzip adds
// them, cannot remove them and exits non-zero. The archive changed, but the
// run failed: "ERROR UPDATING ZIP!", and the table is read again.
TEST(RunArchiverFaults, MoveWhoseSourcesCannotBeRemovedIsAFailure) {
    Unprivileged run;
    MakeZip(run.c.Path("TEST.ZIP"), {{"A.TXT", "alpha"}});
    chmod(run.c.Path("TEST.ZIP").c_str(), 0666);
    run.c.Write("SRC/S1.TXT", "source one\n");
    chmod(run.c.Path("SRC").c_str(), 0555);
    HarnessResult result = run.Run("Y\r", [] {
        UseZip("C:\\TEST.ZIP");
        std::snprintf(nameList[0].data(), 13, "S1.TXT");
        tagArray[0] = 1;
        RunArchiver(nameList, 1, "C:\\SRC", kModeAdd);
        Report("members %s", MemberNames().c_str());
    });
    ASSERT_EQ(result.how, HarnessResult::Returned) << AllText(result);
    EXPECT_EQ(result.report, "members A.TXT,S1.TXT\n") << AllText(result);
    EXPECT_TRUE(Has(result.snapshots.back().Dump(), "ERROR UPDATING ZIP!")) << AllText(result);
    EXPECT_EQ(ReadHostFile(run.c.Path("SRC/S1.TXT")), "source one\n");
    EXPECT_TRUE(Leftovers(run.c.path).empty());
}

// A new ZIP whose name comes to stand for a FIFO or a device before the
// first Add: pkzip refuses it, and the shell neither opens it (a FIFO would
// block for good) nor takes it for the archive made.
TEST(RunArchiverFaults, NewZipThatIsNoRegularFileIsNotMade) {
    for (bool fifo : {true, false}) {
        TempDir c;
        c.Write("SRC/NEW.TXT", "new\n");
        std::string where = c.Path("NEW.ZIP");
        ASSERT_EQ(fifo ? mkfifo(where.c_str(), 0600) : symlink("/dev/zero", where.c_str()), 0);
        ProgramDir programs;
        HarnessSetup setup;
        setup.drives = {{'C', c.path}};
        setup.programHostPath = programs.Program();
        setup.keys = Keys("N\r");
        HarnessResult result = RunHeadless(setup, [] {
            alarm(10);   // a blocking open ends the child instead of the suite
            std::snprintf(archive.zipPath, sizeof archive.zipPath, "C:\\NEW.ZIP");
            std::snprintf(archive.zipName, sizeof archive.zipName, "NEW.ZIP");
            archive.newZip = 1;
            std::snprintf(nameList[0].data(), 13, "NEW.TXT");
            tagArray[0] = 1;
            RunArchiver(nameList, 1, "C:\\SRC", kModeAdd);
            Report("new %u members %d", archive.newZip, archive.memberCount);
        });
        ASSERT_EQ(result.how, HarnessResult::Returned) << fifo << AllText(result);
        EXPECT_EQ(result.report, "new 1 members 0\n") << fifo;
        EXPECT_TRUE(Has(result.snapshots.back().Dump(), "ERROR CREATING ZIP!")) << fifo << AllText(result);
        EXPECT_TRUE(Leftovers(c.path).empty());
    }
}

// A line appended to the list file while the "Press <D>" prompt waits: the
// file holds more than the shell wrote, so it is no longer the shell's list.
TEST(RunArchiverFaults, ListFileThatGrowsBeforeTheSecondPassDeletesNothing) {
    TempDir c, d;
    MakeZip(c.Path("TEST.ZIP"), {{"A.TXT", "alpha"}, {"B.TXT", "beta"}});
    std::string before = ReadHostFile(c.Path("TEST.ZIP"));
    HarnessSetup setup;
    setup.drives = {{'C', c.path}, {'D', d.path}};
    setup.keys = {K(KeyChar('Y')), Snap(KeyChar('D')), Snap(kKeyEnter)};
    std::string list = c.Path("TMP1.$$$");
    HarnessResult result = RunHeadless(setup, [list] {
        UseZip("C:\\TEST.ZIP");
        TagMembers("10");
        AtNextSnapshot([list] {
            FILE* out = std::fopen(list.c_str(), "ab");
            if (out != nullptr) {
                std::fputs("B.TXT\r\n", out);
                std::fclose(out);
            }
        });
        RunArchiver(nameList, 2, "D:\\", kModeExtract);
        Report("members %s", MemberNames().c_str());
    });
    ASSERT_EQ(result.how, HarnessResult::Returned) << AllText(result);
    EXPECT_EQ(result.report, "members A.TXT,B.TXT\n");
    EXPECT_TRUE(Has(result.snapshots.back().Dump(), "LIST FILE CHANGED, NOTHING DELETED!")) << AllText(result);
    EXPECT_EQ(ReadHostFile(c.Path("TEST.ZIP")), before);
    EXPECT_EQ(ReadHostFile(d.Path("A.TXT")), "alpha");
}

// An archiver that fails, or one that reports success but leaves a file
// of the wrong size: the failure is shown and no member is deleted. The
// program folder holds the real archivers with one of them replaced by a
// script.
TEST(RunArchiverFaults, FailedArchiverRunIsShownAndDeletesNothing) {
    struct Case {
        const char* name;
        const char* replaced;   // the archiver the script stands in for
        const char* script;     // its body after "#!/bin/sh"
        const char* keys;
        const char* message;
    } cases[] = {
        // Plain Extract: pkunzip fails.
        {"extract fails", "pkunzip", "exit 1\n", "N\r", "ERROR EXTRACTING FILES!"},
        // Extract with delete after: pkunzip says 0 but writes one byte a
        // member into D: (OUT stands for its host folder).
        {"short file", "pkunzip",
         "out=OUT; list=\"${3#@}\"\n"
         "while IFS= read -r line; do name=$(printf '%s' \"$line\" | tr -d '\\r'); "
         "printf x > \"$out/$name\"; done < \"$list\"\nexit 0\n",
         "Y\r", "ERROR EXTRACTING FILES!"},
        // Extract with delete after: the second pass's pkzip -d fails.
        {"second pass fails", "pkzip", "exit 1\n", "YD\r", "ERROR DELETING FROM ZIP!"},
    };
    for (const Case& k : cases) {
        TempDir c, d;
        MakeZip(c.Path("TEST.ZIP"), {{"A.TXT", "alpha"}, {"B.TXT", "beta"}});
        std::string before = ReadHostFile(c.Path("TEST.ZIP"));
        ProgramDir programs({std::string(k.replaced) == "pkzip" ? "pkunzip" : "pkzip"});
        std::string script = k.script;
        if (size_t at = script.find("OUT"); at != std::string::npos) script.replace(at, 3, "'" + d.path + "'");
        programs.dir.Write(k.replaced, "#!/bin/sh\n" + script);
        chmod(programs.dir.Path(k.replaced).c_str(), 0755);
        HarnessSetup setup;
        setup.drives = {{'C', c.path}, {'D', d.path}};
        setup.programHostPath = programs.Program();
        setup.keys = Keys(k.keys);
        HarnessResult result = RunHeadless(setup, [] {
            UseZip("C:\\TEST.ZIP");
            TagMembers("10");
            RunArchiver(nameList, 2, "D:\\", kModeExtract);
            Report("zip %s members %s", archive.zipPath, MemberNames().c_str());
        });
        ASSERT_EQ(result.how, HarnessResult::Returned) << k.name << AllText(result);
        EXPECT_EQ(result.report, "zip C:\\TEST.ZIP members A.TXT,B.TXT\n") << k.name;
        std::string last = result.snapshots.back().Dump();
        EXPECT_TRUE(Has(last, k.message)) << k.name << last;
        EXPECT_EQ(ReadHostFile(c.Path("TEST.ZIP")), before) << k.name;
        EXPECT_TRUE(Leftovers(c.path).empty()) << k.name;
        if (std::string(k.name) == "short file") {
            EXPECT_EQ(ReadHostFile(d.Path("A.TXT")), "x");
        }
    }
}

namespace {

// Erase of C:\LINK.ZIP, a link to the archive in the folder REAL of C:.
// `between` runs after the archive was read and before the erase.
struct LinkedZip {
    TempDir c;
    std::string target, link;
    LinkedZip() {
        c.MakeDir("REAL");
        target = c.Path("REAL/TEST.ZIP");
        link = c.Path("LINK.ZIP");
        MakeZip(target, {{"A.TXT", "alpha"}, {"B.TXT", "beta"}});
        EXPECT_EQ(symlink("REAL/TEST.ZIP", link.c_str()), 0);
    }
    HarnessResult Run(const std::function<void()>& between) {
        HarnessSetup setup;
        setup.drives = {{'C', c.path}};
        setup.keys = Keys("Y\r");
        return RunHeadless(setup, [between] {
            UseZip("C:\\LINK.ZIP");
            TagMembers("11");
            if (between) between();
            listtest::WatchMessages();
            RunArchiver(nameList, 2, "", kModeDelete);
            Report("MSG %s zip %s members %s", listtest::messageLog.c_str(), archive.zipPath, MemberNames().c_str());
        });
    }
};

}  // namespace

// Erase through a link: the archive the link leads to goes, then the link;
// neither a dangling link nor the archive under its other name stays.
TEST(RunArchiverFaults, EraseThroughALinkRemovesTheArchiveThenTheLink) {
    LinkedZip run;
    HarnessResult result = run.Run({});
    ASSERT_EQ(result.how, HarnessResult::Returned) << AllText(result);
    EXPECT_EQ(result.report, "MSG  zip  members -\n");
    EXPECT_TRUE(Has(AllText(result), "Deleting C:\\LINK.ZIP")) << AllText(result);
    struct stat st;
    EXPECT_NE(lstat(run.link.c_str(), &st), 0);
    EXPECT_NE(lstat(run.target.c_str(), &st), 0);
}

// The link made to lead to another archive after the read, or the archive
// in a folder that may not be written: nothing is removed, and the screen
// says why.
TEST(RunArchiverFaults, EraseThroughALinkRemovesNeitherWhenItCannotRemoveBoth) {
    struct Case {
        const char* label;
        const char* says;
    } cases[] = {
        {"link now leads elsewhere", "ZIP FILE CHANGED"},
        {"target folder read-only", "ERROR DELETING ZIP!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        LinkedZip run;
        std::string other = run.c.Path("OTHER.ZIP");
        MakeZip(other, {{"A.TXT", "alpha"}, {"B.TXT", "beta"}});
        std::string label = c.label;
        std::string link = run.link, folder = run.c.Path("REAL");
        chmod(run.c.path.c_str(), 0777);
        if (label != "link now leads elsewhere") {
            // The link's folder and the archive may be written, the
            // archive's folder not.
            chmod(run.target.c_str(), 0666);
            chmod(folder.c_str(), 0555);
        }
        HarnessResult result = run.Run([&] {
            if (label == "link now leads elsewhere") {
                unlink(link.c_str());
                (void)!symlink("OTHER.ZIP", link.c_str());
            } else if (geteuid() == 0) {
                BecomeNobody();
            }
        });
        chmod(folder.c_str(), 0755);
        ASSERT_EQ(result.how, HarnessResult::Returned) << AllText(result);
        EXPECT_TRUE(Has(result.report + AllText(result), c.says)) << result.report << AllText(result);
        EXPECT_FALSE(Has(AllText(result), "Deleting C:")) << AllText(result);
        struct stat st;
        EXPECT_EQ(lstat(run.link.c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));
        EXPECT_EQ(access(run.target.c_str(), F_OK), 0);
        EXPECT_EQ(access(other.c_str(), F_OK), 0);
    }
}
