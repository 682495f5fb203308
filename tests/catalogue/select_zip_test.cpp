// The Select ZIP command, run headless over temporary folders mapped as
// drives: the input box, the exact match, the create question, the picker,
// and the refusals with the text kept for the next try.
#include "catalogue/select_zip.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "catalogue/archive.h"
#include "catalogue/zip_fixture.h"
#include "harness/harness.h"
#include "lists/list_support.h"
#include "platform/disk/critical.h"
#include "platform/disk/drives.h"
#include "platform/term/kit.h"
#include "screen/critical_error.h"
#include "shell/startup.h"

namespace {

std::string OneMemberZip() {
    FixtureMember m;
    m.name = "A.TXT";
    m.data = "hello";
    return BuildZip({m});
}

struct Drives {
    TempDir c, d;
};

// Runs SelectZip with C: on `drives.c` (current directory C:\WORK) and D:
// on `drives.d` or on `dHost` when given; `before` runs first in the child.
// Reports the message boxes shown (one line, when any), then the ArchiveState
// fields and C:'s current directory.
HarnessResult RunSelect(Drives& drives, const std::vector<ScriptKey>& keys, const std::function<void()>& before = {},
                        const std::string& dHost = "", int videoMode = 3) {
    drives.c.MakeDir("work");
    HarnessSetup setup;
    setup.drives = {{'C', drives.c.path}, {'D', dHost.empty() ? drives.d.path : dHost}};
    setup.startDir = drives.c.Path("work");
    setup.keys = keys;
    setup.videoMode = videoMode;
    return RunHeadless(setup, [&] {
        listtest::WatchMessages();
        if (before) before();
        SelectZip();
        if (!listtest::messageLog.empty()) Report("MSG %s", listtest::messageLog.c_str());
        char cur[80] = {};
        DosGetCurDir(3, cur);
        Report("zip %s|%s|%d|%u|%llu|%u", archive.zipPath, archive.zipName, archive.memberCount, archive.newZip,
               static_cast<unsigned long long>(archive.totalSize), archive.zipCommentLength);
        Report("cur C:\\%s choice %d", cur, criticalErrorChoice);
    });
}

// The input field on row 5, columns 4-43.
std::string Field(const ScreenShot& s) {
    std::string text = s.Text(5, 4, 40);
    return text.substr(0, text.find_last_not_of(' ') + 1);
}

std::string PickerTitle(const ScreenShot& s) {
    std::string row = s.Text(8, 12, 59);
    size_t first = row.find_first_not_of('\xC4');
    return first == std::string::npos ? "" : row.substr(first, row.find_last_not_of('\xC4') - first + 1);
}

// Keys typed after a message box must arrive after it has cleared the
// keyboard buffer: one second into its two.
std::vector<ScriptKey> Later(std::vector<ScriptKey> keys) {
    for (ScriptKey& k : keys) k.atMs = 1000;
    return keys;
}

const ScriptKey kEnter = K(kKeyEnter);

TEST(SelectZip, InitialTextOpensPickerOnCurrentDirectory) {
    Drives drives;
    drives.c.Write("work/a.zip", OneMemberZip());
    HarnessResult r = RunSelect(drives, {Snap(kKeyEnter), Snap(kKeyEnter)});
    ASSERT_EQ(r.snapshots.size(), 2u) << r.stdErr << r.screen.Dump();
    const ScreenShot& box = r.snapshots[0];
    EXPECT_EQ(box.Text(4, 16, 16), " Enter ZIP name ") << box.Dump();
    EXPECT_EQ(box.Char(4, 2), 0xDA);
    EXPECT_EQ(box.Char(6, 45), 0xD9);
    EXPECT_EQ(box.Attr(4, 2), 0x70);
    EXPECT_EQ(box.Attr(5, 44), 0x70);
    EXPECT_EQ(box.Attr(4, 16), 0x70);
    EXPECT_EQ(Field(box), "*.ZIP");
    EXPECT_EQ(box.Attr(5, 4), 0x4F);
    const ScreenShot& picker = r.snapshots[1];
    EXPECT_EQ(PickerTitle(picker), "C:\\WORK\\*.ZIP") << picker.Dump();
    // The input box gave way to the background.
    EXPECT_EQ(picker.Char(5, 4), 0xB1);
    EXPECT_EQ(picker.Attr(5, 4), 0x09);
    EXPECT_EQ(r.report, "zip C:\\WORK\\A.ZIP|A.ZIP|1|0|5|0\ncur C:\\WORK choice 0\n");
}

TEST(SelectZip, DriveAloneOpensPickerOnItsCurrentDirectory) {
    Drives drives;
    HarnessResult r = RunSelect(drives, TypeKeys("c:\r") + std::vector{Snap(kKeyEsc)});
    ASSERT_EQ(r.snapshots.size(), 1u) << r.stdErr << r.screen.Dump();
    EXPECT_EQ(PickerTitle(r.snapshots[0]), "C:\\WORK\\*.ZIP") << r.snapshots[0].Dump();
    EXPECT_EQ(r.report, "zip ||0|0|0|0\ncur C:\\WORK choice 0\n");
}

TEST(SelectZip, NameWithoutExtensionSelectsExistingZip) {
    Drives drives;
    drives.c.Write("work/foo.zip", OneMemberZip());
    HarnessResult r = RunSelect(drives, TypeKeys("foo\r"), [] { archive.newZip = 1; });
    ASSERT_EQ(r.how, HarnessResult::Returned) << r.stdErr << r.screen.Dump();
    // An existing archive is never taken for a new one.
    EXPECT_EQ(r.report, "zip C:\\WORK\\FOO.ZIP|FOO.ZIP|1|0|5|0\ncur C:\\WORK choice 0\n");
}

TEST(SelectZip, RootPathNeedsNoDirectoryChange) {
    Drives drives;
    drives.c.Write("foo.zip", OneMemberZip());
    HarnessResult r = RunSelect(drives, TypeKeys("c:\\foo.zip\r"));
    EXPECT_EQ(r.report, "zip C:\\FOO.ZIP|FOO.ZIP|1|0|5|0\ncur C:\\WORK choice 0\n") << r.screen.Dump();
}

TEST(SelectZip, RelativeDirectoryBecomesCurrent) {
    Drives drives;
    drives.c.Write("work/sub/foo.zip", OneMemberZip());
    drives.c.Write("top.zip", OneMemberZip());
    HarnessResult r = RunSelect(drives, TypeKeys("sub\\foo\r"));
    EXPECT_EQ(r.report, "zip C:\\WORK\\SUB\\FOO.ZIP|FOO.ZIP|1|0|5|0\ncur C:\\WORK\\SUB choice 0\n");
    r = RunSelect(drives, TypeKeys("..\\top\r"));
    EXPECT_EQ(r.report, "zip C:\\TOP.ZIP|TOP.ZIP|1|0|5|0\ncur C:\\WORK choice 0\n");
}

TEST(SelectZip, NoMatchAsksToCreateAndNKeepsTheText) {
    Drives drives;
    HarnessResult r = RunSelect(drives, TypeKeys("foo\r") + std::vector{Snap(kKeyEsc), K(KeyChar('x')), K(KeyChar('n')),
                                                                        Snap(kKeyEsc)});
    ASSERT_EQ(r.snapshots.size(), 2u) << r.stdErr << r.screen.Dump();
    const ScreenShot& question = r.snapshots[0];
    EXPECT_EQ(question.Text(11, 30, 21), "Create New Zip? (Y/N)") << question.Dump();
    EXPECT_EQ(question.Attr(11, 30), 0x4F);
    EXPECT_EQ(question.Char(10, 28), 0xDA);
    EXPECT_FALSE(question.CursorVisible());
    const ScreenShot& again = r.snapshots[1];
    EXPECT_EQ(Field(again), "FOO") << again.Dump();
    EXPECT_EQ(again.Char(10, 28), 0xB1);
    EXPECT_EQ(again.Char(11, 40), 0xB1);
    EXPECT_EQ(r.report, "zip ||0|0|0|0\ncur C:\\WORK choice 0\n");
}

// Each step names its help topic: the input box, the create question and
// the picker.
TEST(SelectZip, HelpCategories) {
    Drives drives;
    HarnessResult r = RunSelect(drives, std::vector{K(kKeyF1)} + TypeKeys("new\r") + std::vector{K(kKeyF1), K(KeyChar('n'))} +
                                            TypeKeys("*\r") + std::vector{K(kKeyF1), K(kKeyEsc)},
                                [] { kitHelpRoutine = [](int category) { Report("help %d", category); }; });
    ASSERT_EQ(r.how, HarnessResult::Returned) << r.stdErr << r.screen.Dump();
    EXPECT_EQ(r.report, "help 1100\nhelp 1105\nhelp 1110\nzip ||0|0|0|0\ncur C:\\WORK choice 0\n");
}

// On a monochrome display the boxes give way to blanks in black on black.
TEST(SelectZip, MonochromeBackgroundRepaint) {
    Drives drives;
    HarnessResult r = RunSelect(drives, TypeKeys("new\r") + std::vector{K(KeyChar('n')), Snap(kKeyEsc)}, {}, "", 7);
    ASSERT_EQ(r.snapshots.size(), 1u) << r.stdErr << r.screen.Dump();
    EXPECT_EQ(r.snapshots[0].Char(11, 40), ' ');
    EXPECT_EQ(r.snapshots[0].Attr(11, 40), 0x00);
    r = RunSelect(drives, TypeKeys("*\r") + std::vector{Snap(kKeyEsc)}, {}, "", 7);
    ASSERT_EQ(r.snapshots.size(), 1u) << r.stdErr << r.screen.Dump();
    EXPECT_EQ(r.snapshots[0].Char(5, 4), ' ');
    EXPECT_EQ(r.snapshots[0].Attr(5, 4), 0x00);
}

TEST(SelectZip, YesMakesNewEmptyZipWithoutFile) {
    Drives drives;
    // Esc and other keys do not answer the question.
    HarnessResult r = RunSelect(
        drives, TypeKeys("new\r") + std::vector{K(kKeyEsc), K(KeyChar('q')), K(KeyChar('y'))}, [] {
            archive.memberCount = 7;
            archive.totalSize = 99;
            archive.zipCommentLength = 12;
        });
    ASSERT_EQ(r.how, HarnessResult::Returned) << r.stdErr << r.screen.Dump();
    EXPECT_EQ(r.report, "zip C:\\WORK\\NEW.ZIP|NEW.ZIP|0|1|0|0\ncur C:\\WORK choice 0\n");
    EXPECT_FALSE(std::filesystem::exists(drives.c.Path("work/NEW.ZIP")));
    EXPECT_FALSE(std::filesystem::exists(drives.c.Path("work/new.zip")));
}

// Chosen from the menu, the new ZIP shows in the status panel as soon as
// the command returns: its path and 0 files, while no file exists yet.
TEST(SelectZip, YesShowsTheNewZipInTheStatusPanel) {
    TempDir c;
    c.MakeDir("work");
    HarnessSetup setup;
    setup.drives = {{'C', c.path}};
    setup.startDir = c.Path("work");
    setup.keys = std::vector{kEnter} + TypeKeys("new\r") + std::vector{K(KeyChar('y'))};
    HarnessResult r = RunHeadless(setup, [] { MainLoopPass(); });
    ASSERT_EQ(r.how, HarnessResult::Returned) << r.stdErr << r.screen.Dump();
    const ScreenShot& s = r.screen;
    EXPECT_EQ(s.Text(19, 1, 12), "  ZIP IN USE") << s.Dump();
    EXPECT_EQ(s.Text(20, 1, 18), "  C:\\WORK\\NEW.ZIP ") << s.Dump();
    EXPECT_EQ(s.Text(23, 1, 4), "  0 ");
    EXPECT_EQ(s.Text(23, 23, 2), "0 ");
    EXPECT_EQ(s.Text(23, 43, 2), "0 ");
    EXPECT_EQ(s.Text(23, 63, 3), "0 %");
    EXPECT_FALSE(std::filesystem::exists(c.Path("work/NEW.ZIP")));
    EXPECT_FALSE(std::filesystem::exists(c.Path("work/new.zip")));
}

TEST(SelectZip, PatternNeverOffersToCreate) {
    Drives drives;
    HarnessResult r = RunSelect(drives, TypeKeys("no*.zip\r") + std::vector{Snap(kKeyEsc)});
    ASSERT_EQ(r.snapshots.size(), 1u) << r.stdErr << r.screen.Dump();
    EXPECT_EQ(PickerTitle(r.snapshots[0]), "C:\\WORK\\NO*.ZIP") << r.snapshots[0].Dump();
    EXPECT_EQ(r.snapshots[0].Text(9, 13, 3), "..\\");

    // At an empty root nothing can be listed: a message, and the box again.
    r = RunSelect(drives, TypeKeys("d:\\*.zip\r") + Later({Snap(kKeyEsc)}));
    ASSERT_EQ(r.snapshots.size(), 1u) << r.stdErr << r.screen.Dump();
    EXPECT_EQ(Field(r.snapshots[0]), "D:\\*.ZIP") << r.snapshots[0].Dump();
    EXPECT_EQ(r.report, "MSG NO MATCHING FILES;\nzip ||0|0|0|0\ncur C:\\WORK choice 0\n");
}

// Refusals: each shows its message and brings the box back with the text.
TEST(SelectZip, RefusedTextsComeBack) {
    struct {
        const char* typed;
        const char* message;
        const char* kept;
    } cases[] = {
        {"q:foo", "INVALID DRIVE", "Q:FOO"},
        {"nope\\foo", "INVALID DIRECTORY", "NOPE\\FOO"},
        {"c:\\work\\nope\\", "INVALID DIRECTORY", "C:\\WORK\\NOPE\\"},
        {"bad|dir\\foo.zip", "INVALID DIRECTORY", "BAD|DIR\\FOO.ZIP"},
        {"a.b.c\\foo.zip", "INVALID DIRECTORY", "A.B.C\\FOO.ZIP"},
        {"foo<.zip", "INVALID FILE NAME", "FOO<.ZIP"},
        {"a.b.zip", "INVALID FILE NAME", "A.B.ZIP"},
        {"fo+o", "INVALID FILE NAME", "FO+O"},
        {"1:foo", "INVALID DRIVE", "1:FOO"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        Drives drives;
        HarnessResult r = RunSelect(drives, TypeKeys(std::string(c.typed) + "\r") + Later({Snap(kKeyEsc)}));
        ASSERT_EQ(r.snapshots.size(), 1u) << r.stdErr << r.screen.Dump();
        EXPECT_EQ(Field(r.snapshots[0]), c.kept) << r.snapshots[0].Dump();
        EXPECT_EQ(r.snapshots[0].Text(4, 16, 16), " Enter ZIP name ");
        EXPECT_EQ(r.report, std::string("MSG ") + c.message + ";\nzip ||0|0|0|0\ncur C:\\WORK choice 0\n");
    }
}

// D: stands for a folder that is missing: every attempt meets a critical
// error. The first read of its directory raises the box once; the drive
// check then retries on R and gives up on A without a message.
TEST(SelectZip, NotReadyDriveRetryThenAbort) {
    Drives drives;
    HarnessResult r = RunSelect(drives,
                                TypeKeys("d:\r") + std::vector{Snap(KeyChar('r')), Snap(KeyChar('r')),
                                                               Snap(KeyChar('a')), Snap(kKeyEsc)},
                                {}, drives.d.Path("missing"));
    ASSERT_EQ(r.snapshots.size(), 4u) << r.stdErr << r.screen.Dump();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(r.snapshots[static_cast<size_t>(i)].Text(21, 26, 29), "     ERROR READING DRIVE     ");
    EXPECT_EQ(Field(r.snapshots[3]), "D:") << r.snapshots[3].Dump();
    EXPECT_NE(r.snapshots[3].Text(21, 26, 29), "     ERROR READING DRIVE     ");
    EXPECT_EQ(r.report, "zip ||0|0|0|0\ncur C:\\WORK choice 2\n");
}

TEST(SelectZip, CriticalErrorRetriedAway) {
    Drives drives;
    drives.c.Write("work/a.zip", OneMemberZip());
    HarnessResult r = RunSelect(drives, {kEnter, K(KeyChar('r')), K(KeyChar('R')), Snap(kKeyEsc)},
                                [] { InjectCriticalErrors(2, 2); });
    ASSERT_EQ(r.snapshots.size(), 1u) << r.stdErr << r.screen.Dump();
    EXPECT_EQ(PickerTitle(r.snapshots[0]), "C:\\WORK\\*.ZIP") << r.snapshots[0].Dump();
    EXPECT_EQ(r.report, "zip ||0|0|0|0\ncur C:\\WORK choice 0\n");
}

TEST(CompleteZipPath, DefaultsAndDirectoryChange) {
    struct {
        const char* path;
        char mode;
        const char* report;   // result, full path, name, C:'s current directory
    } cases[] = {
        {"   ", 's', "0 C:\\WORK\\*.ZIP *.ZIP WORK"},
        {"FOO", 'a', "0 C:\\WORK\\FOO.* FOO.* WORK"},
        {"C:\\VERYLONGNAME.ZIPPED  ", 's', "0 C:\\VERYLONG.ZIP VERYLONG.ZIP WORK"},
        {"C:\\WORK\\SUB\\X.ZIP", 'a', "0 C:\\WORK\\SUB\\X.ZIP X.ZIP WORK\\SUB"},
        {"C:.\\SUB\\..\\SUB\\", 's', "0 C:\\WORK\\SUB\\*.ZIP *.ZIP WORK\\SUB"},
        {"d:foo.", 's', "0 D:\\FOO.ZIP FOO.ZIP WORK"},
        {"C:\\..\\X", 's', "MSG INVALID DIRECTORY;\n1 WORK"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        TempDir cDrive, dDrive;
        cDrive.MakeDir("work/sub");
        HarnessSetup setup;
        setup.drives = {{'C', cDrive.path}, {'D', dDrive.path}};
        setup.startDir = cDrive.Path("work");
        HarnessResult r = RunHeadless(setup, [&] {
            listtest::WatchMessages();
            char path[81];
            char nameExt[13] = {};
            std::snprintf(path, sizeof path, "%s", c.path);
            int result = CompleteZipPath(path, nameExt, c.mode);
            if (!listtest::messageLog.empty()) Report("MSG %s", listtest::messageLog.c_str());
            char cur[80] = {};
            DosGetCurDir(3, cur);
            if (result == 0) Report("%d %s %s %s", result, path, nameExt, cur);
            else Report("%d %s", result, cur);
        });
        EXPECT_EQ(r.report, std::string(c.report) + "\n") << r.stdErr;
    }
}

}  // namespace

TEST(SelectZip, FailedSelectionKeepsTheZipInUseExactly) {
    // A.ZIP is in use (read, stamped, with a comment); choosing B.ZIP fails
    // at its first read, typed or picked. Path, name, table, totals and stamp
    // stay A's, as after Esc.
    struct Case {
        const char* label;
        std::vector<ScriptKey> keys;
    } cases[] = {
        {"typed", TypeKeys("c:\\b.zip\r")},
        {"picked", TypeKeys("c:\\*.zip\r") + std::vector{K(kKeyDown), kEnter}},
    };
    for (const Case& c : cases) {
        TempDir drive;
        FixtureMember one{"ONE.TXT", "one", "", "", 0, 0, 0}, two{"TWO.TXT", "two!", "", "", 0, 0, 0};
        drive.Write("a.zip", BuildZip({one, two}, "note"));
        drive.Write("b.zip", OneMemberZip());
        HarnessSetup setup;
        setup.drives = {{'C', drive.path}};
        setup.keys = c.keys;
        HarnessResult r = RunHeadless(setup, [] {
            auto state = [] {
                Report("%s|%s|%d|%llu|%llu|%u+%u|%04X%04X|%u|%s,%s", archive.zipPath, archive.zipName,
                       archive.memberCount, static_cast<unsigned long long>(archive.totalSize),
                       static_cast<unsigned long long>(archive.totalLength), archive.zipCommentOffset,
                       archive.zipCommentLength, archive.zipTimeStamp[0], archive.zipTimeStamp[1], archive.newZip,
                       memberTable[0].name, memberTable[1].name);
            };
            std::snprintf(archive.zipPath, sizeof archive.zipPath, "C:\\A.ZIP");
            std::snprintf(archive.zipName, sizeof archive.zipName, "A.ZIP");
            ReadZipDirectory();
            SaveZipTimeStamp();
            state();
            listtest::WatchMessages();
            zipReadFailingRead = 1;
            SelectZip();
            Report("MSG %s", listtest::messageLog.c_str());
            state();
        });
        size_t firstEnd = r.report.find('\n');
        ASSERT_NE(firstEnd, std::string::npos) << c.label << r.stdErr << r.screen.Dump();
        std::string before = r.report.substr(0, firstEnd + 1);
        EXPECT_EQ(before.rfind("C:\\A.ZIP|A.ZIP|2|7|7|", 0), 0u) << before;
        EXPECT_EQ(r.report, before + "MSG ERROR OPENING ZIP FILE;\n" + before) << c.label << r.screen.Dump();
    }
}

// A FIFO, a device behind a link or a folder under the typed name is no ZIP
// and no new ZIP either (the search lists none of them, so the create
// question would come): "NOT A ZIP FILE" by stat alone (a FIFO opened for
// reading would block for good), the input box again, and the ZIP in use
// stays as it was.
TEST(SelectZip, NoRegularFileIsRefusedWhereChosen) {
    struct Case {
        const char* label;
        const char* entry;    // made at C:\X.ZIP
        std::vector<ScriptKey> keys;
        bool named = false;   // named on the command line instead of typed
    } cases[] = {
        {"fifo", "fifo", TypeKeys("c:\\x.zip\r") + Later({K(kKeyEsc)})},
        {"device", "device", TypeKeys("c:\\x.zip\r") + Later({K(kKeyEsc)})},
        {"folder", "folder", TypeKeys("c:\\x.zip\r") + Later({K(kKeyEsc)})},
        {"fifo named", "fifo", {K(kKeyEsc)}, true},
        {"device named", "device", {K(kKeyEsc)}, true},
    };
    for (const Case& c : cases) {
        TempDir drive;
        drive.Write("a.zip", OneMemberZip());
        std::string entry = c.entry, where = drive.Path("X.ZIP");
        int made = 0;
        if (entry == "fifo") made = mkfifo(where.c_str(), 0600);
        if (entry == "device") made = symlink("/dev/zero", where.c_str());
        if (entry == "folder") drive.MakeDir("X.ZIP");
        ASSERT_EQ(made, 0) << c.label;
        HarnessSetup setup;
        setup.drives = {{'C', drive.path}};
        setup.keys = c.keys;
        HarnessResult r = RunHeadless(setup, [&] {
            alarm(10);   // a blocking open ends the child instead of the suite
            std::snprintf(archive.zipPath, sizeof archive.zipPath, "C:\\A.ZIP");
            std::snprintf(archive.zipName, sizeof archive.zipName, "A.ZIP");
            ReadZipDirectory();
            listtest::WatchMessages();
            if (c.named) SelectZipNamed("C:\\X.ZIP");
            else SelectZip();
            Report("MSG %s zip %s members %d new %u", listtest::messageLog.c_str(), archive.zipPath,
                   archive.memberCount, archive.newZip);
        });
        ASSERT_EQ(r.how, HarnessResult::Returned) << c.label << r.stdErr;
        EXPECT_EQ(r.report, "MSG NOT A ZIP FILE; zip C:\\A.ZIP members 1 new 0\n") << c.label;
    }
}

// A name the completed 8.3 name does not find is looked for as the user
// gave it: a DOS name without an extension, or a host name without regard
// to case (a long name chosen through its alias). The 8.3 completion
// comes first, links that cannot be followed are refused, and only what
// truly is not there is offered as new. Typed in the box and named on the
// command line alike.
TEST(SelectZip, TypedNameFindsTheHostFileItStandsFor) {
    struct Case {
        const char* label;
        std::vector<std::string> zips;                               // archives made in C:\WORK
        std::vector<std::pair<std::string, std::string>> links;      // link -> target, in C:\WORK
        const char* text;                                            // typed, or named with `named`
        const char* report;                                          // messages, then the ZIP in use
        bool named = false;
    } cases[] = {
        {"long name", {"guide.epub"}, {}, "guide.epub", "zip C:\\WORK\\GUIDE~1.EPU|GUIDE~1.EPU|1|0"},
        {"other case", {"Guide.Epub"}, {}, "GUIDE.EPUB", "zip C:\\WORK\\GUIDE~1.EPU|GUIDE~1.EPU|1|0"},
        {"code page 437 typed", {"caf\u00e9.epub"}, {}, "caf\x82.epub", "zip C:\\WORK\\CAF~1.EPU|CAF~1.EPU|1|0"},
        {"no extension", {"noext"}, {}, "noext", "zip C:\\WORK\\NOEXT|NOEXT|1|0"},
        {"no extension named", {"noext"}, {}, "C:\\WORK\\NOEXT", "zip C:\\WORK\\NOEXT|NOEXT|1|0", true},
        {"completion first", {"foo", "foo.zip"}, {}, "foo", "zip C:\\WORK\\FOO.ZIP|FOO.ZIP|1|0"},
        {"in a folder", {"sub/Long Name.jar"}, {}, "sub\\long name.jar",
         "zip C:\\WORK\\SUB\\LONGNA~1.JAR|LONGNA~1.JAR|1|0"},
        {"dangling link", {}, {{"new.zip", "missing.zip"}}, "new", "MSG LINK TARGET NOT FOUND; zip ||0|0"},
        {"dangling named", {}, {{"new.zip", "missing.zip"}}, "NEW.ZIP", "MSG LINK TARGET NOT FOUND; zip ||0|0", true},
        {"dangling long", {}, {{"guide.epub", "gone"}}, "guide.epub", "MSG LINK TARGET NOT FOUND; zip ||0|0"},
        {"link loop", {}, {{"loop.zip", "loop.zip"}}, "loop", "MSG LINK LOOP; zip ||0|0"},
        {"link to a zip", {"real.bin"}, {{"guide.epub", "real.bin"}}, "guide.epub",
         "zip C:\\WORK\\GUIDE~1.EPU|GUIDE~1.EPU|1|0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Drives drives;
        drives.c.MakeDir("work");
        drives.c.MakeDir("work/sub");
        for (const std::string& zip : c.zips) drives.c.Write("work/" + zip, OneMemberZip());
        for (const auto& [link, target] : c.links)
            ASSERT_EQ(symlink(target.c_str(), drives.c.Path("work/" + link).c_str()), 0);
        std::vector<ScriptKey> keys = c.named ? std::vector<ScriptKey>{} : TypeKeys(std::string(c.text) + "\r");
        // A refusal shows the box again: Esc leaves it. A create question
        // would wait for Y or N, so N ends the run there too.
        keys = keys + Later({K(KeyChar('n')), K(kKeyEsc)});
        HarnessSetup setup;
        setup.drives = {{'C', drives.c.path}};
        setup.startDir = drives.c.Path("work");
        setup.keys = keys;
        HarnessResult r = RunHeadless(setup, [&] {
            listtest::WatchMessages();
            if (c.named) SelectZipNamed(c.text);
            else SelectZip();
            if (!listtest::messageLog.empty()) Report("MSG %s", listtest::messageLog.c_str());
            Report("zip %s|%s|%d|%u", archive.zipPath, archive.zipName, archive.memberCount, archive.newZip);
        });
        ASSERT_EQ(r.how, HarnessResult::Returned) << r.stdErr << r.screen.Dump();
        std::string report = r.report;
        std::replace(report.begin(), report.end(), '\n', ' ');
        EXPECT_EQ(report, std::string(c.report) + " ") << r.screen.Dump();
        // Nothing was offered as new beside what is there.
        EXPECT_EQ(r.screen.Text(11, 30, 21).find("Create"), std::string::npos);
    }
}

// Case twins leave the typed name without one file to stand for: it is
// offered as new, as before.
TEST(SelectZip, TypedNameOfCaseTwinsIsOfferedAsNew) {
    Drives drives;
    drives.c.MakeDir("work");
    drives.c.Write("work/guide.epub", OneMemberZip());
    drives.c.Write("work/GUIDE.epub", OneMemberZip());
    HarnessResult r = RunSelect(drives, TypeKeys("guide.epub\r") + std::vector{Snap(KeyChar('n')), K(kKeyEsc)});
    ASSERT_EQ(r.snapshots.size(), 1u) << r.stdErr << r.screen.Dump();
    EXPECT_EQ(r.snapshots[0].Text(11, 30, 21), "Create New Zip? (Y/N)") << r.snapshots[0].Dump();
    EXPECT_EQ(r.report, "zip ||0|0|0|0\ncur C:\\WORK choice 0\n");
}

// A file without an extension picked in the picker is read under its own
// name: completing the picked path must not give it the pattern ".*".
TEST(SelectZip, PickedFileWithoutExtensionIsRead) {
    TempDir c;
    c.Write("noext", OneMemberZip());
    HarnessSetup setup;
    setup.drives = {{'C', c.path}};
    setup.keys = TypeKeys("c:\\*.*\r") + std::vector{K(kKeyEnter)};
    HarnessResult r = RunHeadless(setup, [] {
        listtest::WatchMessages();
        SelectZip();
        Report("MSG %s zip %s|%s|%d", listtest::messageLog.c_str(), archive.zipPath, archive.zipName,
               archive.memberCount);
    });
    ASSERT_EQ(r.how, HarnessResult::Returned) << r.stdErr << r.screen.Dump();
    EXPECT_EQ(r.report, "MSG  zip C:\\NOEXT|NOEXT|1\n") << r.screen.Dump();
}
