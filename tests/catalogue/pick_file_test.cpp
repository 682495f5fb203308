// The file picker over directory trees in temporary folders mapped as
// drives, run headless.
#include "catalogue/pick_file.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "harness/harness.h"
#include "platform/disk/drive_table.h"
#include "platform/disk/drives.h"
#include "platform/term/kit.h"
#include "screen/video.h"

namespace {

// The window of the Select ZIP picker: rows 8-18, columns 11-71.
constexpr int kTop = 8, kLeft = 11, kBottom = 18, kRight = 71;

// The texts shown in the list window, in screen order.
std::vector<std::string> ListTexts(const ScreenShot& s) {
    std::vector<std::string> texts;
    for (int row = kTop + 1; row < kBottom; ++row) {
        std::istringstream words(s.Text(row, kLeft + 1, kRight - kLeft - 1));
        for (std::string word; words >> word;) texts.push_back(word);
    }
    return texts;
}

// The text under the selection bar.
std::string BarText(const ScreenShot& s) {
    for (int row = kTop + 1; row < kBottom; ++row)
        for (int col = kLeft + 1; col < kRight; ++col)
            if (s.Attr(row, col) == 0x4F) {
                std::istringstream word(s.Text(row, col, kRight - col));
                std::string text;
                word >> text;
                return text;
            }
    return "";
}

// The title on the top border, without the frame.
std::string Title(const ScreenShot& s) {
    std::string row = s.Text(kTop, kLeft + 1, kRight - kLeft - 1);
    size_t first = row.find_first_not_of('\xC4');
    size_t last = row.find_last_not_of('\xC4');
    return first == std::string::npos ? "" : row.substr(first, last - first + 1);
}

using Texts = std::vector<std::string>;

// Runs PickFile on `fileSpec` with C: mapped to `c` (and D: to `d` when
// given), starting in `startDir` of C:; reports the path, pickError, and the
// drive and directories current afterwards.
HarnessResult RunPicker(const TempDir& c, const std::string& fileSpec, const std::vector<ScriptKey>& keys,
                        const std::string& startDir = "", const TempDir* d = nullptr, int right = kRight,
                        const char* dCurrent = nullptr) {
    HarnessSetup setup;
    setup.drives = {{'C', c.path}};
    if (d != nullptr) setup.drives.push_back({'D', d->path});
    setup.startDir = c.Path(startDir);
    setup.keys = keys;
    return RunHeadless(setup, [=] {
        if (dCurrent != nullptr) DosChDir(dCurrent);
        const char* path = PickFile(kTop, kLeft, kBottom, right, 0, 0x71, 0x71, 0x4F, 1, fileSpec.c_str(), nullptr);
        Report("%s %d", path != nullptr ? path : "(none)", pickError);
        char cDir[80] = {}, dDir[80] = {};
        DosGetCurDir(3, cDir);
        DosGetCurDir(4, dDir);
        Report("%c: C:\\%s D:\\%s", 'A' + DosGetDrive(), cDir, dDir);
    });
}

TEST(PickFile, FilesThenDirectoriesNoParentAtRoot) {
    TempDir c;
    c.Write("b.zip", "x");
    c.Write("a.zip", "x");
    c.Write("notes.txt", "x");
    c.MakeDir("sub");
    c.MakeDir("aaa");
    HarnessResult r = RunPicker(c, "C:\\*.ZIP", {Snap(kKeyEsc)});
    ASSERT_EQ(r.snapshots.size(), 1u) << r.stdErr << r.screen.Dump();
    EXPECT_EQ(ListTexts(r.snapshots[0]), (Texts{"A.ZIP", "B.ZIP", "AAA\\", "SUB\\"})) << r.snapshots[0].Dump();
    EXPECT_EQ(BarText(r.snapshots[0]), "A.ZIP");
    EXPECT_EQ(Title(r.snapshots[0]), "C:\\*.ZIP");
    EXPECT_EQ(r.report, "(none) 1\nC: C:\\ D:\\\n");
}

TEST(PickFile, SubDirectoryListsParentLast) {
    TempDir c;
    c.Write("work/x.zip", "x");
    c.MakeDir("work/inner");
    c.MakeDir("work/empty");
    HarnessResult r = RunPicker(c, "C:\\WORK\\*.ZIP", {Snap(kKeyEsc)});
    ASSERT_EQ(r.snapshots.size(), 1u) << r.stdErr;
    EXPECT_EQ(ListTexts(r.snapshots[0]), (Texts{"X.ZIP", "EMPTY\\", "INNER\\", "..\\"})) << r.snapshots[0].Dump();

    // No match and no sub-directory: the parent is still listed.
    r = RunPicker(c, "C:\\WORK\\EMPTY\\*.ZIP", {Snap(kKeyEsc)});
    ASSERT_EQ(r.snapshots.size(), 1u) << r.stdErr;
    EXPECT_EQ(ListTexts(r.snapshots[0]), (Texts{"..\\"})) << r.snapshots[0].Dump();
    EXPECT_EQ(r.report, "(none) 1\nC: C:\\ D:\\\n");
}

TEST(PickFile, NothingToListOnlyAtAnEmptyRoot) {
    TempDir c;
    c.Write("notes.txt", "x");
    HarnessResult r = RunPicker(c, "C:\\*.ZIP", {});
    ASSERT_EQ(r.how, HarnessResult::Returned) << r.stdErr << r.screen.Dump();
    EXPECT_EQ(r.report, "(none) 24\nC: C:\\ D:\\\n");

    c.MakeDir("sub");
    r = RunPicker(c, "C:\\*.ZIP", {Snap(kKeyEsc)});
    ASSERT_EQ(r.snapshots.size(), 1u) << r.stdErr;
    EXPECT_EQ(ListTexts(r.snapshots[0]), (Texts{"SUB\\"}));
}

TEST(PickFile, AtMostFiveHundredTexts) {
    TempDir c;
    c.Write("a.zip", "x");
    for (int i = 0; i <= 500; ++i) {
        char name[8];
        std::snprintf(name, sizeof name, "d%03d", i);
        c.MakeDir(name);
    }
    // The last text is the 500th directory found; entering it shows it in
    // the title.
    HarnessResult r = RunPicker(c, "C:\\*.ZIP", {Snap(kKeyEnd), Snap(kKeyEnter), Snap(kKeyEsc)});
    ASSERT_EQ(r.snapshots.size(), 3u) << r.stdErr;
    EXPECT_EQ(ListTexts(r.snapshots[0]).front(), "D000\\") << r.snapshots[0].Dump();
    EXPECT_EQ(BarText(r.snapshots[1]), "D499\\") << r.snapshots[1].Dump();
    EXPECT_EQ(Title(r.snapshots[2]), "C:\\D499\\*.ZIP");
}

TEST(PickFile, WalksUpAndDownWithTheTitle) {
    TempDir c;
    c.MakeDir("a/b");
    c.Write("a/sub/f.zip", "x");
    // In B only the parent; in A: B\, SUB\, ..\; in SUB: F.ZIP, ..\.
    HarnessResult r =
        RunPicker(c, "C:\\A\\B\\*.ZIP", {Snap(kKeyEnter), Snap(kKeyRight), K(kKeyEnter), Snap(kKeyEnter)}, "a");
    ASSERT_EQ(r.snapshots.size(), 3u) << r.stdErr << r.screen.Dump();
    EXPECT_EQ(Title(r.snapshots[0]), "C:\\A\\B\\*.ZIP");
    EXPECT_EQ(Title(r.snapshots[1]), "C:\\A\\*.ZIP");
    EXPECT_EQ(ListTexts(r.snapshots[1]), (Texts{"B\\", "SUB\\", "..\\"})) << r.snapshots[1].Dump();
    EXPECT_EQ(Title(r.snapshots[2]), "C:\\A\\SUB\\*.ZIP");
    EXPECT_EQ(ListTexts(r.snapshots[2]), (Texts{"F.ZIP", "..\\"}));
    // The title is centred on the top border.
    std::string top = r.snapshots[2].Text(kTop, kLeft + 1, kRight - kLeft - 1);
    EXPECT_EQ(top.find("C:\\A"), (59 - std::string("C:\\A\\SUB\\*.ZIP").size()) / 2) << top;
    EXPECT_EQ(r.report, "C:\\A\\SUB\\F.ZIP 0\nC: C:\\A D:\\\n");
}

TEST(PickFile, LeavesDriveAndDirectoriesAsFound) {
    TempDir c, d;
    c.MakeDir("home");
    d.Write("p/q/z.zip", "x");
    d.MakeDir("keep");
    // Started in C:\HOME; D: is at its root. The pick happens on D: two
    // levels down.
    HarnessResult r = RunPicker(c, "D:\\P\\*.ZIP", {K(kKeyEnter), K(kKeyEnter)}, "home", &d);
    EXPECT_EQ(r.report, "D:\\P\\Q\\Z.ZIP 0\nC: C:\\HOME D:\\\n") << r.screen.Dump();

    r = RunPicker(c, "D:\\P\\*.ZIP", {K(kKeyEsc)}, "home", &d);
    EXPECT_EQ(r.report, "(none) 1\nC: C:\\HOME D:\\\n");

    // D:'s own current directory comes back too.
    r = RunPicker(c, "D:\\P\\*.ZIP", {K(kKeyEnter), K(kKeyEnter)}, "home", &d, kRight, "D:\\KEEP");
    EXPECT_EQ(r.report, "D:\\P\\Q\\Z.ZIP 0\nC: C:\\HOME D:\\KEEP\n") << r.screen.Dump();

    // A directory that cannot be entered, on either drive.
    r = RunPicker(c, "D:\\NOPE\\*.ZIP", {}, "home", &d);
    EXPECT_EQ(r.report, "(none) 26\nC: C:\\HOME D:\\\n");
    r = RunPicker(c, "Q:\\*.ZIP", {}, "home", &d);
    EXPECT_EQ(r.report, "(none) 26\nC: C:\\HOME D:\\\n");
}

// Seven levels of eight-letter names make a 63-character "\\DIR\\SUB"; the
// system enters no more than 64, so X below it is not entered and the same
// directory is listed again.
TEST(PickFile, NoDeeperThanTheSystemCanEnter) {
    TempDir c;
    std::string host, dos = "C:";
    for (int level = 1; level <= 7; ++level) {
        host += "aaaaaaa" + std::to_string(level) + "/";
        dos += "\\AAAAAAA" + std::to_string(level);
    }
    c.MakeDir(host + "x");
    c.Write(host + "z.zip", "x");
    std::string sixth = dos.substr(0, dos.size() - 9);
    HarnessResult r = RunPicker(c, sixth + "\\*.ZIP", {K(kKeyEnter), K(kKeyRight), K(kKeyEnter), Snap(kKeyEnter)});
    ASSERT_EQ(r.snapshots.size(), 1u) << r.stdErr << r.screen.Dump();
    EXPECT_EQ(ListTexts(r.snapshots[0]), (Texts{"Z.ZIP", "X\\", "..\\"})) << r.snapshots[0].Dump();
    EXPECT_EQ(r.report, dos + "\\Z.ZIP 0\nC: C:\\ D:\\\n");
}

TEST(PickFile, RelativeSpecificationUsesTheCurrentDirectory) {
    TempDir c;
    c.Write("home/h.zip", "x");
    HarnessResult r = RunPicker(c, "*.ZIP", {K(kKeyEnter)}, "home");
    EXPECT_EQ(r.report, "C:\\HOME\\H.ZIP 0\nC: C:\\HOME D:\\\n");
}

// Without room for the list nothing is shown: pickError 2, and the drive
// and directories stay as they were.
TEST(PickFile, NoMemoryForTheList) {
    SKIP_WITHOUT_MEMORY_LIMITS();
    TempDir c, d;
    c.Write("home/a.zip", "x");
    HarnessSetup setup;
    setup.drives = {{'C', c.path}, {'D', d.path}};
    setup.startDir = c.Path("home");
    HarnessResult r = RunHeadless(setup, [] {
        FillRect(1, 1, 25, 80, '.', 0x07);
        UseUpMemory();
        const char* path = PickFile(kTop, kLeft, kBottom, kRight, 0, 0x71, 0x71, 0x4F, 1, "D:\\*.ZIP", nullptr);
        int error = pickError;
        // Looking at the drives and the report need memory again.
        rlimit limit{};
        getrlimit(RLIMIT_AS, &limit);
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_AS, &limit);
        int drive = DosGetDrive();
        char cDir[80] = {};
        DosGetCurDir(3, cDir);
        Report("%s %d %c: C:\\%s", path != nullptr ? path : "(none)", error, 'A' + drive, cDir);
    });
    ASSERT_EQ(r.how, HarnessResult::Returned) << r.stdErr << r.screen.Dump();
    EXPECT_EQ(r.report, "(none) 2 C: C:\\HOME\n");
    EXPECT_EQ(r.screen.Char(kTop, kLeft), '.') << "no window was opened\n" << r.screen.Dump();
}

TEST(PickFile, TooNarrowWindow) {
    TempDir c;
    c.Write("longname.zip", "x");
    HarnessResult r = RunPicker(c, "C:\\*.ZIP", {}, "", nullptr, kLeft + 8);
    ASSERT_EQ(r.how, HarnessResult::Returned) << r.stdErr;
    EXPECT_EQ(r.report, "(none) 8\nC: C:\\ D:\\\n");
}

}  // namespace

TEST(PickFile, ADirectoryWithADotInItsNameIsEnteredNotLeft) {
    // "X.D\" has a dot second, as "..\" has: only the parent's exact text
    // leads up.
    TempDir c;
    c.Write("work/x.d/in.zip", "x");
    HarnessResult r = RunPicker(c, "C:\\WORK\\*.ZIP", {Snap(kKeyEnter), Snap(kKeyEnter)});
    ASSERT_EQ(r.snapshots.size(), 2u) << r.stdErr << r.screen.Dump();
    EXPECT_EQ(ListTexts(r.snapshots[0]), (Texts{"X.D\\", "..\\"})) << r.snapshots[0].Dump();
    EXPECT_EQ(Title(r.snapshots[1]), "C:\\WORK\\X.D\\*.ZIP") << r.snapshots[1].Dump();
    EXPECT_EQ(ListTexts(r.snapshots[1]), (Texts{"IN.ZIP", "..\\"}));
    EXPECT_EQ(r.report, "C:\\WORK\\X.D\\IN.ZIP 0\nC: C:\\ D:\\\n");
}

TEST(PickFile, AnUnlistableFolderStillOffersItsParent) {
    // The folder has no read or search permission for the user the picker
    // runs as (nobody, when the tests run as root).
    TempDir c;
    c.MakeDir("work/locked");
    ASSERT_EQ(chmod(c.path.c_str(), 0755), 0);
    ASSERT_EQ(chmod(c.Path("work/locked").c_str(), 0), 0);
    HarnessSetup setup;
    setup.drives = {{'C', c.path}};
    setup.startDir = c.Path("work");
    setup.keys = {Snap(kKeyEnter), Snap(kKeyEnter), Snap(kKeyEsc)};
    HarnessResult r = RunHeadless(setup, [] {
        if (!DropPrivileges()) {
            Report("cannot drop privileges");
            return;
        }
        const char* path = PickFile(kTop, kLeft, kBottom, kRight, 0, 0x71, 0x71, 0x4F, 1, "C:\\WORK\\*.ZIP", nullptr);
        Report("%s %d", path != nullptr ? path : "(none)", pickError);
    });
    if (r.report == "cannot drop privileges\n") GTEST_SKIP() << "no user without read permission to run as";
    ASSERT_EQ(r.snapshots.size(), 3u) << r.stdErr << r.report << r.screen.Dump();
    EXPECT_EQ(ListTexts(r.snapshots[0]), (Texts{"LOCKED\\", "..\\"})) << r.snapshots[0].Dump();
    EXPECT_EQ(Title(r.snapshots[1]), "C:\\WORK\\LOCKED\\*.ZIP") << r.snapshots[1].Dump();
    EXPECT_EQ(ListTexts(r.snapshots[1]), (Texts{"..\\"})) << r.snapshots[1].Dump();
    // Enter on the parent: back where the walk started, not only Esc.
    EXPECT_EQ(Title(r.snapshots[2]), "C:\\WORK\\*.ZIP") << r.snapshots[2].Dump();
    EXPECT_EQ(r.report, "(none) 1\n");
}

TEST(PickFile, RefusesWhenTheStartingDirectoryCannotBeEnteredAgain) {
    // The current directory of C: vanishes; listing C:\OTHER would leave C:
    // in OTHER, so the picker refuses instead.
    TempDir c;
    c.Write("other/a.zip", "x");
    c.MakeDir("work");
    std::string work = c.Path("work");
    HarnessSetup setup;
    setup.drives = {{'C', c.path}};
    setup.startDir = work;
    setup.keys = {Snap(kKeyEsc)};
    HarnessResult r = RunHeadless(setup, [&] {
        rmdir(work.c_str());
        const char* path = PickFile(kTop, kLeft, kBottom, kRight, 0, 0x71, 0x71, 0x4F, 1, "C:\\OTHER\\*.ZIP", nullptr);
        Report("%s %d", path != nullptr ? path : "(none)", pickError);
    });
    EXPECT_TRUE(r.snapshots.empty()) << r.screen.Dump();
    EXPECT_EQ(r.report, "(none) 26\n");
}
