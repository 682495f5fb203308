/*
 * Checks the command interpreter at three depths: the line splitter called directly, whole command
 * lines run in a headless test child, and ExecChild in a bare fork. In the headless tests a probe
 * program, copied into a temporary program directory, logs what it received to a host file, while
 * messages land on the simulated screen. The lambda running in the child condenses both into
 * Report lines, which come back in HarnessResult for the parent to compare; the parent also looks
 * at the disk afterwards. The log variable and PATH must be set before a command runs, because the
 * helpers judge by that log.
 */
#include "harness/command_line.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "harness/harness.h"
#include "platform/term/backend.h"
#include "platform/term/command.h"
#include "platform/term/console.h"
#include "platform/disk/dos_file.h"
#include "platform/disk/drive_table.h"
#include "platform/disk/drives.h"
#include "platform/term/video.h"

namespace fs = std::filesystem;

namespace {

// ---- Splitting, in-process ------------------------------------------------

struct ParseCase {
    const char* line;
    // 0 for an accepted line, 1 for a refused one. With 1 the fields below are not compared.
    int result;
    std::vector<std::string> words;
    bool hasInput;
    // Stays "" when hasInput is false. The path is kept as typed, so "<TMP2.$$$" and "< TMP2.$$$"
    // both give "TMP2.$$$".
    const char* inputPath;
};

TEST(CommandParse, SplitsAtBlanksAndTakesRedirection) {
    // The redirection may stand anywhere, even before the program name, and takes its word out of
    // the list. A '<' with no path after it, or a second redirection, makes the whole line an
    // error. Quotes group nothing: 'g h' becomes the two words 'g and h'.
    const ParseCase cases[] = {
        {"pkzip  -a   C:\\A.ZIP", 0, {"pkzip", "-a", "C:\\A.ZIP"}, false, ""},
        {"\tpkzip\t-a \t x\t", 0, {"pkzip", "-a", "x"}, false, ""},
        {"   pkzip   ", 0, {"pkzip"}, false, ""},
        {"", 0, {}, false, ""},
        {" \t ", 0, {}, false, ""},
        {"pkzip C:\\A.ZIP -z < TMP2.$$$", 0, {"pkzip", "C:\\A.ZIP", "-z"}, true, "TMP2.$$$"},
        {"pkzip C:\\A.ZIP -z <TMP2.$$$", 0, {"pkzip", "C:\\A.ZIP", "-z"}, true, "TMP2.$$$"},
        {"pkzip C:\\A.ZIP -c @TMP1.$$$ <\t TMP2.$$$ ", 0, {"pkzip", "C:\\A.ZIP", "-c", "@TMP1.$$$"}, true,
         "TMP2.$$$"},
        {"< IN.TXT pkzip x", 0, {"pkzip", "x"}, true, "IN.TXT"},
        // Only a word that begins with '<' redirects.
        {"pkzip a<b", 0, {"pkzip", "a<b"}, false, ""},
        {"pkzip <", 1, {}, false, ""},
        {"pkzip < \t", 1, {}, false, ""},
        {"pkzip <A <B", 1, {}, false, ""},
        {"pkzip a;b | c > d && `e` $(f) 'g h' \"i\" *.*", 0,
         {"pkzip", "a;b", "|", "c", ">", "d", "&&", "`e`", "$(f)", "'g", "h'", "\"i\"", "*.*"}, false, ""},
    };
    for (const ParseCase& c : cases) {
        // Made anew for each case, so words or an input path from the line before cannot leak into
        // this one.
        CommandWords out;
        int result = ParseCommandLine(c.line, out);
        EXPECT_EQ(result, c.result) << "line: " << c.line;
        if (result != 0) continue;
        EXPECT_EQ(out.words, c.words) << "line: " << c.line;
        EXPECT_EQ(out.hasInput, c.hasInput) << "line: " << c.line;
        EXPECT_EQ(out.inputPath, c.inputPath) << "line: " << c.line;
    }
}

// ---- Running programs, headless -------------------------------------------

std::vector<std::string> Lines(const std::string& text) {
    // A final newline adds no empty element, so "a\nb\n" gives two lines, while an empty line in
    // the middle is kept. Tests rely on this when they match the number of lines to the number of
    // reports.
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The value of "key=value" in a probe log ("" when missing).
std::string Field(const std::string& log, const std::string& key) {
    // The '=' is part of the match, so a key does not match a longer one that begins alike. The
    // first matching line wins.
    for (const std::string& line : Lines(log))
        if (line.starts_with(key + "=")) return line.substr(key.size() + 1);
    return "";
}

// argv[1..] of a probe log joined by '|'.
std::string Arguments(const std::string& log) {
    std::string joined;
    for (const std::string& line : Lines(log)) {
        // argv[0] is left out because it is the program's own name. The probe's other lines, such
        // as argc= and cwd=, fail the first test.
        if (!line.starts_with("argv[") || line.starts_with("argv[0]=")) continue;
        if (!joined.empty()) joined += '|';
        // Cuts at the first '=', which belongs to the log format, so "argv[1]=--exit=7" gives
        // "--exit=7" with its own '=' kept.
        joined += line.substr(line.find('=') + 1);
    }
    // An argument that is itself a bar looks like a separator: the words a, |, touch come out as
    // "a|||touch".
    return joined;
}

// What the probe read from standard input, bracketed, LF shown as "\\n".
std::string Input(const std::string& log) {
    size_t start = log.find("stdin=[");
    if (start == std::string::npos) return "?";
    // Skips the six characters of "stdin=" and keeps the bracket. The probe writes this item last,
    // so the rest of the log belongs to it, newlines included. Newlines after the closing bracket
    // are dropped, while those inside it are input and stay.
    std::string text = log.substr(start + 6);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    // The result goes into a one-line report, so a real line feed would split it and upset the
    // count: "[hello", LF, "]" becomes [hello\n] with a backslash and an n.
    std::string shown;
    for (char ch : text) shown += ch == '\n' ? std::string("\\n") : std::string(1, ch);
    return shown;
}

// Makes the parent directory if needed and replaces an existing file. Since the probe reports its
// own path as exe=, copies in several places show which one was run.
void CopyProbe(const std::string& to) {
    fs::create_directories(fs::path(to).parent_path());
    fs::copy_file(std::string(TULVEX_BIN_DIR) + "/cmd_probe", to, fs::copy_options::overwrite_existing);
    fs::permissions(to, fs::perms::owner_all);
}

// A row of the grid without trailing blanks, read inside the test child.
std::string GridRow(int row) {
    // Columns count from 1 here, as GridOffset is given them. On a blank row find_last_not_of
    // returns npos, and adding 1 wraps it to 0, so the result is an empty string.
    std::string text;
    for (int col = 1; col <= kScreenCols; ++col) text.push_back(static_cast<char>(screenGrid[GridOffset(row, col)]));
    return text.substr(0, text.find_last_not_of(' ') + 1);
}

// The same trimming for rows of result.screen, which the parent reads once the child is done. A
// blank row gives "" by the same wrap to 0.
std::string Trimmed(const std::string& row) { return row.substr(0, row.find_last_not_of(' ') + 1); }

// A drive C:, a program directory holding the probe as "probe", an empty
// PATH directory and a folder for the probe's log, all fresh per test.
class CommandRun : public ::testing::Test {
protected:
    TempDir drive, programDir, pathDir, logs;
    // Must stay declared after logs: members are initialised in order of declaration, and this one
    // calls logs.Path.
    std::string logPath = logs.Path("probe.log");

    HarnessSetup Setup() const {
        HarnessSetup setup;
        setup.drives = {{'C', drive.path}};
        // No file of this name is created here. What counts for these tests is its directory,
        // where the interpreter is expected to look for programs first.
        setup.programHostPath = programDir.Path("tulvex");
        setup.startUp = false;
        return setup;
    }

    // Runs in the parent before the test body, so the probe is in place when the child starts.
    void SetUp() override { CopyProbe(programDir.Path("probe")); }

    // In the test child: the probe logs here and PATH holds only pathDir.
    void Prepare() const {
        // Set in the test child, so that the probe inherits it. Without it the probe would still
        // print to the console but leave no log, and commands would be reported as "not run".
        setenv("CMD_PROBE_LOG", logPath.c_str(), 1);
        setenv("PATH", pathDir.path.c_str(), 1);
    }

    // In the test child: runs `line` on a cleared screen and reports the
    // result code, the probe's arguments (or "not run") and row 1.
    void RunAndReport(const std::string& line) const {
        // A log left by the command before would make a program that was not started look as if it
        // had run.
        unlink(logPath.c_str());
        ConsoleClear();
        int code = RunCommandLine(line.c_str());
        std::string log = ReadHostFile(logPath);
        std::string ran = "not run";
        // The probe writes at least its argc= line, so an empty log means that it did not run.
        if (!log.empty()) ran = "args=" + Arguments(log) + " in=" + Input(log);
        // For "probe a b" this gives "0 args=a|b in=[] / argc=3": the code, the log in short, then
        // row 1, which holds the probe's first line or the interpreter's message.
        Report("%d %s / %s", code, ran.c_str(), GridRow(1).c_str());
    }
};

struct LineCase {
    std::string line;
    std::string expected;   // as RunAndReport gives it; "/ *" at the end: any row 1
};

void ExpectReports(const HarnessResult& result, const std::vector<LineCase>& cases) {
    // A failed ASSERT leaves this helper only, so the calling test still goes on to its checks of
    // the disk.
    ASSERT_EQ(result.how, HarnessResult::Returned) << result.stdErr << result.screen.Dump();
    std::vector<std::string> reports = Lines(result.report);
    // One report per case, in the same order. The loop below indexes both lists together and needs
    // equal lengths.
    ASSERT_EQ(reports.size(), cases.size()) << result.report;
    for (size_t i = 0; i < cases.size(); ++i) {
        if (cases[i].expected.ends_with("/ *")) {
            // Drops just the star: "0 args=a|b in=[] / *" leaves "0 args=a|b in=[] / ", which the
            // report must begin with.
            std::string head = cases[i].expected.substr(0, cases[i].expected.size() - 1);
            EXPECT_TRUE(reports[i].starts_with(head)) << cases[i].line << "\n  got: " << reports[i];
        } else {
            EXPECT_EQ(reports[i], cases[i].expected) << cases[i].line;
        }
    }
}

TEST_F(CommandRun, ShellSyntaxArrivesAsLiteralWords) {
    // Most of these lines would run touch or make a file if a shell saw them. In the last one the
    // semicolon joins the words, so "probe;touch" is looked up as a program name and not found.
    const std::vector<LineCase> cases = {
        {"  probe\t a   b\t ", "0 args=a|b in=[] / *"},
        {"probe a;touch x", "0 args=a;touch|x in=[] / *"},
        {"probe a ; touch x", "0 args=a|;|touch|x in=[] / *"},
        {"probe a | touch x", "0 args=a|||touch|x in=[] / *"},
        {"probe $(touch x)", "0 args=$(touch|x) in=[] / *"},
        {"probe `touch x`", "0 args=`touch|x` in=[] / *"},
        {"probe a && touch x", "0 args=a|&&|touch|x in=[] / *"},
        {"probe > x", "0 args=>|x in=[] / *"},
        {"probe 'a b' \"c\" *", "0 args='a|b'|\"c\"|* in=[] / *"},
        {"probe;touch x", "-1 not run / Bad command or file name"},
    };
    HarnessSetup setup = Setup();
    HarnessResult result = RunHeadless(setup, [&] {
        Prepare();
        // A shell, were one run, would find touch here.
        setenv("PATH", "/usr/bin:/bin", 1);
        for (const LineCase& c : cases) RunAndReport(c.line);
    });
    ExpectReports(result, cases);
    // A touch or a redirection that took effect would leave x in the current directory, so the
    // drive's root is looked at, and the program directory as well.
    EXPECT_FALSE(fs::exists(drive.Path("x")));
    EXPECT_FALSE(fs::exists(programDir.Path("x")));
}

TEST_F(CommandRun, RedirectsStandardInputFromDosPath) {
    drive.Write("IN.TXT", "hello\n");
    drive.Write("Long Folder/input data.txt", "inside");
    // Without a redirection the probe must see an empty input at once: it reads to the end of
    // input and would hang on an open terminal. When the input file can't be opened, the program
    // is not started and the code is -1. Short names work too: "Long Folder" is LONGFO~1 and
    // "input data.txt" is INPUTD~1.TXT.
    const std::vector<LineCase> cases = {
        {"probe", "0 args= in=[] / *"},
        {"probe < IN.TXT", "0 args= in=[hello\\n] / *"},
        {"probe <IN.TXT a", "0 args=a in=[hello\\n] / *"},
        {"probe < c:\\longfo~1\\INPUTD~1.TXT", "0 args= in=[inside] / *"},
        {"probe < MISSING.TXT", "-1 not run / File not found"},
        {"probe < NODIR\\X.TXT", "-1 not run / Path not found"},
        {"probe < Q:\\X.TXT", "-1 not run / Invalid drive specification"},
        {"probe < LONGFO~1", "-1 not run / Access denied"},   // a directory is no input file
        {"probe <", "-1 not run / Syntax error"},
    };
    HarnessSetup setup = Setup();
    HarnessResult result = RunHeadless(setup, [&] {
        Prepare();
        for (const LineCase& c : cases) RunAndReport(c.line);
    });
    ExpectReports(result, cases);
}

TEST_F(CommandRun, EraseRemovesFilesByDosPath) {
    TempDir second;
    for (const char* name : {"A1.TXT", "A2.TXT", "B.TXT", "KEEP.ZIP", "Long Folder/archive.zip"})
        drive.Write(name, "x");
    second.Write("X.ZIP", "x");
    drive.MakeDir("SUB");
    drive.Write("SUB/C.TXT", "x");
    // The same name as in SUB, so that a pattern which lost its directory part would be noticed.
    drive.Write("C.TXT", "x");
    // The erase command starts no program, hence "not run" throughout. Success gives 0 and prints
    // nothing, and failure gives 1, not the -1 of a program that could not be started. Names match
    // in either case, so "a?.txt" takes A1.TXT and A2.TXT. A directory does not count as a file to
    // erase.
    const std::vector<LineCase> cases = {
        {"erase B.TXT", "0 not run / "},
        {"erase SUB/*.TXT", "0 not run / "},
        {"ERASE a?.txt", "0 not run / "},
        {"Erase c:\\LONGFO~1\\Archive.Zip", "0 not run / "},
        {"erase D:X.ZIP", "0 not run / "},
        {"erase NOPE.*", "1 not run / File not found"},
        {"erase SUB", "1 not run / File not found"},
        {"erase NODIR\\A.ZIP", "1 not run / Path not found"},
        {"erase Q:\\A.ZIP", "1 not run / Invalid drive specification"},
        {"erase", "1 not run / Required parameter missing"},
    };
    HarnessSetup setup = Setup();
    setup.drives.push_back({'D', second.path});
    HarnessResult result = RunHeadless(setup, [&] {
        Prepare();
        for (const LineCase& c : cases) RunAndReport(c.line);
    });
    ExpectReports(result, cases);
    for (const char* gone : {"A1.TXT", "A2.TXT", "B.TXT", "Long Folder/archive.zip"})
        EXPECT_FALSE(fs::exists(drive.Path(gone))) << gone;
    EXPECT_FALSE(fs::exists(second.Path("X.ZIP")));
    EXPECT_TRUE(fs::exists(drive.Path("KEEP.ZIP")));
    // A '/' separated pattern removes the matches in its own directory only.
    EXPECT_FALSE(fs::exists(drive.Path("SUB/C.TXT")));
    EXPECT_TRUE(fs::exists(drive.Path("C.TXT")));
    EXPECT_TRUE(fs::is_directory(drive.Path("SUB")));
    EXPECT_TRUE(fs::is_directory(drive.Path("Long Folder")));
}

TEST_F(CommandRun, LooksInProgramDirectoryThenPathNeverCurrentDirectory) {
    // Three copies of one name: the exe= field tells which was chosen, and removing them one by
    // one further down shows the order of the search.
    CopyProbe(programDir.Path("pkzip"));
    CopyProbe(pathDir.Path("pkzip"));
    CopyProbe(drive.Path("pkzip"));
    CopyProbe(pathDir.Path("onlypath"));
    CopyProbe(drive.Path("onlyhere"));
    CopyProbe(pathDir.Path("plain"));
    drive.Write("DATA.TXT", "");
    programDir.Write("plain", "not a program");   // not executable: skipped
    programDir.Write("junk", "no program either");
    fs::permissions(programDir.Path("junk"), fs::perms::owner_all);   // exec fails
    HarnessSetup setup = Setup();
    // Splits into ".", an empty entry, "relative" and pathDir. An empty PATH entry by convention
    // means the current directory, so the first two would find onlyhere there if they were
    // followed.
    std::string searchPath = ".::relative:" + pathDir.path;
    HarnessResult result = RunHeadless(setup, [&] {
        Prepare();
        setenv("PATH", searchPath.c_str(), 1);
        auto exe = [&](const char* line) {
            unlink(logPath.c_str());
            ConsoleClear();
            int code = RunCommandLine(line);
            // When nothing ran, the exe field is empty and two blanks stand before the slash, as
            // in "junk: -1  / Bad command or file name".
            Report("%s: %d %s / %s", line, code, Field(ReadHostFile(logPath), "exe").c_str(), GridRow(1).c_str());
        };
        exe("pkzip");
        exe("PKZIP -a");
        exe("onlypath");
        exe("ONLYPATH");
        exe("plain");
        exe("junk");
        exe("onlyhere");
        exe("./onlyhere");
        exe(".\\ONLYHERE");
        exe("C:ONLYHERE");
        exe("nothing");
        // With the first copy gone the one on PATH must be taken. After the next removal only the
        // copy on drive C: is left, and that one must not be found.
        unlink(programDir.Path("pkzip").c_str());
        exe("pkzip");
        unlink(pathDir.Path("pkzip").c_str());
        exe("pkzip");
    });
    ASSERT_EQ(result.how, HarnessResult::Returned) << result.stdErr << result.screen.Dump();
    std::string bad = " / Bad command or file name";
    std::vector<std::string> expected = {
        "pkzip: 0 " + programDir.Path("pkzip") + " / argc=1",
        "PKZIP -a: 0 " + programDir.Path("pkzip") + " / argc=2",
        "onlypath: 0 " + pathDir.Path("onlypath") + " / argc=1",
        "ONLYPATH: 0 " + pathDir.Path("onlypath") + " / argc=1",
        "plain: 0 " + pathDir.Path("plain") + " / argc=1",
        "junk: -1 " + bad,
        "onlyhere: -1 " + bad,
        "./onlyhere: -1 " + bad,
        ".\\ONLYHERE: -1 " + bad,
        "C:ONLYHERE: -1 " + bad,
        "nothing: -1 " + bad,
        "pkzip: 0 " + pathDir.Path("pkzip") + " / argc=1",
        "pkzip: -1 " + bad,
    };
    EXPECT_EQ(Lines(result.report), expected) << result.screen.Dump();
}

TEST_F(CommandRun, ChildGetsDriveTableAndCurrentDirectory) {
    TempDir second;
    drive.MakeDir("Work Dir");
    HarnessSetup setup = Setup();
    setup.drives.push_back({'D', second.path});
    HarnessResult result = RunHeadless(setup, [&] {
        Prepare();
        // A false value to inherit: the child has to get the table built from the real drives, not
        // this one.
        setenv("TULVEX_DRIVES", "C=/elsewhere", 1);
        DosChDir("C:\\WORKDI~1");
        // 7 is neither success nor the interpreter's own -1, so it can only be the probe's exit
        // code coming through.
        int code = RunCommandLine("probe --exit=7");
        std::string log = ReadHostFile(logPath);
        Report("%d", code);
        Report("%s", DosDrivesEnv().c_str());
        Report("%s", Field(log, "drives").c_str());
        Report("%s", Field(log, "cwd").c_str());
    });
    ASSERT_EQ(result.how, HarnessResult::Returned) << result.stdErr << result.screen.Dump();
    std::vector<std::string> reports = Lines(result.report);
    ASSERT_EQ(reports.size(), 4u) << result.report;
    EXPECT_EQ(reports[0], "7");
    EXPECT_EQ(reports[2], reports[1]);
    EXPECT_NE(reports[2].find("C=" + drive.path), std::string::npos) << reports[2];
    EXPECT_NE(reports[2].find("D=" + second.path), std::string::npos) << reports[2];
    // Both sides are resolved before comparing, because getcwd gives a path without symbolic links
    // while the temporary directory may be reached through one.
    EXPECT_EQ(fs::canonical(reports[3]), fs::canonical(drive.Path("Work Dir")));
}

TEST_F(CommandRun, ChildOutputReachesConsoleLineByLine) {
    HarnessSetup setup = Setup();
    HarnessResult result = RunHeadless(setup, [&] {
        Prepare();
        ConsoleClear();
        RunCommandLine("probe hello --stderr=oops");
    });
    ASSERT_EQ(result.how, HarnessResult::Returned) << result.stdErr << result.screen.Dump();
    EXPECT_EQ(Trimmed(result.screen.Row(1)), "argc=3") << result.screen.Dump();
    EXPECT_EQ(Trimmed(result.screen.Row(2)), "argv[0]=probe") << result.screen.Dump();
    EXPECT_EQ(Trimmed(result.screen.Row(3)), "argv[1]=hello") << result.screen.Dump();
    // The row is not fixed: it depends on how many descriptors the probe lists and how long its
    // paths are.
    bool sawError = false;
    for (int row = 4; row <= 25; ++row) sawError = sawError || Trimmed(result.screen.Row(row)) == "oops";
    EXPECT_TRUE(sawError) << "standard error goes to the console too\n" << result.screen.Dump();
}

// A program killed by a signal says nothing more: the console's last line
// names the signal, and the code is 128 + its number.
TEST_F(CommandRun, ProgramKilledByASignalIsSaidSo) {
    TempDir scripts;
    // $$ is the script's own process number, so it kills itself after printing one line. Signal 9
    // can't be caught, and the code is 128 + 9 = 137.
    scripts.Write("killed", "#!/bin/sh\necho partial report\nkill -9 $$\n");
    fs::copy_file(scripts.Path("killed"), programDir.Path("killed"));
    fs::permissions(programDir.Path("killed"), fs::perms::owner_all);
    HarnessResult result = RunHeadless(Setup(), [&] {
        Prepare();
        ConsoleClear();
        Report("code %d", RunCommandLine("killed"));
    });
    ASSERT_EQ(result.how, HarnessResult::Returned) << result.stdErr << result.screen.Dump();
    EXPECT_EQ(result.report, "code 137\n");
    EXPECT_EQ(Trimmed(result.screen.Row(1)), "partial report") << result.screen.Dump();
    EXPECT_EQ(Trimmed(result.screen.Row(3)), "killed: ended by signal 9 (Killed)") << result.screen.Dump();
}

TEST_F(CommandRun, LongOutputNeitherBlocksNorLosesTheEnd) {
    HarnessSetup setup = Setup();
    HarnessResult result = RunHeadless(setup, [&] {
        Prepare();
        ConsoleClear();
        // About 209,000 bytes of output, more than a Linux pipe holds by default. If the shell
        // waited for the program's end before reading, the probe would block in its write and
        // neither would go on.
        Report("%d", RunCommandLine("probe --lines=20000 --exit=3"));
    });
    ASSERT_EQ(result.how, HarnessResult::Returned) << result.stdErr << result.screen.Dump();
    EXPECT_EQ(result.report, "3\n");
    EXPECT_EQ(Trimmed(result.screen.Row(23)), "line 19999") << result.screen.Dump();
    EXPECT_EQ(Trimmed(result.screen.Row(24)), "line 20000") << result.screen.Dump();
    EXPECT_EQ(result.screen.cursorRow, 25);
    EXPECT_EQ(result.screen.cursorCol, 1);
}

// Counted in the test child's memory, so the child has to report them; the parent's own copies
// stay 0.
int suspends = 0, resumes = 0;
void CountSuspend() { ++suspends; }
void CountResume() { ++resumes; }

// The iterator's own descriptor is counted as well. It is there in both calls, so the comparison
// before and after still holds.
size_t OpenDescriptors() {
    size_t count = 0;
    for (auto it = fs::directory_iterator("/proc/self/fd"); it != fs::directory_iterator(); ++it) ++count;
    return count;
}

TEST_F(CommandRun, LeavesNoZombieNoDescriptorAndSuspendsBackend) {
    drive.Write("IN.TXT", "data");
    HarnessSetup setup = Setup();
    HarnessResult result = RunHeadless(setup, [&] {
        Prepare();
        backendOps.suspend = CountSuspend;
        backendOps.resume = CountResume;
        size_t before = OpenDescriptors();
        RunCommandLine("probe < IN.TXT");
        // Read before the next command, because the second probe run overwrites the log.
        std::string log = ReadHostFile(logPath);
        RunCommandLine("probe --exit=9");
        RunCommandLine("nothing");
        RunCommandLine("probe < MISSING.TXT");
        RunCommandLine("erase NOPE.TXT");
        int status;
        // With no child left at all, waitpid gives -1 and ECHILD. A zombie would give its process
        // number, and a child still running would give 0.
        pid_t left = waitpid(-1, &status, WNOHANG);
        Report("zombie %d %s", static_cast<int>(left), left < 0 && errno == ECHILD ? "none" : "some");
        Report("descriptors %zu %zu", before, OpenDescriptors());
        // Five commands were given but just two started a program. The unknown name, the missing
        // input file and erase must not suspend the backend.
        Report("suspend %d resume %d", suspends, resumes);
        for (const std::string& line : Lines(log))
            if (line.starts_with("fd ")) Report("%s", line.c_str());
    });
    ASSERT_EQ(result.how, HarnessResult::Returned) << result.stdErr << result.screen.Dump();
    std::vector<std::string> reports = Lines(result.report);
    // Three fixed lines, then at least descriptors 0, 1 and 2 of the probe. Those come last
    // because their number varies.
    ASSERT_GE(reports.size(), 6u) << result.report;
    EXPECT_EQ(reports[0], "zombie -1 none");
    // 12 is the length of "descriptors " with its blank, so the two numbers remain.
    std::istringstream counts(reports[1].substr(12));
    size_t before = 0, after = 0;
    counts >> before >> after;
    EXPECT_EQ(before, after) << reports[1];
    EXPECT_EQ(reports[2], "suspend 2 resume 2");

    // The probe's descriptors: 0 is the input file, 1 and 2 one pipe, and
    // neither the pipe's other end nor the input file shows up again.
    std::string input, output;
    std::vector<std::string> others;
    for (size_t i = 3; i < reports.size(); ++i) {
        const std::string& line = reports[i];
        std::string target = line.substr(line.find('=') + 1);
        // The line for fd 2 is compared with the target of fd 1, so fd 1 has to be listed first.
        if (line.starts_with("fd 0=")) input = target;
        else if (line.starts_with("fd 1=")) output = target;
        else if (!line.starts_with("fd 2=")) others.push_back(target);
        else EXPECT_EQ(target, output);
    }
    EXPECT_EQ(fs::canonical(input), fs::canonical(drive.Path("IN.TXT")));
    EXPECT_TRUE(output.starts_with("pipe:")) << output;
    // Other inherited descriptors are allowed. Both ends of a pipe show the same "pipe:[...]"
    // target, so comparing the text also finds a read end left open in the child.
    for (const std::string& target : others) {
        EXPECT_NE(target, output) << "the child holds the pipe's read end";
        EXPECT_NE(target, input);
    }
}

// Each signal by which someone outside asks the shell to end, arriving while
// a program runs (sent by the program itself, to its parent): the program
// starts with no signal blocked, the signal is passed on to it, the shell
// waits until it has ended, removes its temporary file and then ends by
// that signal.
TEST_F(CommandRun, EndingSignalsArePassedOnAndTheShellEndsLast) {
    fs::copy_file(std::string(TULVEX_BIN_DIR) + "/signal_probe", programDir.Path("sigprobe"));
    for (int sig : kPassedOnSignals) {
        SCOPED_TRACE(strsignal(sig));
        unlink(logPath.c_str());
        // Empties the drive between rounds, so a file left under one signal is not blamed on the
        // next.
        for (const auto& entry : fs::directory_iterator(drive.path)) fs::remove_all(entry.path());
        HarnessResult result = RunHeadless(Setup(), [&] {
            setenv("SIGNAL_PROBE_LOG", logPath.c_str(), 1);
            setenv("PATH", pathDir.path.c_str(), 1);
            // A shell started in the foreground: a test run started in the
            // background inherits SIGINT and SIGQUIT ignored, and the shell
            // rightly keeps what its starter ignores.
            signal(sig, SIG_DFL);
            // A signal such as SIGQUIT dumps core by default. The limit of 0 prevents a core file,
            // which could otherwise turn up on the drive that must be empty at the end.
            rlimit noCore{0, 0};
            setrlimit(RLIMIT_CORE, &noCore);
            // Death by a signal runs no destructors, so this file disappears only if the shell
            // removes it before it ends itself.
            TempFile list;
            if (list.Create() != 0) Report("no temporary file");
            RunCommandLine(("sigprobe " + std::to_string(sig)).c_str());
            // Reached only if the shell outlives the signal. The child then returns normally, and
            // the check for Crashed fails and shows this text.
            Report("the shell went on");
        });
        EXPECT_EQ(result.how, HarnessResult::Crashed) << result.report << result.stdErr;
        // The harness gives death by a signal as a negative number: signal 15 is -15.
        EXPECT_EQ(result.exitCode, -sig);
        // The mask of zeros shows that no signal was blocked at the start. The "ended" line is the
        // program's last, so finding it once the shell is gone shows that the shell waited.
        EXPECT_EQ(ReadHostFile(logPath),
                  "SigBlk:\t0000000000000000\ncaught " + std::to_string(sig) + "\nended\n");
        EXPECT_TRUE(fs::is_empty(drive.path)) << "the temporary file was left";
    }
}

TEST(ExecChild, ADescriptorThatCannotBePutInPlaceRunsNothing) {
    // Standard input from a descriptor that is not open: the child ends with
    // 127 and reports EBADF, and the probe never runs (it would write its
    // report to the output pipe).
    int out[2], report[2];
    // Close-on-exec matters for the report pipe: a successful exec closes its write end without a
    // word, so bytes arriving there mean failure.
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(report, O_CLOEXEC), 0);
    std::string probe = std::string(TULVEX_BIN_DIR) + "/cmd_probe";
    char* argv[] = {probe.data(), nullptr};
    char* envp[] = {nullptr};
    constexpr int kNotOpen = 987;
    pid_t pid = fork();
    // This branch has no exit of its own. ExecChild must not return, or the child would run the
    // rest of the test too.
    if (pid == 0) ExecChild(probe.c_str(), argv, envp, kNotOpen, out[1], report[1]);
    // The parent's write ends must be closed before the reads below. While one is open, an empty
    // pipe makes read wait instead of returning 0.
    close(out[1]);
    close(report[1]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    char buffer[64];
    ssize_t printed = read(out[0], buffer, sizeof buffer);
    int error = 0;
    // The error number comes as the raw bytes of one int, so a full read is sizeof error bytes
    // long.
    ssize_t reported = read(report[0], &error, sizeof error);
    close(out[0]);
    close(report[0]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 127) << status;
    // 0 is the end of the pipe with nothing written, which shows that the probe did not run.
    EXPECT_EQ(printed, 0);
    EXPECT_EQ(reported, static_cast<ssize_t>(sizeof error));
    EXPECT_EQ(error, EBADF);
}

}  // namespace
