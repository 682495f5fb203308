// The Delete screen headless, through the menu's DeleteCommand, on archives
// made and changed by the built pkzip.
#include "archiver/delete_screen.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "archiver/archiver_screen_support.h"
#include "harness/harness.h"
#include "lists/list_support.h"
#include "platform/term/keyboard.h"
#include "shell/commands.h"
#include "tools/archiver_support.h"

namespace {

using archtest::MemberNames;
using archtest::UseZip;

void MakeZip(const TempDir& c, const std::vector<std::string>& names) {
    TempDir source;
    std::vector<std::string> args = {archiver_support::Program("pkzip"), "-a", c.Path("TEST.ZIP")};
    for (const std::string& name : names) {
        source.Write(name, name);
        args.push_back(source.Path(name));
    }
    auto run = archiver_support::RunTool(args, {});
    ASSERT_EQ(run.exitCode, 0) << run.out;
}

HarnessResult RunDelete(const TempDir& c, const std::vector<ScriptKey>& keys, bool useZip = true) {
    HarnessSetup setup;
    setup.drives = {{'C', c.path}};
    setup.keys = keys;
    return RunHeadless(setup, [useZip] {
        listtest::WatchMessages();
        if (useZip) UseZip("C:\\TEST.ZIP");
        DeleteCommand();
        Report("zip %s members %s messages %s", archive.zipPath, MemberNames().c_str(),
               listtest::messageLog.c_str());
    });
}

// The screen, then a deletion of one member: the list comes back with the
// members left and zero counters; Esc ends the screen.
TEST(DeleteScreen, ListsWhatIsLeftAfterADeletionUntilEsc) {
    TempDir c;
    MakeZip(c, {"A.TXT", "B.TXT", "C.TXT"});
    HarnessResult result = RunDelete(c, {Snap(kKeyEnter), Snap(KeyF(10)), K(kKeyEnter), Snap(kKeyEsc)});
    ASSERT_EQ(result.how, HarnessResult::Returned) << result.screen.Dump();
    EXPECT_EQ(result.report, "zip C:\\TEST.ZIP members B.TXT,C.TXT messages \n");
    ASSERT_EQ(result.snapshots.size(), 3u);
    const ScreenShot& first = result.snapshots[0];
    EXPECT_EQ(first.Text(1, 29, 23), "D E L E T E   F I L E S");
    EXPECT_EQ(first.Text(2, 1, 2), "\xC9\xCD");
    EXPECT_EQ(first.Text(22, 1, 3), "\xC7\xC4\xC4");
    EXPECT_EQ(first.Char(22, 80), 0xB6);
    EXPECT_EQ(first.Text(25, 1, 80),
              "   F1-Help  ENTER-Select  F6-Mask  F8-Clear  F9-Toggle  F10-Delete  ESC-Exit    ");
    EXPECT_EQ(first.Attr(25, 1), 0x70);
    EXPECT_EQ(first.Text(3, 3, 13), " A.TXT       ");
    EXPECT_EQ(first.Text(23, 12, 59), "ZIP:  TEST.ZIP          Current:  3          Delete:  0    ");
    EXPECT_EQ(result.snapshots[1].Text(23, 12, 59),
              "ZIP:  TEST.ZIP          Current:  3          Delete:  1    ");
    const ScreenShot& after = result.snapshots[2];
    EXPECT_EQ(after.Text(3, 3, 13), " B.TXT       ");
    EXPECT_EQ(after.Text(4, 3, 13), " C.TXT       ");
    EXPECT_EQ(after.Text(5, 3, 13), std::string(13, ' '));
    EXPECT_EQ(after.Text(23, 12, 59), "ZIP:  TEST.ZIP          Current:  2          Delete:  0    ");
}

// Every member tagged and the erase accepted: the archive is gone, no ZIP
// is in use, and the screen ends without another list.
TEST(DeleteScreen, EraseEndsTheScreen) {
    TempDir c;
    MakeZip(c, {"A.TXT", "B.TXT"});
    HarnessResult result =
        RunDelete(c, {K(kKeyEnter), K(kKeyEnter), K(KeyF(10)), Snap(KeyChar('Y')), K(kKeyEnter)});
    ASSERT_EQ(result.how, HarnessResult::Returned) << result.screen.Dump();
    EXPECT_EQ(result.report, "zip  members - messages \n");
    EXPECT_NE(result.snapshots[0].Row(12).find("Erase ZIP? (Y/N)"), std::string::npos);
    EXPECT_NE(access(c.Path("TEST.ZIP").c_str(), F_OK), 0);
}

// Refusals: no ZIP in use, and a ZIP without members, draw nothing.
TEST(DeleteScreen, RefusesWithoutMembers) {
    TempDir c;
    HarnessResult none = RunDelete(c, {}, false);
    EXPECT_EQ(none.report, "zip  members - messages NO ZIP IN USE;\n");
    c.Write("TEST.ZIP", std::string("PK\x05\x06", 4) + std::string(18, '\0'));
    HarnessResult empty = RunDelete(c, {});
    EXPECT_EQ(empty.report, "zip C:\\TEST.ZIP members - messages ZIP FILE IS EMPTY;\n");
    EXPECT_EQ(empty.screen.Text(1, 29, 23).find("D E L E T E"), std::string::npos);
}

}  // namespace
