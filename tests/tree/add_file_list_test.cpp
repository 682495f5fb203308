// AddFileList headless: the folder's files searched, capped and sorted, the
// "No files" wait, and an add through the built pkzip with the counts line
// after it.
#include "tree/add_file_list.h"
#include "tree/add_screen.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "archiver/archiver_screen_support.h"
#include "harness/harness.h"
#include "lists/list_support.h"
#include "lists/tag_list.h"
#include "platform/disk/critical.h"
#include "platform/term/keyboard.h"
#include "tools/archiver_support.h"

namespace {

using archtest::Leftovers;
using archtest::MemberNames;
using archtest::UseZip;

// No ordinary file to list (only sub-folders, or no such folder): "No files"
// at row 5, column 38, one key of any kind, and no list.
TEST(AddFileList, NoFilesWaitsForOneKey) {
    for (const char* pattern : {"C:\\ONLYDIRS\\*.*", "C:\\MISSING\\*.*"}) {
        TempDir c;
        c.MakeDir("ONLYDIRS/SUB1");
        c.MakeDir("ONLYDIRS/SUB2");
        HarnessSetup setup;
        setup.drives = {{'C', c.path}};
        setup.keys = {Snap(KeyChar('x'))};
        std::string p = pattern;
        HarnessResult result = RunHeadless(setup, [p] {
            AddFileList("C:\\ONLYDIRS\\", p.c_str());
            Report("returned");
        });
        ASSERT_EQ(result.how, HarnessResult::Returned) << pattern << result.screen.Dump();
        ASSERT_EQ(result.snapshots.size(), 1u);
        EXPECT_EQ(result.snapshots[0].Text(5, 38, 8), "No files") << pattern;
        EXPECT_EQ(result.snapshots[0].Row(25).find("F10-Add"), std::string::npos) << pattern;
    }
}

// More than 1000 files: the first 1000 the search returns (host byte order,
// where "Z.TXT" comes before "f0000.txt"), then sorted by their DOS names.
TEST(AddFileList, ListsTheFirstThousandSorted) {
    TempDir c;
    c.Write("DIR/Z.TXT", "z");
    for (int i = 0; i < 1000; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "DIR/f%04d.txt", i);
        c.Write(name, "");
    }
    HarnessSetup setup;
    setup.drives = {{'C', c.path}};
    setup.keys = {Snap(kKeyEsc)};
    HarnessResult result = RunHeadless(setup, [] {
        AddFileList("C:\\DIR\\", "C:\\DIR\\*.*");
        Report("%s %s %s", nameList[0].data(), nameList[998].data(), nameList[999].data());
    });
    ASSERT_EQ(result.how, HarnessResult::Returned) << result.screen.Dump();
    EXPECT_EQ(result.report, "F0000.TXT F0998.TXT Z.TXT\n");
    const ScreenShot& shot = result.snapshots[0];
    EXPECT_EQ(shot.Text(5, 38, 9), "F0000.TXT");
    EXPECT_EQ(shot.Text(6, 38, 9), "F0001.TXT");
    EXPECT_NE(shot.Row(25).find("F10-Add   ESC-Exit"), std::string::npos) << shot.Row(25);
}

// Tagging one file and F10 adds it with pkzip; the counts line then shows the
// new member count with zero counters.
TEST(AddFileList, CountsLineAfterAnAdd) {
    TempDir c;
    c.Write("DIR/A.TXT", "alpha\n");
    c.Write("DIR/B.TXT", "beta\n");
    auto run = archiver_support::RunTool(
        {archiver_support::Program("pkzip"), "-a", c.Path("TEST.ZIP"), c.Path("DIR/B.TXT")}, {});
    ASSERT_EQ(run.exitCode, 0) << run.out;
    HarnessSetup setup;
    setup.drives = {{'C', c.path}};
    setup.keys = {K(kKeyEnter), Snap(KeyF(10)), K(KeyChar('N')), K(kKeyEnter)};
    HarnessResult result = RunHeadless(setup, [] {
        UseZip("C:\\TEST.ZIP");
        AddFileList("C:\\DIR\\", "C:\\DIR\\*.*");
        Report("members %s", MemberNames().c_str());
    });
    ASSERT_EQ(result.how, HarnessResult::Returned) << result.screen.Dump();
    EXPECT_EQ(result.report, "members A.TXT,B.TXT\n");
    EXPECT_EQ(result.snapshots[0].Text(23, 4, 76),
              "ZIP:  TEST.ZIP          Current:  1        \x10 Add:  1        > Update:  0    ");
    EXPECT_EQ(result.screen.Text(23, 4, 76),
              "ZIP:  TEST.ZIP          Current:  2        \x10 Add:  0        > Update:  0    ");
    EXPECT_TRUE(Leftovers(c.path).empty());
}

// A member stored as file1.txt is the file FILE1.TXT of the folder: DOS
// names carry no letter case, so tagging it counts an update, not a new
// member (which would also count against the 500-member limit).
TEST(AddFileList, MemberInOtherLetterCaseCountsAsUpdate) {
    TempDir c;
    c.Write("DOCS/FILE1.TXT", "one\n");
    c.Write("DOCS/FILE2.TXT", "two\n");
    archiver_support::MakeArchive(c.Path("TEST.ZIP"), {{"file1.txt", "old one\n", ""}});
    HarnessSetup setup;
    setup.drives = {{'C', c.path}};
    setup.keys = {K(kKeyEnter), Snap(kKeyRight), K(kKeyEnter), Snap(kKeyEsc)};
    HarnessResult result = RunHeadless(setup, [] {
        UseZip("C:\\TEST.ZIP");
        AddFileList("C:\\DOCS\\", "C:\\DOCS\\*.*");
    });
    ASSERT_EQ(result.how, HarnessResult::Returned) << result.screen.Dump();
    ASSERT_EQ(result.snapshots.size(), 2u);
    EXPECT_EQ(result.snapshots[0].Text(23, 4, 76),
              "ZIP:  TEST.ZIP          Current:  1        \x10 Add:  0        > Update:  1    ");
    EXPECT_EQ(result.snapshots[1].Text(23, 4, 76),
              "ZIP:  TEST.ZIP          Current:  1        \x10 Add:  1        > Update:  1    ");
}

// A critical error while the folder is searched: Retry searches again and
// lists the files, Abort returns at once without "No files".
TEST(AddFileList, CriticalErrorRetriedOrAborted) {
    struct Case {
        char answer;
        const char* atList;     // row 5 from column 38 when the next key is read
    } cases[] = {{'R', "A.TXT   "}, {'A', ""}};
    for (const Case& k : cases) {
        TempDir c;
        c.Write("DIR/A.TXT", "alpha\n");
        HarnessSetup setup;
        setup.drives = {{'C', c.path}};
        setup.keys = {K(KeyChar(static_cast<uint8_t>(k.answer)))};
        if (k.answer == 'R') setup.keys.push_back(Snap(kKeyEsc));
        HarnessResult result = RunHeadless(setup, [] {
            InjectCriticalErrors(2, 1);
            AddFileList("C:\\DIR\\", "C:\\DIR\\*.*");
            Report("returned");
        });
        ASSERT_EQ(result.how, HarnessResult::Returned) << k.answer << result.screen.Dump();
        if (k.answer == 'R') {
            ASSERT_EQ(result.snapshots.size(), 1u);
            EXPECT_EQ(result.snapshots[0].Text(5, 38, 8), k.atList);
        }
        EXPECT_EQ(result.screen.Dump().find("No files"), std::string::npos) << k.answer;
    }
}

}  // namespace

// On the Add screen, C:\SRC's longname_b.txt is listed as LONGNA~1.TXT and
// tagged; another program then makes longname_a.txt, which sorts before it
// and so takes that alias. With delete-after the run would archive and
// remove the newcomer. Whenever the newcomer comes (after the listing,
// after the tag), nothing runs: "FILES CHANGED", and the folder is listed
// again, untagged, with both files. Without a newcomer the tagged file is
// moved in.
TEST(AddFileList, TaggedAliasTakenByANewcomerRunsNothing) {
    struct Case {
        const char* what;
        int newcomerAt;   // the key before which longname_a.txt is made: 0 Enter, 1 F10, -1 never
    } cases[] = {{"made before the tag", 0}, {"made before F10", 1}, {"no newcomer", -1}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        TempDir c;
        c.Write("SRC/longname_b.txt", "tagged\n");
        auto made = archiver_support::RunTool(
            {archiver_support::Program("pkzip"), "-a", c.Path("TEST.ZIP"), c.Path("SRC/longname_b.txt")}, {});
        ASSERT_EQ(made.exitCode, 0) << made.out;
        const std::string zipBefore = ReadHostFile(c.Path("TEST.ZIP"));
        archtest::ProgramDir programs;
        HarnessSetup setup;
        setup.drives = {{'C', c.path}};
        setup.programHostPath = programs.Program();
        // Down to SRC in the tree, Enter lists it; Enter tags, F10, Y.
        setup.keys = {K(kKeyDown), K(kKeyEnter), K(kKeyEnter), K(KeyF(10)), K(KeyChar('Y'))};
        if (k.newcomerAt >= 0) {
            setup.keys[static_cast<size_t>(k.newcomerAt + 2)].snapshot = true;
            // At the list read again: typed after the message, which drops
            // the keys typed before it.
            setup.keys.push_back(K(kKeyEsc, 600000, true));
        } else {
            setup.keys.push_back(K(kKeyEnter));    // after the run
        }
        setup.keys.push_back(K(kKeyEsc));          // leaves the screen
        const std::string newcomer = c.Path("SRC/longname_a.txt");
        HarnessResult result = RunHeadless(setup, [newcomer, &k] {
            listtest::WatchMessages();
            UseZip("C:\\TEST.ZIP");
            if (k.newcomerAt >= 0)
                AtNextSnapshot([newcomer] { archiver_support::WriteHost(newcomer, "newcomer\n"); });
            AddScreen();
            Report("messages %s", listtest::messageLog.c_str());
        });
        ASSERT_EQ(result.how, HarnessResult::Returned) << result.screen.Dump();
        if (k.newcomerAt < 0) {
            EXPECT_EQ(result.report, "messages \n");
            EXPECT_TRUE(archiver_support::Entries(c.Path("SRC")).empty());
            continue;
        }
        EXPECT_EQ(result.report, "messages FILES CHANGED;\n");
        EXPECT_EQ(archiver_support::Entries(c.Path("SRC")),
                  (std::set<std::string>{"longname_a.txt", "longname_b.txt"}));
        EXPECT_EQ(ReadHostFile(newcomer), "newcomer\n");
        EXPECT_EQ(ReadHostFile(c.Path("TEST.ZIP")), zipBefore);
        const ScreenShot& again = result.snapshots.back();
        EXPECT_EQ(again.Text(5, 37, 14), " LONGNA~1.TXT ") << again.Dump();
        EXPECT_EQ(again.Text(6, 37, 14), " LONGNA~2.TXT ") << again.Dump();
        EXPECT_EQ(again.Text(23, 4, 76),
                  "ZIP:  TEST.ZIP          Current:  1        \x10 Add:  0        > Update:  0    ");
        EXPECT_TRUE(Leftovers(c.path).empty());
    }
}
