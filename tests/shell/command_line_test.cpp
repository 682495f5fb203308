// The command line: the options, the built program answering them without a
// terminal, and the start with an archive named on it (the folder entered,
// given a drive when none holds it, the name taken as Select ZIP takes it).
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "catalogue/archive.h"
#include "catalogue/zip_fixture.h"
#include "harness/harness.h"
#include "lists/list_support.h"
#include "platform/disk/drive_table.h"
#include "platform/disk/drives.h"
#include "platform/term/keyboard.h"
#include "shell/startup.h"

extern char** environ;

namespace {

TEST(CommandLine, OptionsAndTheArchiveArgument) {
    struct Case {
        std::vector<const char*> args;
        StartAction action;
        const char* archive;
    };
    const Case cases[] = {
        {{}, StartAction::Run, nullptr},
        {{"work.zip"}, StartAction::Run, "work.zip"},
        {{"my folder/Old Archive.zip"}, StartAction::Run, "my folder/Old Archive.zip"},
        {{"--version"}, StartAction::Version, nullptr},
        {{"--help"}, StartAction::Help, nullptr},
        {{"-h", "--version"}, StartAction::Help, nullptr},
        {{"--", "--help"}, StartAction::Run, "--help"},
        {{"-", }, StartAction::Run, "-"},
        {{"--", "-x.zip"}, StartAction::Run, "-x.zip"},
        {{"--bogus"}, StartAction::Wrong, nullptr},
        {{"-v"}, StartAction::Wrong, nullptr},
        {{"a.zip", "b.zip"}, StartAction::Wrong, nullptr},
        {{""}, StartAction::Wrong, nullptr},
        {{"a.zip", "--help"}, StartAction::Help, "a.zip"},
    };
    for (const Case& c : cases) {
        std::vector<const char*> argv{"tulvex"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        std::string shown;
        for (const char* a : c.args) shown += std::string("[") + a + "]";
        CommandLine line = ParseCommandLine(static_cast<int>(argv.size()), argv.data());
        EXPECT_EQ(line.action, c.action) << shown;
        if (c.action == StartAction::Wrong) {
            EXPECT_FALSE(line.wrong.empty()) << shown;
        } else {
            EXPECT_STREQ(line.archive, c.archive) << shown;
        }
    }
}

struct Ran {
    int status = -1;
    std::string out, err;
};

// The built shell run with `args`, standard input from /dev/null and no
// TERM: there is no terminal to be had.
Ran RunShell(const std::vector<std::string>& args) {
    TempDir dir;
    std::string out = dir.Path("out"), err = dir.Path("err");
    std::string program = std::string(TULVEX_BIN_DIR) + "/tulvex";
    std::vector<char*> argv{program.data()};
    std::vector<std::string> copies = args;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    // A home and a cache of its own: nothing of the developer's is read.
    dir.MakeDir("home");
    dir.MakeDir("cache");
    std::string home = "HOME=" + dir.Path("home"), cache = "XDG_CACHE_HOME=" + dir.Path("cache");
    std::vector<char*> env{home.data(), cache.data()};
    for (char** e = environ; *e != nullptr; ++e) {
        std::string_view var(*e);
        if (var.substr(0, 5) != "TERM=" && var.substr(0, 5) != "HOME=" && var.substr(0, 15) != "XDG_CACHE_HOME=")
            env.push_back(*e);
    }
    env.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&files, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    Ran ran;
    pid_t pid;
    if (posix_spawn(&pid, program.c_str(), &files, nullptr, argv.data(), env.data()) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&files);
    ran.out = ReadHostFile(out);
    ran.err = ReadHostFile(err);
    return ran;
}

TEST(CommandLine, TheProgramAnswersWithoutATerminal) {
    Ran version = RunShell({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string("tulvex ") + ProgramVersion() + "\n");
    EXPECT_TRUE(std::regex_match(version.out, std::regex("tulvex [0-9]+\\.[0-9]+\\.[0-9]+\n"))) << version.out;
    EXPECT_EQ(version.err, "");

    Ran help = RunShell({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    char real[PATH_MAX];
    ASSERT_NE(realpath(TULVEX_BIN_DIR, real), nullptr);
    EXPECT_EQ(help.out, UsageText(real));
    for (const char* word : {"ARCHIVE", "--version", "TULVEX_DRIVES", "NO_COLOR", "TULVEX.HLP", ".cache/tulvex"})
        EXPECT_NE(help.out.find(word), std::string::npos) << word;
    EXPECT_NE(help.out.find(std::string(real) + "/TULVEX.HLP"), std::string::npos) << help.out;

    // Refusals: the usage on standard error, nothing on standard output.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--bogus"}, {"a.zip", "b.zip"}, {"-x.zip"}}) {
        Ran wrong = RunShell(args);
        EXPECT_EQ(wrong.status, 2) << args[0];
        EXPECT_EQ(wrong.out, "") << args[0];
        EXPECT_EQ(wrong.err.rfind("tulvex: ", 0), 0u) << wrong.err;
        EXPECT_NE(wrong.err.find(help.out), std::string::npos) << wrong.err;
    }

    // An archive whose folder cannot be entered, or a folder in its place:
    // a message before any terminal is needed.
    TempDir dir;
    for (const std::string& path : {dir.Path("nowhere/a.zip"), dir.path, dir.path + "/"}) {
        Ran bad = RunShell({path});
        EXPECT_EQ(bad.status, 1) << path;
        EXPECT_EQ(bad.out, "") << path;
        EXPECT_NE(bad.err.find("tulvex: "), std::string::npos) << path << ": " << bad.err;
        EXPECT_EQ(bad.err.find("Usage"), std::string::npos) << bad.err;
    }

    // What can be neither read nor made: refused with the reason, and no
    // new archive offered.
    ASSERT_EQ(symlink("missing.zip", dir.Path("dangling.zip").c_str()), 0);
    ASSERT_EQ(symlink("loop.zip", dir.Path("loop.zip").c_str()), 0);
    const std::pair<std::string, std::string> refused[] = {
        {dir.Path("dangling.zip"), "a link whose target is missing, not a ZIP archive"},
        {dir.Path("loop.zip"), "a loop of links, not a ZIP archive"},
        {"/dev/stdin", "under /dev, which holds no archives"},
        {"/proc/self/exe", "under /proc, which holds no archives"},
    };
    for (const auto& [path, reason] : refused) {
        Ran bad = RunShell({path});
        EXPECT_EQ(bad.status, 1) << path;
        EXPECT_EQ(bad.out, "") << path;
        EXPECT_EQ(bad.err, "tulvex: " + path + ": " + reason + "\n");
    }
}

std::string OneMemberZip() {
    FixtureMember m;
    m.name = "A.TXT";
    m.data = "hello";
    return BuildZip({m});
}

// Where the archive lies and what the user does at the question.
struct StartCase {
    const char* label;
    bool onDriveC;          // the folder is C:\WORK, else a folder on no drive
    const char* file;       // host file written there ("" for none)
    const char* argument;   // the name on the command line
    const char* answer;     // keys after the title screen
    const char* expected;   // report
};

// ProgramMain started as main starts it for `tulvex ARCHIVE`: the process in
// the archive's folder, the name made into Select ZIP's text. Reports the
// messages shown, the ZIP in use, the current drive and directory once the
// main loop waits in the menu bar.
HarnessResult RunStart(const StartCase& c) {
    TempDir driveC, outside;
    driveC.MakeDir("work");
    std::string folder = c.onDriveC ? driveC.Path("work") : outside.Path("zips");
    if (!c.onDriveC) outside.MakeDir("zips");
    if (c.file[0] != '\0') {
        std::string name = c.file;
        std::string bytes = name.find("junk") != std::string::npos ? std::string(300, 'x') : OneMemberZip();
        (c.onDriveC ? driveC : outside).Write((c.onDriveC ? "work/" : "zips/") + name, bytes);
    }
    HarnessSetup setup;
    setup.drives = {{'C', driveC.path}};
    setup.startDir = folder;
    setup.startUp = false;
    setup.keys = std::vector<ScriptKey>{K(kKeyEnter)} + TypeKeys(c.answer);
    ScriptKey last = Snap(kKeyEsc);
    last.atMs = 5000;
    setup.keys.push_back(last);
    HarnessResult r = RunHeadless(setup, [&] {
        listtest::WatchMessages();
        char real[PATH_MAX];
        std::string text = ArchiveArgumentText(realpath(folder.c_str(), real), c.argument);
        AtNextSnapshot([] {
            if (!listtest::messageLog.empty()) Report("MSG %s", listtest::messageLog.c_str());
            char cur[80] = {};
            DosGetCurDir(0, cur);
            Report("zip %s|%s|%d|%u", archive.zipPath, archive.zipName, archive.memberCount, archive.newZip);
            Report("cur %c:\\%s", 'A' + DosGetDrive(), cur);
        });
        ProgramMain(DosProgramPath(), text.c_str());
    });
    return r;
}

TEST(CommandLine, StartsWithTheArchiveAsIfChosenWithSelectZip) {
    // The program's own folder lies on no drive and is Z:; a folder on no
    // drive is given the next letter down.
    const StartCase cases[] = {
        {"existing", true, "Work.zip", "Work.zip", "", "zip C:\\WORK\\WORK.ZIP|WORK.ZIP|1|0\ncur C:\\WORK\n"},
        {"alias, folder on no drive", false, "my archive.zip", "my archive.zip", "",
         "zip Y:\\MYARCH~1.ZIP|MYARCH~1.ZIP|1|0\ncur Y:\\\n"},
        {"new, Y", true, "", "new.zip", "Y", "zip C:\\WORK\\NEW.ZIP|NEW.ZIP|0|1\ncur C:\\WORK\n"},
        {"new without extension, y", false, "", "fresh", "y", "zip Y:\\FRESH.ZIP|FRESH.ZIP|0|1\ncur Y:\\\n"},
        {"new, N", true, "", "new.zip", "xN", "zip ||0|0\ncur C:\\WORK\n"},
        {"not a ZIP", true, "junk.zip", "junk.zip", "", "MSG NOT A ZIP FILE;\nzip ||0|0\ncur C:\\WORK\n"},
        {"pattern, picked in the picker", true, "a.zip", "*.zip", "\r",
         "zip C:\\WORK\\A.ZIP|A.ZIP|1|0\ncur C:\\WORK\n"},
        {"existing, no extension", true, "noext", "noext", "", "zip C:\\WORK\\NOEXT|NOEXT|1|0\ncur C:\\WORK\n"},
        {"no extension, not a ZIP", true, "junk", "junk", "", "MSG NOT A ZIP FILE;\nzip ||0|0\ncur C:\\WORK\n"},
        {"new, too long for DOS", true, "", "archive 2026.zip", "",
         "MSG INVALID FILE NAME;\nzip ||0|0\ncur C:\\WORK\n"},
    };
    for (const StartCase& c : cases) {
        SCOPED_TRACE(c.label);
        HarnessResult r = RunStart(c);
        ASSERT_EQ(r.snapshots.size(), 1u) << r.stdErr << r.screen.Dump();
        EXPECT_EQ(r.report, c.expected) << r.snapshots[0].Dump();
    }
}

// The screens on the way: the title first, then the create question over
// the main loop's background and bar, then the status panel of the new ZIP.
TEST(CommandLine, NewArchiveQuestionAfterTheTitleScreen) {
    TempDir driveC;
    driveC.MakeDir("work");
    HarnessSetup setup;
    setup.drives = {{'C', driveC.path}};
    setup.startDir = driveC.Path("work");
    setup.startUp = false;
    setup.keys = {Snap(kKeyEnter), Snap(KeyChar('y')), Snap(kKeyEsc)};
    HarnessResult r = RunHeadless(setup, [&] {
        char real[PATH_MAX];
        ProgramMain(DosProgramPath(), ArchiveArgumentText(realpath(setup.startDir.c_str(), real), "new.zip").c_str());
    });
    ASSERT_EQ(r.snapshots.size(), 3u) << r.stdErr << r.screen.Dump();
    EXPECT_EQ(r.snapshots[0].Text(9, 32, 17), "T U L V E X   1.0") << r.snapshots[0].Dump();
    const ScreenShot& asked = r.snapshots[1];
    EXPECT_EQ(asked.Text(11, 30, 21), "Create New Zip? (Y/N)") << asked.Dump();
    EXPECT_EQ(asked.Text(1, 3, 6), "Select") << asked.Dump();
    EXPECT_EQ(asked.Char(3, 1), 0xB1);
    const ScreenShot& after = r.snapshots[2];
    EXPECT_EQ(after.Text(19, 1, 12), "  ZIP IN USE") << after.Dump();
    EXPECT_EQ(after.Text(20, 3, 15), "C:\\WORK\\NEW.ZIP") << after.Dump();
    EXPECT_FALSE(std::ifstream(driveC.Path("work/NEW.ZIP")).good());
}

}  // namespace
