// Faults and bad input at a real terminal: a drive whose folder disappears
// and comes back, an archiver missing from its place, the terminal shrunk
// below 80 x 25 and back, signals while an archiver runs, a full disk. None
// may crash the shell or lose data.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "acceptance/acceptance.h"

using namespace acceptance;

namespace {

// An archive of four small members, made by Info-ZIP in `dir`.
bool MakeWorkZip(const TempDir& dir, const std::string& name = "WORK.ZIP") {
    for (const char* member : {"A.TXT", "B.TXT", "C.TXT", "D.TXT"})
        dir.Write(member, std::string(500, member[0]) + "\n");
    return Sh("cd " + dir.path + " && zip -q " + name + " A.TXT B.TXT C.TXT D.TXT && rm ?.TXT").status == 0;
}

}  // namespace

// D: is a folder that goes away while the shell runs: choosing an archive
// on it raises the Retry-or-Abort box; Abort gives the input box back,
// Retry after the folder is back goes on and opens the archive.
TEST(Faults, DriveThatDisappearsAsksRetryOrAbort) {
    if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
    if (!Have("zip")) GTEST_SKIP() << "Info-ZIP's zip is missing";
    TempDir c, place;
    std::string d = place.Path("usb"), away = place.Path("away");
    place.MakeDir("usb");
    TempDir files;
    ASSERT_TRUE(MakeWorkZip(files));
    ASSERT_EQ(Sh("mv " + files.Path("WORK.ZIP") + " " + d + "/").status, 0);
    TmuxSession tmux(ShellInPane(c.path, "", "C=" + c.path + ";D=" + d));
    ASSERT_TRUE(tmux.started);
    ASSERT_TRUE(tmux.PastTitle("F1 - Help"));

    ASSERT_EQ(rename(d.c_str(), away.c_str()), 0);
    ASSERT_TRUE(RunSteps(tmux, {
        {"Enter", " Enter ZIP name "},
        Typed("D:WORK"),
        {"Enter", "Retry or Abort"},
    }));
    // The drive is asked for twice on the way (its current directory, then
    // the drive check): Abort each time, and the input box is back.
    // The two boxes look alike: after each Abort the input box is waited
    // for, and only a box still there after that wait gets the next Abort.
    for (int i = 0; i < 3 && tmux.Capture().find("Retry or Abort") != std::string::npos; ++i) {
        tmux.SendKeys("a");
        if (tmux.WaitForScreen({" Enter ZIP name "}, {"Retry or Abort"}, 5000)) break;
    }
    EXPECT_EQ(tmux.Capture().find("Retry or Abort"), std::string::npos) << tmux.Capture();
    // What was typed is kept.
    ASSERT_TRUE(RunSteps(tmux, {{"", " Enter ZIP name "}, {"", "D:WORK"}}));
    EXPECT_EQ(tmux.Capture().find("ZIP IN USE"), std::string::npos) << tmux.Capture();

    ASSERT_TRUE(RunSteps(tmux, {{"Enter", "Retry or Abort"}}));
    ASSERT_EQ(rename(away.c_str(), d.c_str()), 0);
    ASSERT_TRUE(RunSteps(tmux, {{"r", "D:\\WORK.ZIP"}}));
    EXPECT_TRUE(PanelShows(tmux, ZipInfoTotals(d + "/WORK.ZIP"))) << tmux.Capture();
    ASSERT_TRUE(tmux.ExitShell());
}

// The installed copy with its pkzip gone (and none on the PATH): a Delete
// says why it failed, and the archive stays byte for byte as it was.
TEST(Faults, MissingArchiverChangesNothing) {
    if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
    if (!Have("zip")) GTEST_SKIP() << "Info-ZIP's zip is missing";
    TempDir prefix, drive;
    Ran installed =
        Sh(std::string(TULVEX_CMAKE_COMMAND) + " --install " + TULVEX_BUILD_DIR + " --prefix " + prefix.path);
    ASSERT_EQ(installed.status, 0) << installed.output;
    ASSERT_EQ(unlink(prefix.Path("lib/tulvex/pkzip").c_str()), 0);
    ASSERT_TRUE(MakeWorkZip(drive));
    std::string before = ReadHostFile(drive.Path("WORK.ZIP"));

    // PATH holds only a folder without any pkzip.
    TempDir emptyPath;
    TmuxSession tmux(ShellInPane(drive.path, prefix.Path("bin/tulvex"), "",
                                 "PATH=" + emptyPath.path));
    ASSERT_TRUE(tmux.started);
    ASSERT_TRUE(tmux.PastTitle("F1 - Help"));
    ASSERT_TRUE(tmux.SelectZipByName("work", "ZIP IN USE", true));
    ASSERT_TRUE(DeleteSecondMember(tmux));
    ASSERT_TRUE(tmux.WaitFor("ERROR DELETING FROM ZIP!")) << tmux.Capture();
    EXPECT_NE(tmux.Capture().find("Bad command or file name"), std::string::npos) << tmux.Capture();
    ASSERT_TRUE(RunSteps(tmux, {{"Enter", "Current:  4"}}));
    EXPECT_EQ(ReadHostFile(drive.Path("WORK.ZIP")), before);
    EXPECT_EQ(Sh("ls -A " + drive.path).output, "WORK.ZIP\n");   // no list file left
    ASSERT_TRUE(RunSteps(tmux, {{"Escape", "│Unzip│"}}));
    ASSERT_TRUE(tmux.ExitShell());
}

// The terminal shrinks below 80 x 25 while the Delete screen is open, and
// grows back: the screen is drawn whole again and its keys still work.
TEST(Faults, TerminalShrunkAndGrownBackWhileAScreenIsOpen) {
    if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
    if (!Have("zip")) GTEST_SKIP() << "Info-ZIP's zip is missing";
    TempDir drive;
    ASSERT_TRUE(MakeWorkZip(drive));
    TmuxSession tmux(ShellInPane(drive.path));
    ASSERT_TRUE(tmux.started);
    ASSERT_TRUE(tmux.PastTitle("F1 - Help"));
    ASSERT_TRUE(tmux.SelectZipByName("work", "ZIP IN USE", true));
    ASSERT_TRUE(RunSteps(tmux, {
        {"M-u", "│Unzip│"},
        {"d", "F10-Delete"},
    }));

    std::string tmuxCommand = "tmux -L " + tmux.socket + " resize-window -t t ";
    ASSERT_EQ(Sh(tmuxCommand + "-x 60 -y 20").status, 0);
    // The pane has the small size (the shell has its SIGWINCH) before the key.
    bool small = false;
    for (int i = 0; i < 600 && !small; ++i) {
        small = Sh("tmux -L " + tmux.socket + " display -p -t t '#{pane_width}x#{pane_height}'").output == "60x20\n";
        if (!small) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(small) << "the pane did not shrink";
    tmux.SendKeys("Down");   // a key while the terminal is small
    ASSERT_EQ(Sh(tmuxCommand + "-x 80 -y 25").status, 0);
    ASSERT_TRUE(tmux.WaitFor("ESC-Exit")) << tmux.Capture();
    std::string screen = SettledCapture(tmux);
    EXPECT_NE(PaneLine(screen, 1).find("D E L E T E   F I L E S"), std::string::npos) << screen;
    EXPECT_NE(PaneLine(screen, 24).find("╚═══"), std::string::npos) << screen;
    // The key typed while small moved the cursor: Enter now tags B.TXT.
    ASSERT_TRUE(RunSteps(tmux, {{"Enter", "Delete:  1"}}));
    EXPECT_NE(tmux.Capture().find("►B.TXT"), std::string::npos) << tmux.Capture();
    ASSERT_TRUE(RunSteps(tmux, {{"Escape", "│Unzip│"}}));
    ASSERT_TRUE(tmux.ExitShell());
}

namespace {

// The pid of a child of `parent` whose command name is `name`, or -1
// (every process's stat is read: no kernel option is needed).
pid_t ChildNamed(pid_t parent, const std::string& name) {
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return -1;
    pid_t found = -1;
    while (dirent* entry = readdir(proc)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
        std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
        std::string text;
        if (!std::getline(stat, text)) continue;
        size_t open = text.find('('), close = text.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close + 4 >= text.size()) continue;
        pid_t ppid = static_cast<pid_t>(std::atol(text.c_str() + close + 4));   // ") S ppid"
        if (ppid == parent && text.compare(open + 1, close - open - 1, name) == 0 && text[close + 2] != 'Z') {
            found = static_cast<pid_t>(std::atol(entry->d_name));
            break;
        }
    }
    closedir(proc);
    return found;
}

// Running (a zombie, not yet reaped by whoever inherited it, has ended).
bool Alive(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text)) return false;
    size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

// The shell's pid in a pane started by ShellInPane (the child of the
// pane's own shell), or -1.
pid_t ShellPid(const TmuxSession& tmux) {
    Ran pane = Sh("tmux -L " + tmux.socket + " display -p -t t '#{pane_pid}'");
    pid_t panePid = static_cast<pid_t>(std::atol(pane.output.c_str()));
    for (int i = 0; i < 100; ++i) {
        pid_t shell = ChildNamed(panePid, "tulvex");
        if (shell > 0) return shell;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
}

// What the member names of an archive are (zipinfo -1).
std::string Members(const std::string& path) { return Sh("zipinfo -1 '" + path + "'").output; }

}  // namespace

// A signal while pkzip rewrites a large archive: SIGTERM to the shell
// alone, then SIGHUP to the shell and pkzip both (the terminal going
// away). The shell passes it on to pkzip and ends only after pkzip; the
// terminal is put back and the archive is whole: either as it was or with
// the member deleted, never half written.
TEST(Faults, SignalsWhileAnArchiverRuns) {
    if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
    if (!Have("zip unzip zipinfo")) GTEST_SKIP() << "Info-ZIP's zip, unzip or zipinfo is missing";
    for (int sig : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig == SIGTERM ? "SIGTERM" : "SIGHUP");
        TempDir drive;
        drive.Write("A.TXT", "first\n");
        drive.Write("B.TXT", "second\n");
        ASSERT_EQ(Sh("cd " + drive.path + " && head -c 100000000 /dev/urandom > BIG.BIN && " +
                     "zip -q -0 WORK.ZIP A.TXT B.TXT BIG.BIN && rm A.TXT B.TXT BIG.BIN")
                      .status,
                  0);
        const std::string zip = drive.Path("WORK.ZIP");
        const std::string before = Members(zip), after = "A.TXT\nBIG.BIN\n";
        TmuxSession tmux(ShellInPane(drive.path));
        ASSERT_TRUE(tmux.started);
        ASSERT_TRUE(tmux.PastTitle("F1 - Help"));
        pid_t shell = ShellPid(tmux);
        ASSERT_GT(shell, 0);
        ASSERT_TRUE(tmux.SelectZipByName("work", "ZIP IN USE", true));
        ASSERT_TRUE(DeleteSecondMember(tmux));

        pid_t archiver = -1;
        for (int i = 0; i < 2000 && archiver < 0 && Alive(shell); ++i) {
            archiver = ChildNamed(shell, "pkzip");
            if (archiver < 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_GT(archiver, 0) << "pkzip was not seen running\n" << tmux.Capture();
        // SIGHUP goes to both, as when the terminal goes away (the pane's
        // own shell is spared, so that the pane stays to be read).
        kill(shell, sig);
        if (sig == SIGHUP) kill(archiver, SIGHUP);
        // The shell passes the signal on and waits: pkzip has ended by the
        // time the shell is gone, never carrying on as an orphan.
        for (int i = 0; i < 1000 && Alive(shell); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_FALSE(Alive(shell));
        EXPECT_FALSE(Alive(archiver)) << "pkzip outlived the shell";
        for (int i = 0; i < 500 && Alive(archiver); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_TRUE(tmux.WaitFor("exit code " + std::to_string(128 + sig))) << tmux.Capture();
        Ran modes = Sh("tmux -L " + tmux.socket + " display -p -t t '#{alternate_on} #{cursor_flag}'");
        EXPECT_EQ(modes.output, "0 1\n") << "the terminal was left in the program's screen mode";

        EXPECT_TRUE(ArchiveTests(zip)) << Sh("unzip -t '" + zip + "'").output;
        std::string members = Members(zip);
        EXPECT_TRUE(members == before || members == after) << members;
        // Neither the shell's list file nor pkzip's temporary copy stays.
        EXPECT_EQ(Sh("ls -A " + drive.path).output, "WORK.ZIP\n");
    }
}

// SIGTERM, SIGHUP or SIGINT to the shell alone while a slow pkzip runs (a
// stand-in in the shell's own folder that stops when told): the shell
// passes the signal on, waits for pkzip to end, removes its list file,
// puts the terminal back and only then ends by the signal. (Every signal
// passed on, and the mask the child starts with: CommandRun's tests.)
TEST(Faults, SignalReachesTheArchiverAndTheShellEndsLast) {
    if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
    if (!Have("zip")) GTEST_SKIP() << "Info-ZIP's zip is missing";
    for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(strsignal(sig));
        TempDir drive, programs;
        ASSERT_TRUE(MakeWorkZip(drive));
        const std::string before = ReadHostFile(drive.Path("WORK.ZIP"));
        for (const char* file : {"tulvex", "TULVEX.HLP"})
            ASSERT_EQ(Sh(std::string("cp ") + TULVEX_BIN_DIR + "/" + file + " " + programs.path).status, 0);
        const std::string log = programs.Path("log");
        programs.Write("pkzip", "#!/bin/sh\n"
                                "trap 'echo stopped >> " + log + "; exit 1' TERM HUP INT\n"
                                "echo 'Deleting: B.TXT'\n"
                                "i=0; while [ $i -lt 200 ]; do sleep 0.05; i=$((i+1)); done\n"
                                "echo finished >> " + log + "\n");
        chmod(programs.Path("pkzip").c_str(), 0755);
        TmuxSession tmux(ShellInPane(drive.path, programs.Path("tulvex")));
        ASSERT_TRUE(tmux.started);
        ASSERT_TRUE(tmux.PastTitle("F1 - Help"));
        pid_t shell = ShellPid(tmux);
        ASSERT_GT(shell, 0);
        ASSERT_TRUE(tmux.SelectZipByName("work", "ZIP IN USE", true));
        ASSERT_TRUE(DeleteSecondMember(tmux));
        ASSERT_TRUE(tmux.WaitFor("Deleting: B.TXT")) << tmux.Capture();
        pid_t archiver = ChildNamed(shell, "pkzip");
        ASSERT_GT(archiver, 0) << tmux.Capture();

        kill(shell, sig);
        for (int i = 0; i < 500 && Alive(shell); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_FALSE(Alive(shell));
        EXPECT_FALSE(Alive(archiver)) << "pkzip outlived the shell";
        EXPECT_EQ(ReadHostFile(log), "stopped\n");
        EXPECT_TRUE(tmux.WaitFor("exit code " + std::to_string(128 + sig))) << tmux.Capture();
        Ran modes = Sh("tmux -L " + tmux.socket + " display -p -t t '#{alternate_on} #{cursor_flag}'");
        EXPECT_EQ(modes.output, "0 1\n") << "the terminal was left in the program's screen mode";
        EXPECT_EQ(ReadHostFile(drive.Path("WORK.ZIP")), before);
        EXPECT_EQ(Sh("ls -A " + drive.path).output, "WORK.ZIP\n");   // the list file went
        if (Alive(archiver)) kill(archiver, SIGKILL);
    }
}

// The terminal goes away (tmux kill-session) while the shell waits at
// "Press <ENTER>" after a Delete (its list file still open) or in the
// comment screen (its work file open), with the hang-up seen and with it
// ignored (as under nohup, where the read on the dead terminal fails): the
// shell ends, and no temporary file of it stays in the folder.
TEST(Faults, VanishedTerminalLeavesNoTemporaryFile) {
    if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
    if (!Have("zip")) GTEST_SKIP() << "Info-ZIP's zip is missing";
    struct Case {
        const char* where;
        bool ignoreHangUp;
    };
    for (const Case& c : {Case{"Press <ENTER>", false}, Case{"Press <ENTER>", true}, Case{"comments", false},
                          Case{"comments", true}}) {
        SCOPED_TRACE(std::string(c.where) + (c.ignoreHangUp ? ", SIGHUP ignored" : ""));
        TempDir drive, programs;
        ASSERT_TRUE(MakeWorkZip(drive));
        std::string program;
        if (c.ignoreHangUp) {
            programs.Write("tulvex", std::string("#!/bin/sh\ntrap '' HUP\nexec ") + TULVEX_BIN_DIR + "/tulvex\n");
            chmod(programs.Path("tulvex").c_str(), 0755);
            program = programs.Path("tulvex");
        }
        TmuxSession tmux(ShellInPane(drive.path, program));
        ASSERT_TRUE(tmux.started);
        ASSERT_TRUE(tmux.PastTitle("F1 - Help"));
        pid_t shell = ShellPid(tmux);
        ASSERT_GT(shell, 0);
        ASSERT_TRUE(tmux.SelectZipByName("work", "ZIP IN USE", true));
        if (std::string(c.where) == "comments") {
            ASSERT_TRUE(RunSteps(tmux, {
                {"M-z", "│Zip│"},
                {"c", "│ File │"},
                {"Enter", "Z I P   C O M M E N T S"},
                Typed("typed, never saved", "typed, never saved"),
            }));
        } else {
            ASSERT_TRUE(DeleteSecondMember(tmux));
            ASSERT_TRUE(tmux.WaitFor("Press <ENTER> to continue")) << tmux.Capture();
        }
        ASSERT_NE(Sh("ls -A " + drive.path).output, "WORK.ZIP\n") << "no temporary file to leave";

        ASSERT_EQ(Sh("tmux -L " + tmux.socket + " kill-session -t t").status, 0);
        for (int i = 0; i < 1000 && Alive(shell); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_FALSE(Alive(shell)) << "the shell outlived its terminal";
        EXPECT_EQ(Sh("ls -A " + drive.path).output, "WORK.ZIP\n");
        if (Alive(shell)) kill(shell, SIGKILL);
    }
}

// On a disk with no room for a rewritten copy of the archive, a Delete and
// a comment save fail with their messages and leave the archive byte for
// byte as it was, with no temporary file behind.
TEST(Faults, FullDiskLeavesTheArchiveAsItWas) {
    if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
    if (!Have("zip")) GTEST_SKIP() << "Info-ZIP's zip is missing";
    TempDir base;
    SmallTmpfs disk(base.Path("disk"), "size=512k");
    if (!disk.mounted) GTEST_SKIP() << disk.why;
    TempDir source;
    source.Write("A.TXT", "first\n");
    source.Write("B.TXT", "second\n");
    ASSERT_EQ(Sh("cd " + source.path + " && head -c 320000 /dev/urandom > BIG.BIN && zip -q -0 WORK.ZIP A.TXT B.TXT " +
                 "BIG.BIN && cp WORK.ZIP " + disk.path + "/")
                  .status,
              0);
    const std::string zip = disk.path + "/WORK.ZIP";
    const std::string before = ReadHostFile(zip);
    TmuxSession tmux(ShellInPane(disk.path));
    ASSERT_TRUE(tmux.started);
    ASSERT_TRUE(tmux.PastTitle("F1 - Help"));
    ASSERT_TRUE(tmux.SelectZipByName("work", "ZIP IN USE", true));

    ASSERT_TRUE(DeleteSecondMember(tmux));
    ASSERT_TRUE(RunSteps(tmux, {
        {"", "ERROR DELETING FROM ZIP!"},
        {"Enter", "Current:  3"},
    }));
    EXPECT_TRUE(ReadHostFile(zip) == before) << "the archive changed";
    EXPECT_EQ(Sh("ls -A " + disk.path).output, "WORK.ZIP\n");
    ASSERT_TRUE(RunSteps(tmux, {{"Escape", "│Unzip│"}}));

    ASSERT_TRUE(RunSteps(tmux, {
        {"M-z", "│Zip│"},
        {"c", "│ File │"},
        {"Enter", "Z I P   C O M M E N T S"},
        Typed("no room for this"),
        {"F10", "ERROR UPDATING COMMENTS!"},
        {"Enter", "│Zip│"},
    }));
    EXPECT_TRUE(ReadHostFile(zip) == before) << "the archive changed";
    EXPECT_EQ(Sh("ls -A " + disk.path).output, "WORK.ZIP\n");
    ASSERT_TRUE(tmux.ExitShell());
}

// In the tree of the Add screen, F4 to a drive whose folder has gone raises
// the Retry-or-Abort box; Retry once it is back shows that drive's tree.
TEST(Faults, DriveThatDisappearsInTheTree) {
    if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
    TempDir prefix, c, place;
    ASSERT_TRUE(InstallInto(prefix));
    place.MakeDir("usb/FOLDER");
    std::string d = place.Path("usb"), away = place.Path("away");
    TmuxSession tmux(ShellInPane(c.path, prefix.Path("bin/tulvex"), "C=" + c.path + ";D=" + d));
    ASSERT_TRUE(tmux.started);
    ASSERT_TRUE(tmux.PastTitle("F1 - Help"));
    ASSERT_TRUE(tmux.SelectZipByName("new", "Create New Zip? (Y/N)"));
    ASSERT_TRUE(RunSteps(tmux, {
        {"y", "C:\\NEW.ZIP"},
        {"M-z", "│Zip│"},
        {"a", "A D D   F I L E S"},
    }));

    ASSERT_EQ(rename(d.c_str(), away.c_str()), 0);
    ASSERT_TRUE(RunSteps(tmux, {
        {"F4", "║ C:  D:"},
        {"Right Enter", "Retry or Abort"},
    }));
    ASSERT_EQ(rename(away.c_str(), d.c_str()), 0);
    ASSERT_TRUE(RunSteps(tmux, {{"r", "└─FOLDER"}}));
    EXPECT_NE(PaneLine(tmux.Capture(), 3).find("D:\\"), std::string::npos) << tmux.Capture();
    EXPECT_TRUE(WaitGone(tmux, "Retry or Abort")) << tmux.Capture();
    ASSERT_TRUE(RunSteps(tmux, {{"Escape", "│Zip│"}}));
    ASSERT_TRUE(tmux.ExitShell());
}

// Adding a file to an archive on a disk without room for the new copy:
// the error after pkzip's output, the archive and the source untouched.
TEST(Faults, FullDiskDuringAdd) {
    if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
    if (!Have("zip")) GTEST_SKIP() << "Info-ZIP's zip is missing";
    TempDir base;
    SmallTmpfs disk(base.Path("disk"), "size=512k");
    if (!disk.mounted) GTEST_SKIP() << disk.why;
    TempDir prefix, source;
    ASSERT_TRUE(InstallInto(prefix));
    source.Write("A.TXT", "first\n");
    ASSERT_EQ(Sh("cd " + source.path + " && head -c 320000 /dev/urandom > BIG.BIN && zip -q -0 WORK.ZIP A.TXT " +
                 "BIG.BIN && cp WORK.ZIP " + disk.path + "/ && mkdir " + disk.path + "/NEW && head -c 20000 " +
                 "/dev/urandom > " + disk.path + "/NEW/EXTRA.BIN")
                  .status,
              0);
    const std::string zip = disk.path + "/WORK.ZIP";
    const std::string before = ReadHostFile(zip);
    TmuxSession tmux(ShellInPane(disk.path, prefix.Path("bin/tulvex")));
    ASSERT_TRUE(tmux.started);
    ASSERT_TRUE(tmux.PastTitle("F1 - Help"));
    ASSERT_TRUE(tmux.SelectZipByName("work", "ZIP IN USE", true));
    ASSERT_TRUE(RunSteps(tmux, {
        {"M-z", "│Zip│"},
        {"a", "└─NEW"},
        {"Down", "│ C:\\NEW"},
        {"Enter", "EXTRA.BIN"},
        {"Enter", "► Add:  1"},
        {"F10", "Delete files after being zipped? (Y/N)"},
        // A move: the source must stay, since the archive was not written.
        {"y", "ERROR UPDATING ZIP!"},
        {"Enter", "Current:  2"},
    }));
    EXPECT_TRUE(ReadHostFile(zip) == before) << "the archive changed";
    EXPECT_EQ(ReadHostFile(disk.path + "/NEW/EXTRA.BIN").size(), 20000u);
    EXPECT_EQ(Sh("ls -A " + disk.path).output, "NEW\nWORK.ZIP\n");
    // The add-file list ends with its run: the tree browser is back, and
    // Esc leaves it for the menu.
    ASSERT_TRUE(RunSteps(tmux, {
        {"", "F4-Change Drive"},
        {"Escape", "│Zip│"},
        {"", "ZIP IN USE"},
    }));
    ASSERT_TRUE(tmux.ExitShell());
}

// The archive is overwritten behind the shell while the user tags in the
// Delete screen (cp keeps the file, its inode, and puts other contents in
// it): F10 runs nothing, says "ZIP FILE CHANGED", and the list shows what
// the archive now holds.
TEST(Faults, ArchiveOverwrittenWhileTaggingRunsNothing) {
    if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
    if (!Have("zip")) GTEST_SKIP() << "Info-ZIP's zip is missing";
    TempDir drive, other;
    ASSERT_TRUE(MakeWorkZip(drive));
    for (const char* member : {"E.TXT", "F.TXT"}) other.Write(member, std::string(50, member[0]) + "\n");
    ASSERT_EQ(Sh("cd " + other.path + " && zip -q NEW.ZIP E.TXT F.TXT").status, 0);
    // Written an hour ago, so that the copy over it moves its time.
    ASSERT_EQ(Sh("touch -d '1 hour ago' " + drive.Path("WORK.ZIP")).status, 0);
    const std::string replaced = ReadHostFile(other.Path("NEW.ZIP"));

    TmuxSession tmux(ShellInPane(drive.path));
    ASSERT_TRUE(tmux.started);
    ASSERT_TRUE(tmux.PastTitle("F1 - Help"));
    ASSERT_TRUE(tmux.SelectZipByName("work", "ZIP IN USE", true));
    ASSERT_TRUE(RunSteps(tmux, {
        {"M-u", "│Unzip│"},
        {"d", "F10-Delete"},
        {"Down Enter", "Delete:  1"},
    }));
    ASSERT_EQ(Sh("cp " + other.Path("NEW.ZIP") + " " + drive.Path("WORK.ZIP")).status, 0);
    ASSERT_TRUE(RunSteps(tmux, {
        {"F10", "ZIP FILE CHANGED"},
        Shows("", {"F.TXT", "Current:  2"}),
    }));
    std::string list = tmux.Capture();
    EXPECT_EQ(list.find("B.TXT"), std::string::npos) << list;
    EXPECT_EQ(ReadHostFile(drive.Path("WORK.ZIP")), replaced);
    EXPECT_EQ(Sh("ls -A " + drive.path).output, "WORK.ZIP\n");   // no list file left
    ASSERT_TRUE(RunSteps(tmux, {{"Escape", "│Unzip│"}}));
    ASSERT_TRUE(tmux.ExitShell());
}
