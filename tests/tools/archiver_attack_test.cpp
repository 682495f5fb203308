// pkunzip and pkzip under attack: members named like the files a run
// reads, sizes that lie, members that land on one file, signals, list
// files that are no files, comments other readers would misread, and
// members the old directory scan missed.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "tools/archiver_support.h"

using namespace archiver_support;

namespace {

class ArchiverAttack : public ArchiverTest {};

// A member named like the archive, or like the list file, extracted into
// their folder is refused; the others are written.
TEST_F(ArchiverAttack, PkunzipNeverWritesOverTheFilesItReads) {
    MakeArchive(c.Path("X.ZIP"), {{"X.ZIP", "not the archive", ""}, {"UL", "not the list", ""}, {"A.TXT", "a", ""}});
    std::string bytes = ReadHostFile(c.Path("X.ZIP"));
    c.Write("UL", "X.ZIP\r\nUL\r\nA.TXT\r\n");
    for (const char* out : {"C:\\", "D:\\"}) {
        ToolRun run = Pkunzip({"-o", "C:\\X.ZIP", "@UL", out});
        if (std::string(out) == "C:\\") {
            EXPECT_NE(run.exitCode, 0);
            EXPECT_NE(run.out.find("X.ZIP: Would write over the ZIP file being read"), std::string::npos) << run.out;
            EXPECT_NE(run.out.find("UL: Would write over the list file being read"), std::string::npos) << run.out;
            EXPECT_EQ(ReadHostFile(c.Path("X.ZIP")), bytes);
            EXPECT_EQ(ReadHostFile(c.Path("UL")), "X.ZIP\r\nUL\r\nA.TXT\r\n");
            EXPECT_EQ(ReadHostFile(c.Path("A.TXT")), "a");
        } else {
            EXPECT_EQ(run.exitCode, 0) << run.out;  // elsewhere they are plain members
            EXPECT_EQ(ReadHostFile(d.Path("X.ZIP")), "not the archive");
        }
    }
}

// A member that inflates past its stated size is damaged: nothing is
// written, the old file stays.
TEST_F(ArchiverAttack, PkunzipStopsAtTheStatedSize) {
    std::string zeros(1 << 20, '\0');
    MakeArchive(c.Path("B.ZIP"), {{"BOMB.BIN", zeros, ""}, {"A.TXT", "a", ""}}, false);
    std::string bytes = ReadHostFile(c.Path("B.ZIP"));
    size_t local = bytes.find("PK\x03\x04");
    size_t central = bytes.find("PK\x01\x02");
    ASSERT_NE(central, std::string::npos);
    bytes[local + 22] = 100;  // uncompressed size 100 in both headers
    bytes[local + 23] = bytes[local + 24] = bytes[local + 25] = 0;
    bytes[central + 24] = 100;
    bytes[central + 25] = bytes[central + 26] = bytes[central + 27] = 0;
    WriteHost(c.Path("B.ZIP"), bytes);
    d.Write("BOMB.BIN", "old");
    ToolRun run = Pkunzip({"-o", "C:\\B.ZIP", "D:\\"});
    EXPECT_NE(run.exitCode, 0);
    EXPECT_NE(run.out.find("BOMB.BIN: Damaged data"), std::string::npos) << run.out;
    EXPECT_EQ(ReadHostFile(d.Path("BOMB.BIN")), "old");
    EXPECT_EQ(ReadHostFile(d.Path("A.TXT")), "a");
    EXPECT_EQ(Entries(d.path), (std::set<std::string>{"A.TXT", "BOMB.BIN"}));
}

// Two members that land on one file in one run: the second is refused,
// naming the first, and the first one's bytes stay.
TEST_F(ArchiverAttack, PkunzipRefusesASecondMemberOnTheSameFile) {
    MakeArchive(c.Path("C.ZIP"), {{"a.txt", "lower", ""}, {"A.TXT", "upper", ""}, {"B.TXT", "b", ""}});
    ToolRun run = Pkunzip({"-o", "C:\\C.ZIP", "D:\\"});
    EXPECT_NE(run.exitCode, 0);
    EXPECT_NE(run.out.find("A.TXT: Same file as a.txt"), std::string::npos) << run.out;
    EXPECT_EQ(ReadHostFile(d.Path("A.TXT")), "lower");
    EXPECT_EQ(Entries(d.path), (std::set<std::string>{"A.TXT", "B.TXT"}));
}

// The DOS read-only attribute makes the extracted file read-only.
TEST_F(ArchiverAttack, PkunzipKeepsTheReadOnlyAttribute) {
    int error = 0;
    zip_t* za = zip_open(c.Path("R.ZIP").c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(za, nullptr);
    const char* names[] = {"RO.TXT", "RW.TXT"};
    for (zip_uint8_t i = 0; i < 2; ++i) {
        zip_int64_t at = zip_file_add(za, names[i], zip_source_buffer(za, "x", 1, 0), 0);
        ASSERT_GE(at, 0);
        zip_file_set_external_attributes(za, static_cast<zip_uint64_t>(at), 0, ZIP_OPSYS_DOS, i == 0 ? 0x21 : 0x20);
    }
    ASSERT_EQ(zip_close(za), 0);
    ToolRun run = Pkunzip({"-o", "C:\\R.ZIP", "D:\\"});
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_EQ(StatOf(d.Path("RO.TXT")).st_mode & 0222, 0u);
    EXPECT_NE(StatOf(d.Path("RW.TXT")).st_mode & 0200, 0u);
}

// True when process `pid` holds a file open in `dir` that has no name
// there (a member being written into an unnamed file) or has a temporary
// name of pkunzip's.
bool WritingInto(pid_t pid, const std::string& dir) {
    std::error_code error;
    for (const auto& e : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        std::string target = std::filesystem::read_symlink(e.path(), error).string();
        if (target.rfind(dir + "/#", 0) == 0 || target.rfind(dir + "/PKU", 0) == 0) return true;
    }
    return false;
}

// INT or TERM ends a run after the member being written: its temporary
// file goes, the files already written stay, the exit code says so. Even
// KILL leaves no part of the member behind (it has no name yet).
TEST_F(ArchiverAttack, PkunzipStopsOnTerminate) {
    std::string zeros(size_t{256} << 20, '\0');
    MakeArchive(c.Path("S.ZIP"), {{"A.TXT", "a", ""}, {"BIG.BIN", zeros, ""}, {"C.TXT", "c", ""}}, false);
    zeros.clear();
    zeros.shrink_to_fit();
    for (int signalNumber : {SIGTERM, SIGINT, SIGKILL}) {
        TempDir out;
        int pipeFds[2];
        ASSERT_EQ(pipe(pipeFds), 0);
        pid_t pid = fork();
        if (pid == 0) {
            dup2(pipeFds[1], 1);
            close(pipeFds[0]);
            setenv("TULVEX_DRIVES", Drives().c_str(), 1);
            std::string program = Program("pkunzip");
            std::string archivePath = c.Path("S.ZIP");
            execl(program.c_str(), program.c_str(), "-o", archivePath.c_str(), out.path.c_str(), nullptr);
            _exit(127);
        }
        close(pipeFds[1]);
        bool sent = false;
        for (int i = 0; i < 20000 && !sent; ++i) {
            if (Entries(out.path).count("A.TXT") && WritingInto(pid, out.path)) {
                kill(pid, signalNumber);
                sent = true;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        std::string text;
        char buffer[256];
        ssize_t got;
        while ((got = read(pipeFds[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(got));
        close(pipeFds[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(sent) << "the big member was never seen being written";
        if (signalNumber != SIGKILL) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << text;
            EXPECT_NE(text.find("Stopped"), std::string::npos) << text;
        }
        EXPECT_EQ(Entries(out.path), std::set<std::string>{"A.TXT"}) << signalNumber;
    }
}

// A list file must be a plain file of reasonable size: a fifo, a device
// and a file of several megabytes are refused at once, nothing done.
TEST_F(ArchiverAttack, ListFilesThatAreNoPlainFilesRefused) {
    c.Write("A.TXT", "a\n");
    MakeArchive(c.Path("X.ZIP"), {{"A.TXT", "a", ""}});
    std::string bytes = ReadHostFile(c.Path("X.ZIP"));
    ASSERT_EQ(mkfifo(c.Path("FIFO").c_str(), 0600), 0);
    c.Write("HUGE.LST", std::string(3 << 20, 'A') + "\n");
    struct Case {
        std::string list, reason;
    } cases[] = {{"@" + c.Path("FIFO"), "Not a file"}, {"@/dev/zero", "Not a file"},
                 {"@C:\\HUGE.LST", "List file too large"}};
    for (const Case& k : cases) {
        for (const auto& args : std::vector<std::vector<std::string>>{
                 {"pkzip", "-a", "C:\\X.ZIP", k.list}, {"pkunzip", "-o", "C:\\X.ZIP", k.list, "D:\\"}}) {
            ToolRun run = Run(args[0].c_str(), std::vector<std::string>(args.begin() + 1, args.end()));
            EXPECT_NE(run.exitCode, 0) << k.list;
            EXPECT_NE(run.out.find(k.reason), std::string::npos) << k.list << ": " << run.out;
        }
        EXPECT_EQ(ReadHostFile(c.Path("X.ZIP")), bytes);
        EXPECT_TRUE(Entries(d.path).empty());
    }
}

// Comment runs that would pair lines and members wrongly, or write an
// archive comment other readers take for the archive's end, change nothing.
TEST_F(ArchiverAttack, CommentsThatWouldMisleadAreRefused) {
    MakeArchive(c.Path("X.ZIP"), {{"A.TXT", "a", ""}, {"B.TXT", "b", ""}});
    std::string bytes = ReadHostFile(c.Path("X.ZIP"));
    c.Write("CL", "A.TXT\r\nB.TXT\r\n");
    struct Case {
        std::vector<std::string> args;
        std::string input, message;
    } cases[] = {
        {{"C:\\X.ZIP", "-c", "@CL"}, "one\n", "1 comment lines for 2 files"},
        {{"C:\\X.ZIP", "-c", "@CL"}, "one\ntwo\nthree\n", "3 comment lines for 2 files"},
        {{"C:\\X.ZIP", "-z"}, std::string("before\0after\n", 13), "NUL byte"},
        {{"C:\\X.ZIP", "-z"}, std::string("PK\x05\x06", 4) + std::string(18, '\0'), "NUL byte"},
        {{"C:\\X.ZIP", "-z"}, "PK\x05\x06 signature only\n", "end-record signature"},
    };
    for (const Case& k : cases) {
        ToolRun run = Pkzip(k.args, k.input);
        EXPECT_NE(run.exitCode, 0) << k.message;
        EXPECT_NE(run.out.find(k.message), std::string::npos) << run.out;
        EXPECT_EQ(ReadHostFile(c.Path("X.ZIP")), bytes) << k.message;
    }
}

// A central header longer than the old scan's gap (a 460-byte member
// comment) hid the members before it: every archiver run sees them all.
TEST_F(ArchiverAttack, MembersBehindALongCentralHeaderAreSeen) {
    c.Write("A.TXT", "a\n");
    c.Write("B.TXT", "b\n");
    c.Write("C.TXT", "c\n");
    ASSERT_EQ(Pkzip({"-a", "C:\\L.ZIP", "C:\\A.TXT", "C:\\B.TXT", "C:\\C.TXT"}).exitCode, 0);
    ASSERT_EQ(Pkzip({"C:\\L.ZIP", "-c", "B.TXT"}, std::string(460, 'x') + "\n").exitCode, 0);
    ToolRun run = Pkunzip({"-o", "C:\\L.ZIP", "D:\\"});
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_EQ(Entries(d.path), (std::set<std::string>{"A.TXT", "B.TXT", "C.TXT"}));
    run = Pkzip({"-d", "C:\\L.ZIP", "A.TXT"});
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_EQ(InfoZip({"zipinfo", "-1", "L.ZIP"}).out, "B.TXT\nC.TXT\n");
}

// Python's zipfile writes a name twice when asked: the shell shows the
// second copy as an alias, and the archivers reach each copy by its shown
// name, whether they read the archive as the shell does (a DOS path) or by
// libzip's listing (a host path on no drive). A UTF-8 name shows in code
// page 437 both ways.
TEST_F(ArchiverAttack, NamesStoredTwiceReachEachMember) {
    TempDir elsewhere;
    for (const std::string& dir : {c.path, elsewhere.path}) {
        ToolRun made = RunTool({"python3", "-c",
                                "import zipfile, warnings\n"
                                "warnings.simplefilter('ignore')\n"
                                "z = zipfile.ZipFile('" + dir + "/TWICE.ZIP', 'w')\n"
                                "z.writestr('A.TXT', 'first')\n"
                                "z.writestr('A.TXT', 'second')\n"
                                "z.writestr('caf\\u00e9.txt', 'e acute')\n"
                                "z.close()\n"},
                               ToolEnv{});
        ASSERT_EQ(made.exitCode, 0) << made.out;
    }
    for (const std::string& archivePath : {std::string("C:\\TWICE.ZIP"), elsewhere.Path("TWICE.ZIP")}) {
        TempDir out;
        c.Write("UL", "A~1.TXT\r\ncaf\x82.txt\r\n");
        ToolRun run = Pkunzip({"-o", archivePath, "@UL", out.path});
        EXPECT_EQ(run.exitCode, 0) << archivePath << ": " << run.out;
        EXPECT_EQ(ReadHostFile(out.Path("A~1.TXT")), "second") << archivePath;
        std::set<std::string> written = Entries(out.path);
        ASSERT_EQ(written.size(), 2u) << archivePath;
        written.erase("A~1.TXT");
        EXPECT_EQ(ReadHostFile(out.Path(*written.begin())), "e acute") << archivePath;
        run = Pkzip({"-d", archivePath, "A.TXT"});
        EXPECT_EQ(run.exitCode, 0) << run.out;
        std::string host = archivePath[0] == 'C' ? c.Path("TWICE.ZIP") : archivePath;
        EXPECT_EQ(RunTool({"unzip", "-p", host, "A.TXT"}, ToolEnv{}).out, "second") << archivePath;
    }
}

}  // namespace
