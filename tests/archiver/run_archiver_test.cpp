// RunArchiver with the built pkzip and pkunzip: the command lines and list
// files, the checks after each run, erasing, the waits, and the faults that
// must leave the archive as it was.
#include "archiver/run_archiver.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "archiver/archiver_screen_support.h"
#include "catalogue/archive.h"
#include "harness/harness.h"
#include "lists/list_support.h"
#include "platform/disk/dos_time.h"
#include "platform/term/headless.h"
#include "platform/term/kit.h"
#include "platform/term/keyboard.h"
#include "screen/video.h"
#include "tools/archiver_support.h"

namespace {

using archiver_support::Program;
using archiver_support::RunTool;
using archiver_support::SetMtime;
using archiver_support::ToolEnv;
using archtest::AllText;
using archtest::Has;
using archtest::Keys;
using archtest::Leftovers;
using archtest::MemberNames;
using archtest::ProgramDir;
using archtest::TagMembers;
using archtest::UseZip;

const time_t kWhen = LocalHostTime(2024, 5, 6, 7, 8, 10);

// An archive made by the built pkzip from files of these names and bytes,
// each last written at kWhen.
void MakeZip(const std::string& hostZip, const std::vector<std::pair<std::string, std::string>>& files) {
    TempDir source;
    std::vector<std::string> args = {Program("pkzip"), "-a", hostZip};
    for (const auto& [name, bytes] : files) {
        source.Write(name, bytes);
        SetMtime(source.Path(name), kWhen);
        args.push_back(source.Path(name));
    }
    auto run = RunTool(args, ToolEnv{});
    ASSERT_EQ(run.exitCode, 0) << run.out;
}

// Adding, with N (copy) from a folder and with Y (move) from a root given as
// a bare drive: the words pkzip gets, the full paths of the list file, the
// programs' own output, the archive read again, the screen put back.
TEST(RunArchiverAdd, CommandLineAndListFileOfEachAnswer) {
    struct Case {
        const char* key;
        const char* prefix;
        const char* file;
        const char* log;
        bool sourceKept;
    } cases[] = {
        {"N", "C:\\DOCS\\", "DOCS/A.TXT", "pkzip -a C:\\TEST.ZIP @TMP1.$$$\nC:\\DOCS\\A.TXT\r\n", true},
        {"Y", "C:", "A.TXT", "pkzip -m C:\\TEST.ZIP @TMP1.$$$\nC:\\A.TXT\r\n", false},
    };
    for (const Case& k : cases) {
        TempDir c;
        c.Write(k.file, "alpha\n");
        MakeZip(c.Path("TEST.ZIP"), {{"OLD.TXT", "old\n"}});
        ProgramDir programs({"pkzip"}, true);
        HarnessSetup setup;
        setup.drives = {{'C', c.path}};
        setup.programHostPath = programs.Program();
        setup.keys = Keys(std::string(k.key) + "\r");
        std::string prefix = k.prefix;
        HarnessResult result = RunHeadless(setup, [prefix] {
            UseZip("C:\\TEST.ZIP");
            PutText(1, 1, "BEFORE");
            std::snprintf(nameList[0].data(), 13, "A.TXT");
            tagArray[0] = 1;
            RunArchiver(nameList, 1, prefix.c_str(), kModeAdd);
            Report("members %s count %d", MemberNames().c_str(), archive.memberCount);
        });
        ASSERT_EQ(result.how, HarnessResult::Returned) << result.screen.Dump();
        EXPECT_EQ(programs.Log(), k.log);
        EXPECT_EQ(result.report, "members A.TXT,OLD.TXT count 2\n");
        ASSERT_EQ(result.snapshots.size(), 2u);
        EXPECT_TRUE(Has(result.snapshots[0].Row(12), "Delete files after being zipped? (Y/N)"));
        EXPECT_TRUE(Has(result.snapshots[1].Dump(), "Adding: A.TXT")) << result.snapshots[1].Dump();
        EXPECT_TRUE(Has(result.snapshots[1].Dump(), "Press <ENTER> to continue..."));
        EXPECT_EQ(result.screen.Text(1, 1, 6), "BEFORE");
        EXPECT_EQ(access(c.Path(k.file).c_str(), F_OK) == 0, k.sourceKept);
        EXPECT_TRUE(Leftovers(c.path).empty());
    }
}

// A new archive counts as made when its file exists; from then on the
// time stamp judges. A failed run reports and keeps newZip as it was.
TEST(RunArchiverAdd, NewArchiveJudgedByExistenceThenByStamp) {
    TempDir c;
    c.Write("A.TXT", "alpha\n");
    c.Write("B.TXT", "beta\n");
    HarnessSetup setup;
    setup.drives = {{'C', c.path}};
    setup.keys = Keys("N\rN\rN\rN\r");
    HarnessResult result = RunHeadless(setup, [] {
        std::snprintf(archive.zipPath, sizeof archive.zipPath, "C:\\NEW.ZIP");
        std::snprintf(archive.zipName, sizeof archive.zipName, "NEW.ZIP");
        archive.newZip = 1;
        for (const char* name : {"GONE.TXT", "A.TXT", "GONE.TXT", "B.TXT"}) {
            std::snprintf(nameList[0].data(), 13, "%s", name);
            tagArray[0] = 1;
            RunArchiver(nameList, 1, "C:\\", kModeAdd);
            Report("%s new %d members %s", name, archive.newZip, MemberNames().c_str());
        }
    });
    ASSERT_EQ(result.how, HarnessResult::Returned) << result.screen.Dump();
    EXPECT_EQ(result.report,
              "GONE.TXT new 1 members -\nA.TXT new 0 members A.TXT\n"
              "GONE.TXT new 0 members A.TXT\nB.TXT new 0 members A.TXT,B.TXT\n");
    ASSERT_EQ(result.snapshots.size(), 8u);
    EXPECT_TRUE(Has(result.snapshots[1].Dump(), "ERROR CREATING ZIP!"));
    EXPECT_TRUE(Has(result.snapshots[5].Dump(), "ERROR UPDATING ZIP!"));
    EXPECT_FALSE(Has(result.snapshots[7].Dump(), "ERROR"));
    EXPECT_TRUE(Leftovers(c.path).empty());
}

// Deleting: some tagged asks nothing; all tagged asks "Erase ZIP?", where N
// deletes every member and Y erases the file. Only Enter ends the wait.
TEST(RunArchiverDelete, SomeTaggedAllTaggedEraseAcceptedOrRefused) {
    struct Case {
        const char* tags;
        const char* keys;
        const char* log;
        const char* report;
        bool fileKept;
    } cases[] = {
        {"101", "x\x1b \r", "pkzip -d C:\\TEST.ZIP @TMP1.$$$\nA.TXT\r\nC.TXT\r\n", "zip C:\\TEST.ZIP members B.TXT left 0\n",
         true},
        {"111", "N\r", "pkzip -d C:\\TEST.ZIP @TMP1.$$$\nA.TXT\r\nB.TXT\r\nC.TXT\r\n", "zip C:\\TEST.ZIP members - left 0\n",
         true},
        {"111", "Yx\r", "", "zip  members - left 0\n", false},
    };
    for (const Case& k : cases) {
        TempDir c;
        MakeZip(c.Path("TEST.ZIP"), {{"A.TXT", "a\n"}, {"B.TXT", "b\n"}, {"C.TXT", "c\n"}});
        ProgramDir programs({"pkzip"}, true);
        HarnessSetup setup;
        setup.drives = {{'C', c.path}};
        setup.programHostPath = programs.Program();
        setup.keys = Keys(k.keys);
        std::string tags = k.tags;
        HarnessResult result = RunHeadless(setup, [tags] {
            UseZip("C:\\TEST.ZIP");
            TagMembers(tags);
            RunArchiver(nameList, archive.memberCount, "", kModeDelete);
            Report("zip %s members %s left %zu", archive.zipPath, MemberNames().c_str(), HeadlessKeysLeft());
        });
        ASSERT_EQ(result.how, HarnessResult::Returned) << k.keys << result.screen.Dump();
        EXPECT_EQ(programs.Log(), k.log) << k.keys;
        EXPECT_EQ(result.report, k.report) << k.keys;
        bool asked = Has(result.snapshots[0].Row(12), "Erase ZIP? (Y/N)");
        EXPECT_EQ(asked, std::string(k.tags) == "111") << k.keys;
        EXPECT_EQ(access(c.Path("TEST.ZIP").c_str(), F_OK) == 0, k.fileKept) << k.keys;
        if (!k.fileKept) {
            EXPECT_TRUE(Has(result.snapshots.back().Dump(), "Deleting C:\\TEST.ZIP"));
        }
        EXPECT_TRUE(Has(result.snapshots.back().Dump(), "Press <ENTER> to continue..."));
        EXPECT_TRUE(Leftovers(c.path).empty());
    }
}

// Extracting into a root and into a folder: the output folder is the last
// word, the files get the members' bytes and dates, the archive stays.
TEST(RunArchiverExtract, IntoRootAndFolderWithBytesAndDates) {
    struct Case {
        const char* outDir;
        const char* hostDir;
    } cases[] = {{"D:\\", ""}, {"D:\\OUT", "OUT"}};
    for (const Case& k : cases) {
        TempDir c, d;
        if (*k.hostDir) d.MakeDir(k.hostDir);
        MakeZip(c.Path("TEST.ZIP"), {{"A.TXT", "alpha\n"}, {"B.TXT", std::string(5000, 'b')}});
        std::string before = ReadHostFile(c.Path("TEST.ZIP"));
        ProgramDir programs({"pkunzip"}, true);
        HarnessSetup setup;
        setup.drives = {{'C', c.path}, {'D', d.path}};
        setup.programHostPath = programs.Program();
        setup.keys = Keys("N\r");
        std::string outDir = k.outDir;
        HarnessResult result = RunHeadless(setup, [outDir] {
            UseZip("C:\\TEST.ZIP");
            TagMembers("11");
            RunArchiver(nameList, 2, outDir.c_str(), kModeExtract);
            Report("members %s", MemberNames().c_str());
        });
        ASSERT_EQ(result.how, HarnessResult::Returned) << result.screen.Dump();
        EXPECT_EQ(programs.Log(), "pkunzip -o C:\\TEST.ZIP @TMP1.$$$ " + outDir + "\nA.TXT\r\nB.TXT\r\n");
        EXPECT_EQ(result.report, "members A.TXT,B.TXT\n");
        std::string out = *k.hostDir ? d.Path(k.hostDir) + "/" : d.path + "/";
        EXPECT_EQ(ReadHostFile(out + "A.TXT"), "alpha\n");
        EXPECT_EQ(ReadHostFile(out + "B.TXT"), std::string(5000, 'b'));
        EXPECT_EQ(archiver_support::StatOf(out + "A.TXT").st_mtime, kWhen);
        EXPECT_EQ(archiver_support::StatOf(out + "B.TXT").st_mtime, kWhen);
        EXPECT_EQ(ReadHostFile(c.Path("TEST.ZIP")), before);
        EXPECT_TRUE(Leftovers(c.path).empty());
        EXPECT_TRUE(Leftovers(d.path).empty());
    }
}

// Extracting with delete after: D deletes the extracted members, Esc at
// that prompt ends with the archive as it was (and no Enter wait); with
// every member tagged, erase Y removes the archive and N deletes them all.
TEST(RunArchiverExtract, DeleteAfterExtracting) {
    struct Case {
        const char* tags;
        const char* keys;
        const char* members;
        bool unchanged, fileKept;
    } cases[] = {
        {"10", "YD\r", "B.TXT", false, true},
        {"10", "Y\x1b", "A.TXT,B.TXT", true, true},
        {"11", "YY\r", "-", false, false},
        {"11", "YNd\r", "-", false, true},
    };
    for (const Case& k : cases) {
        TempDir c, d;
        MakeZip(c.Path("TEST.ZIP"), {{"A.TXT", "alpha\n"}, {"B.TXT", "beta\n"}});
        std::string before = ReadHostFile(c.Path("TEST.ZIP"));
        HarnessSetup setup;
        setup.drives = {{'C', c.path}, {'D', d.path}};
        setup.keys = Keys(k.keys);
        std::string tags = k.tags;
        HarnessResult result = RunHeadless(setup, [tags] {
            UseZip("C:\\TEST.ZIP");
            TagMembers(tags);
            RunArchiver(nameList, archive.memberCount, "D:\\", kModeExtract);
            Report("members %s", MemberNames().c_str());
        });
        ASSERT_EQ(result.how, HarnessResult::Returned) << k.keys << AllText(result);
        EXPECT_EQ(result.report, std::string("members ") + k.members + "\n") << k.keys;
        EXPECT_EQ(ReadHostFile(c.Path("TEST.ZIP")) == before, k.unchanged) << k.keys;
        EXPECT_EQ(access(c.Path("TEST.ZIP").c_str(), F_OK) == 0, k.fileKept) << k.keys;
        EXPECT_EQ(ReadHostFile(d.Path("A.TXT")), "alpha\n") << k.keys;
        if (std::string(k.keys) == "Y\x1b") {
            EXPECT_TRUE(Has(result.snapshots.back().Dump(), "Press <D> to delete or <ESC> to abort..."));
        }
        EXPECT_TRUE(Leftovers(c.path).empty());
    }
}

// What the recorder in place of the sync saw when it was called: the
// extracted file there, the archive still as it was read.
std::string archiveBeforeRun, archiveHostPath, outHostPath;
int syncAnswer = 0;
int RecordSync(int folderFd) {
    struct stat given {}, out {};
    bool inFolder = fstat(folderFd, &given) == 0 && stat(outHostPath.c_str(), &out) == 0 &&
                    given.st_dev == out.st_dev && given.st_ino == out.st_ino &&
                    ReadHostFile(outHostPath + "/A.TXT") == "alpha\n";
    bool archiveAsRead = access(archiveHostPath.c_str(), F_OK) == 0 && ReadHostFile(archiveHostPath) == archiveBeforeRun;
    Report("sync: file %s, archive %s", inFolder ? "there" : "missing", archiveAsRead ? "as read" : "changed");
    if (syncAnswer != 0) errno = EIO;
    return syncAnswer;
}

// Extracting with delete after: the extracted files' file system is synced
// after pkunzip and before the second pass deletes the members or the
// archive is erased; a sync that fails deletes nothing.
TEST(RunArchiverExtract, DeleteAfterSyncsTheFilesBeforeTheMembersGo) {
    struct Case {
        const char* tags;
        const char* keys;
        int answer;
        const char* members;
        bool kept;
    } cases[] = {
        {"10", "YD\r", 0, "B.TXT", true},
        {"11", "YY\r", 0, "-", false},
        {"10", "Y\r", -1, "A.TXT,B.TXT", true},
        {"11", "YY\r", -1, "A.TXT,B.TXT", true},
    };
    for (const Case& k : cases) {
        TempDir c, d;
        MakeZip(c.Path("TEST.ZIP"), {{"A.TXT", "alpha\n"}, {"B.TXT", "beta\n"}});
        archiveBeforeRun = ReadHostFile(c.Path("TEST.ZIP"));
        archiveHostPath = c.Path("TEST.ZIP");
        outHostPath = d.path;
        syncAnswer = k.answer;
        HarnessSetup setup;
        setup.drives = {{'C', c.path}, {'D', d.path}};
        setup.keys = Keys(k.keys);
        std::string tags = k.tags;
        HarnessResult result = RunHeadless(setup, [tags] {
            syncExtractedFiles = RecordSync;
            UseZip("C:\\TEST.ZIP");
            TagMembers(tags);
            RunArchiver(nameList, archive.memberCount, "D:\\", kModeExtract);
            Report("members %s", MemberNames().c_str());
        });
        std::string label = std::string(k.tags) + " " + k.keys + " " + std::to_string(k.answer);
        ASSERT_EQ(result.how, HarnessResult::Returned) << label << AllText(result);
        EXPECT_EQ(result.report, std::string("sync: file there, archive as read\nmembers ") + k.members + "\n") << label;
        EXPECT_EQ(access(c.Path("TEST.ZIP").c_str(), F_OK) == 0, k.kept) << label;
        EXPECT_EQ(Has(AllText(result), "ERROR EXTRACTING FILES!"), k.answer != 0) << label;
        if (k.answer != 0) {
            EXPECT_EQ(ReadHostFile(c.Path("TEST.ZIP")), archiveBeforeRun) << label;
        }
        EXPECT_EQ(ReadHostFile(d.Path("A.TXT")), "alpha\n") << label;
    }
}

// A folder entry (Info-ZIP's "docs/") has nothing to be written in a flat
// extraction: it counts as in place, and D deletes it with the files.
TEST(RunArchiverExtract, DeleteAfterExtractingCountsFolderEntriesInPlace) {
    TempDir c, d;
    c.Write("A.TXT", "alpha\n");
    c.Write("docs/readme.txt", "readme\n");
    ASSERT_EQ(RunTool({"zip", "-qr", "TEST.ZIP", "A.TXT", "docs"}, ToolEnv{"", c.path, "", false, ""}).exitCode, 0);
    HarnessSetup setup;
    setup.drives = {{'C', c.path}, {'D', d.path}};
    setup.keys = Keys("YD\r");
    HarnessResult result = RunHeadless(setup, [] {
        UseZip("C:\\TEST.ZIP");
        Report("before %s", MemberNames().c_str());
        TagMembers("110");
        RunArchiver(nameList, archive.memberCount, "D:\\", kModeExtract);
        Report("members %s", MemberNames().c_str());
    });
    ASSERT_EQ(result.how, HarnessResult::Returned) << AllText(result);
    EXPECT_EQ(result.report, "before A.TXT,DOCS~1,README~1.TXT\nmembers README~1.TXT\n") << AllText(result);
    EXPECT_FALSE(Has(AllText(result), "ERROR")) << AllText(result);
    EXPECT_EQ(ReadHostFile(d.Path("A.TXT")), "alpha\n");
}

// A stored name of up to 12 characters that is no 8.3 name is shown as it
// stands (`firstsecond`); pkunzip writes it under that host name, and the
// check before the members go finds it there, so D deletes it with the
// member shown by its alias.
TEST(RunArchiverExtract, DeleteAfterExtractingFindsNamesThatAreNoDosNames) {
    TempDir c, d;
    c.Write("firstsecond", "one\n");
    c.Write("firstsecondstored", "two\n");
    ASSERT_EQ(RunTool({"zip", "-q", "TEST.ZIP", "firstsecond", "firstsecondstored"}, ToolEnv{"", c.path, "", false, ""})
                  .exitCode,
              0);
    HarnessSetup setup;
    setup.drives = {{'C', c.path}, {'D', d.path}};
    setup.keys = Keys("YND\r");
    HarnessResult result = RunHeadless(setup, [] {
        UseZip("C:\\TEST.ZIP");
        Report("before %s", MemberNames().c_str());
        TagMembers("11");
        RunArchiver(nameList, archive.memberCount, "D:\\", kModeExtract);
        Report("members %d", archive.memberCount);
    });
    ASSERT_EQ(result.how, HarnessResult::Returned) << AllText(result);
    EXPECT_EQ(result.report, "before FIRSTS~1,firstsecond\nmembers 0\n") << AllText(result);
    EXPECT_FALSE(Has(AllText(result), "ERROR")) << AllText(result);
    EXPECT_EQ(ReadHostFile(d.Path("firstsecond")), "one\n");
    EXPECT_EQ(ReadHostFile(d.Path("FIRSTS~1")), "two\n");
}

// The help category in force at every key the run reads: each question,
// the D prompt, an error wait and the final wait have their own.
std::string categoriesSeen;
void (*harnessSnapshot)() = nullptr;
void RecordCategory() {
    categoriesSeen += std::to_string(KitHelpCategory()) + " ";
    harnessSnapshot();
}

TEST(RunArchiverHelp, CategoryOfEveryWait) {
    TempDir c, d;
    c.Write("NEW.TXT", "new\n");
    MakeZip(c.Path("TEST.ZIP"), {{"A.TXT", "a"}, {"B.TXT", "b"}, {"C.TXT", "c"}});
    HarnessSetup setup;
    setup.drives = {{'C', c.path}, {'D', d.path}};
    setup.keys = Keys("N\rN\rYD\rYN\x1bN\r");
    HarnessResult result = RunHeadless(setup, [] {
        harnessSnapshot = headlessSnapshotHook;
        headlessSnapshotHook = RecordCategory;
        UseZip("C:\\TEST.ZIP");
        for (const char* name : {"NEW.TXT", "GONE.TXT"}) {
            std::snprintf(nameList[0].data(), 13, "%s", name);
            tagArray[0] = 1;
            RunArchiver(nameList, 1, "C:\\", kModeAdd);
        }
        TagMembers("1000");
        RunArchiver(nameList, archive.memberCount, "D:\\", kModeExtract);
        TagMembers("111");
        RunArchiver(nameList, archive.memberCount, "D:\\", kModeExtract);
        TagMembers("111");
        RunArchiver(nameList, archive.memberCount, "", kModeDelete);
        Report("%s| %s", categoriesSeen.c_str(), MemberNames().c_str());
    });
    ASSERT_EQ(result.how, HarnessResult::Returned) << AllText(result);
    EXPECT_EQ(result.report, "2115 2125 2115 2120 3105 3115 2125 3105 3110 3115 3205 2125 | -\n");
}

// An end record that counts more members than the reading could list: the
// archive is not offered for erasing even with every listed member tagged,
// since the file would take the unlisted one with it.
TEST(RunArchiverDelete, NoEraseWhenTheEndRecordCountsMoreMembers) {
    TempDir c;
    MakeZip(c.Path("TEST.ZIP"), {{"A.TXT", "a\n"}, {"B.TXT", "b\n"}});
    std::string bytes = ReadHostFile(c.Path("TEST.ZIP"));
    size_t end = bytes.rfind(std::string("PK\x05\x06", 4));
    ASSERT_NE(end, std::string::npos);
    bytes[end + 8] = 3;     // entries on this disk
    bytes[end + 10] = 3;    // entries in all
    c.Write("TEST.ZIP", bytes);
    HarnessSetup setup;
    setup.drives = {{'C', c.path}};
    setup.keys = Keys("\r");
    HarnessResult result = RunHeadless(setup, [] {
        UseZip("C:\\TEST.ZIP");
        Report("listed %s", MemberNames().c_str());
        TagMembers("11");
        RunArchiver(nameList, archive.memberCount, "", kModeDelete);
    });
    ASSERT_EQ(result.how, HarnessResult::Returned) << AllText(result);
    EXPECT_EQ(result.report, "listed A.TXT,B.TXT\n");
    EXPECT_FALSE(Has(AllText(result), "Erase ZIP?"));
    EXPECT_EQ(access(c.Path("TEST.ZIP").c_str(), F_OK), 0);
}

}  // namespace
