// pkunzip run as the shell runs it: members by shown name into an output
// folder, existing files overwritten only by whole, checked members.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "tools/archiver_support.h"

using namespace archiver_support;

namespace {

class PkunzipExtract : public ArchiverTest {};

TEST_F(PkunzipExtract, OverwritesExistingFilesAndSetsMemberTimes) {
    c.Write("A.TXT", "new alpha alpha alpha alpha\n");
    c.Write("B.TXT", "beta\n");
    time_t when = LocalHostTime(2019, 3, 4, 5, 6, 8);
    SetMtime(c.Path("A.TXT"), when);
    ASSERT_EQ(Pkzip({"-a", "C:\\X.ZIP", "C:\\A.TXT", "C:\\B.TXT"}).exitCode, 0);
    c.Write("UL", "A.TXT\r\nB.TXT\r\n");
    struct Case {
        const char* outDos;
        std::string outHost;
    } cases[] = {{"D:\\OUT", d.Path("OUT")}, {"D:\\", d.path}};
    for (const Case& k : cases) {
        d.Write("OUT/A.TXT", "old");
        ToolRun run = Pkunzip({"-o", "C:\\X.ZIP", "@UL", k.outDos});
        EXPECT_EQ(run.exitCode, 0) << run.out;
        EXPECT_EQ(run.out, " Inflating: A.TXT\nExtracting: B.TXT\n");  // B.TXT too short to deflate
        EXPECT_EQ(ReadHostFile(k.outHost + "/A.TXT"), "new alpha alpha alpha alpha\n");
        EXPECT_EQ(ReadHostFile(k.outHost + "/B.TXT"), "beta\n");
        EXPECT_EQ(StatOf(k.outHost + "/A.TXT").st_mtim.tv_sec, when) << k.outDos;
    }
    EXPECT_EQ(Entries(d.Path("OUT")), (std::set<std::string>{"A.TXT", "B.TXT"}));
    EXPECT_EQ(Entries(d.path), (std::set<std::string>{"A.TXT", "B.TXT", "OUT"}));
}

TEST_F(PkunzipExtract, WithoutOverwriteExistingFilesStay) {
    MakeArchive(c.Path("X.ZIP"), {{"A.TXT", "from zip", ""}});
    d.Write("A.TXT", "mine");
    ToolRun run = Pkunzip({"C:\\X.ZIP", "D:\\"});
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_NE(run.out.find("Skipping: A.TXT"), std::string::npos) << run.out;
    EXPECT_EQ(ReadHostFile(d.Path("A.TXT")), "mine");
}

// A stored path never leaves the output folder: each member is written
// under the name the shell shows for it.
TEST_F(PkunzipExtract, StoredPathsWrittenUnderShownNamesOnly) {
    MakeArchive(c.Path("P.ZIP"), {{"docs/readme.txt", "readme", ""},
                                  {"../../evil.txt", "evil", ""},
                                  {"/etc/abs.txt", "abs", ""},
                                  {"C:\\win\\drive.txt", "drive", ""},
                                  {"bell\x07\x1b[2J.txt", "bell", ""},
                                  {"..", "dots", ""},
                                  {"sub/", "", ""},
                                  {"A.TXT", "a", ""}});
    ASSERT_EQ(ShellRead("C:\\P.ZIP"), kZipReadDone);
    std::vector<std::string> shown = ShownInDirectoryOrder();
    ASSERT_EQ(shown, (std::vector<std::string>{"README~1.TXT", "EVIL~1.TXT", "ABS~1.TXT", "DRIVE~1.TXT", "BELL2J~1.TXT",
                                               "..", "SUB~1", "A.TXT"}));
    std::string list;
    for (const std::string& name : shown) list += name + "\r\n";
    c.Write("UL", list);
    d.MakeDir("DEEP/OUT");

    ToolRun run = Pkunzip({"-o", "C:\\P.ZIP", "@UL", "D:\\DEEP\\OUT"});
    EXPECT_NE(run.exitCode, 0);  // ".." cannot be a file name
    EXPECT_NE(run.out.find("..: Invalid name"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Skipping: SUB~1"), std::string::npos) << run.out;
    EXPECT_EQ(Entries(d.Path("DEEP/OUT")), (std::set<std::string>{"README~1.TXT", "EVIL~1.TXT", "ABS~1.TXT",
                                                                  "DRIVE~1.TXT", "BELL2J~1.TXT", "A.TXT"}));
    EXPECT_EQ(ReadHostFile(d.Path("DEEP/OUT/EVIL~1.TXT")), "evil");
    EXPECT_EQ(Entries(d.Path("DEEP")), std::set<std::string>{"OUT"});
    EXPECT_EQ(Entries(d.path), std::set<std::string>{"DEEP"});
}

// A link at the target's name is replaced by the file, never written
// through; without -o it is left alone like any existing file.
TEST_F(PkunzipExtract, LinkAtTargetNameReplacedNotFollowed) {
    MakeArchive(c.Path("X.ZIP"), {{"A.TXT", "member a", ""}, {"B.TXT", "member b", ""}, {"C.TXT", "member c", ""}});
    c.Write("VICTIM", "keep me");
    c.MakeDir("VDIR");
    d.MakeDir("OUT");
    ASSERT_EQ(symlink(c.Path("VICTIM").c_str(), d.Path("OUT/A.TXT").c_str()), 0);
    ASSERT_EQ(symlink(c.Path("MISSING").c_str(), d.Path("OUT/B.TXT").c_str()), 0);
    ASSERT_EQ(symlink(c.Path("VDIR").c_str(), d.Path("OUT/C.TXT").c_str()), 0);
    // A link at a temporary file's name is passed over, not followed.
    ASSERT_EQ(symlink(c.Path("VICTIM").c_str(), d.Path("OUT/PKU1.$$$").c_str()), 0);

    ToolRun run = Pkunzip({"C:\\X.ZIP", "D:\\OUT"});
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_EQ(run.out, "Skipping: A.TXT (exists)\nSkipping: B.TXT (exists)\nSkipping: C.TXT (exists)\n");
    EXPECT_EQ(ReadHostFile(c.Path("VICTIM")), "keep me");

    run = Pkunzip({"-o", "C:\\X.ZIP", "D:\\OUT"});
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_EQ(ReadHostFile(c.Path("VICTIM")), "keep me");
    EXPECT_FALSE(std::filesystem::exists(c.Path("MISSING")));
    EXPECT_TRUE(Entries(c.Path("VDIR")).empty());
    for (const char* name : {"A.TXT", "B.TXT", "C.TXT"}) {
        struct stat st {};
        ASSERT_EQ(lstat(d.Path(std::string("OUT/") + name).c_str(), &st), 0) << name;
        EXPECT_TRUE(S_ISREG(st.st_mode)) << name;
    }
    EXPECT_EQ(ReadHostFile(d.Path("OUT/C.TXT")), "member c");
    EXPECT_EQ(Entries(d.Path("OUT")), (std::set<std::string>{"A.TXT", "B.TXT", "C.TXT", "PKU1.$$$"}));
}

TEST_F(PkunzipExtract, DamagedMemberLeavesOldTargetAndNoTemporaryFile) {
    MakeArchive(c.Path("BAD.ZIP"), {{"A.TXT", "GOOD-DATA-A", ""}, {"B.TXT", "BROKEN-DATA-B", ""}});
    std::string bytes = ReadHostFile(c.Path("BAD.ZIP"));
    size_t at = bytes.find("BROKEN-DATA-B");
    ASSERT_NE(at, std::string::npos);
    bytes[at] = 'X';
    WriteHost(c.Path("BAD.ZIP"), bytes);
    d.Write("OUT/B.TXT", "previous");

    c.Write("UL", "A.TXT\nB.TXT\n");
    ToolRun run = Pkunzip({"-o", "C:\\BAD.ZIP", "@UL", "D:\\OUT"});
    EXPECT_NE(run.exitCode, 0);
    EXPECT_NE(run.out.find("B.TXT: CRC error"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Extracting: A.TXT"), std::string::npos) << run.out;
    EXPECT_EQ(ReadHostFile(d.Path("OUT/B.TXT")), "previous");
    EXPECT_EQ(ReadHostFile(d.Path("OUT/A.TXT")), "GOOD-DATA-A");
    EXPECT_EQ(Entries(d.Path("OUT")), (std::set<std::string>{"A.TXT", "B.TXT"}));
}

// A deflated member whose stated size (in both headers) is larger than
// what its data inflates to: the CRC agrees, the size does not, and the
// member is refused with nothing left in the output folder.
TEST_F(PkunzipExtract, MemberShorterThanItsStatedSizeIsRefused) {
    MakeArchive(c.Path("S.ZIP"), {{"A.TXT", std::string(300, 'a'), ""}}, false);
    std::string bytes = ReadHostFile(c.Path("S.ZIP"));
    size_t central = bytes.find("PK\x01\x02");
    ASSERT_NE(central, std::string::npos);
    for (size_t sizeAt : {size_t{22}, central + 24}) {
        ASSERT_EQ(static_cast<uint8_t>(bytes[sizeAt]), 300 & 0xFF);
        bytes[sizeAt] = static_cast<char>((300 + 5) & 0xFF);
    }
    WriteHost(c.Path("S.ZIP"), bytes);
    for (bool overwrite : {false, true}) {
        std::vector<std::string> args = {"C:\\S.ZIP", "D:\\OUT"};
        if (overwrite) args.insert(args.begin(), "-o");
        d.MakeDir("OUT");
        ToolRun run = Pkunzip(args);
        EXPECT_NE(run.exitCode, 0) << run.out;
        EXPECT_NE(run.out.find("A.TXT: Damaged data"), std::string::npos) << run.out;
        EXPECT_TRUE(Entries(d.Path("OUT")).empty()) << overwrite;
    }
}

// Without -o a file in the way is skipped, but a folder in the way is an
// error: the member was not written.
TEST_F(PkunzipExtract, FolderAtTheTargetNameIsAnErrorWithoutOverwrite) {
    MakeArchive(c.Path("X.ZIP"), {{"A.TXT", "a", ""}});
    d.MakeDir("A.TXT");
    ToolRun run = Pkunzip({"C:\\X.ZIP", "D:\\"});
    EXPECT_NE(run.exitCode, 0) << run.out;
    EXPECT_NE(run.out.find("A.TXT: A folder of that name exists"), std::string::npos) << run.out;
    EXPECT_TRUE(std::filesystem::is_directory(d.Path("A.TXT")));
    EXPECT_EQ(Entries(d.path), std::set<std::string>{"A.TXT"});
}

// The file that replaces an existing one is synced before the rename over
// it (a crash leaves the old file or the whole new one), by the calls
// pkunzip makes as strace records them.
TEST_F(PkunzipExtract, ReplacingFileSyncedBeforeTheRenameOverTheOld) {
    MakeArchive(c.Path("X.ZIP"), {{"A.TXT", "new alpha", ""}, {"B.TXT", "new beta", ""}});
    d.Write("A.TXT", "old alpha");
    std::string trace = c.Path("TRACE");
    ToolRun run = RunTool({"strace", "-f", "-o", trace, "-e", "trace=openat,fsync,fdatasync,syncfs,linkat,rename,renameat,renameat2",
                           Program("pkunzip"), "-o", "C:\\X.ZIP", "D:\\"},
                          ToolEnv{Drives(), c.path, "", false, "", 0});
    // strace makes its output file before it finds it may not trace.
    if (run.exitCode != 0 && ReadHostFile(trace).empty()) GTEST_SKIP() << "strace cannot trace here: " << run.out;
    ASSERT_EQ(run.exitCode, 0) << run.out;
    EXPECT_EQ(ReadHostFile(d.Path("A.TXT")), "new alpha");
    EXPECT_EQ(ReadHostFile(d.Path("B.TXT")), "new beta");
    // The last file made or synced before the rename onto A.TXT was synced.
    std::string lastMadeOrSynced, renameOntoOld;
    std::istringstream lines(ReadHostFile(trace));
    for (std::string line; std::getline(lines, line);) {
        if (line.find("O_TMPFILE") != std::string::npos || line.find("PKU") != std::string::npos ||
            line.find("sync(") != std::string::npos) {
            if (line.find("rename") == std::string::npos && line.find("linkat") == std::string::npos)
                lastMadeOrSynced = line;
        }
        if (line.find("rename") != std::string::npos && line.find("\"A.TXT\")") != std::string::npos) {
            renameOntoOld = line;
            break;
        }
    }
    ASSERT_FALSE(renameOntoOld.empty()) << ReadHostFile(trace);
    EXPECT_NE(lastMadeOrSynced.find("fsync("), std::string::npos) << ReadHostFile(trace);
}

TEST_F(PkunzipExtract, ReadOnlyOutputFolderFailsCleanly) {
    chmod(c.path.c_str(), 0755);
    chmod(d.path.c_str(), 0755);
    MakeArchive(c.Path("X.ZIP"), {{"A.TXT", "a", ""}});
    chmod(c.Path("X.ZIP").c_str(), 0644);
    d.Write("RO/A.TXT", "kept");
    chmod(d.Path("RO/A.TXT").c_str(), 0666);
    chmod(d.Path("RO").c_str(), 0555);
    ToolRun run = Run("pkunzip", {"-o", "C:\\X.ZIP", "D:\\RO"}, "", true);
    EXPECT_NE(run.exitCode, 0);
    EXPECT_NE(run.out.find("A.TXT: Cannot write: Access denied"), std::string::npos) << run.out;
    EXPECT_EQ(Entries(d.Path("RO")), std::set<std::string>{"A.TXT"});
    EXPECT_EQ(ReadHostFile(d.Path("RO/A.TXT")), "kept");
}

// A file the user may not write (the DOS read-only attribute) is not
// replaced by -o; the other members are written, the run ends with 1.
TEST_F(PkunzipExtract, ReadOnlyFileNotOverwritten) {
    chmod(c.path.c_str(), 0755);
    chmod(d.path.c_str(), 0777);
    MakeArchive(c.Path("X.ZIP"), {{"A.TXT", "new a", ""}, {"B.TXT", "new b", ""}});
    chmod(c.Path("X.ZIP").c_str(), 0644);
    d.Write("A.TXT", "kept");
    chmod(d.Path("A.TXT").c_str(), 0444);
    ToolRun run = Run("pkunzip", {"-o", "C:\\X.ZIP", "D:\\"}, "", true);
    EXPECT_EQ(run.exitCode, 1) << run.out;
    EXPECT_NE(run.out.find("A.TXT: Access denied"), std::string::npos) << run.out;
    EXPECT_EQ(ReadHostFile(d.Path("A.TXT")), "kept");
    EXPECT_EQ(ReadHostFile(d.Path("B.TXT")), "new b");
}

// The folder of the programs themselves is never written to.
// Run from a copy in a folder of its own, so that a broken guard replaces
// only the copy's companions, never the build's programs.
TEST_F(PkunzipExtract, ProgramsOwnFolderRefused) {
    MakeArchive(c.Path("X.ZIP"), {{"PKZIP", "not the program", ""}, {"NEW.TXT", "new", ""}});
    TempDir programs;
    ASSERT_TRUE(CopyForAnyUser(programs, {"pkunzip", "pkzip"}));
    std::string pkzipBefore = ReadHostFile(programs.Path("pkzip"));
    std::set<std::string> before = Entries(programs.path);
    ToolRun run =
        RunTool({programs.Path("pkunzip"), "-o", "C:\\X.ZIP", programs.path + "/."}, ToolEnv{Drives(), c.path, "", false, "", 0, {}});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.out.find("The programs' own folder (nothing written)"), std::string::npos) << run.out;
    EXPECT_EQ(Entries(programs.path), before);
    EXPECT_EQ(ReadHostFile(programs.Path("pkzip")), pkzipBefore);
}

// TULVEX_EXPECT_ZIP names the archive as the caller read it: any other
// file, or a value that does not parse, and nothing is written.
TEST_F(PkunzipExtract, ExpectedArchiveIdentityCompared) {
    MakeArchive(c.Path("X.ZIP"), {{"A.TXT", "a", ""}});
    struct stat st = StatOf(c.Path("X.ZIP"));
    auto identity = [&st](long long sizeDelta, long long nsDelta) {
        return std::to_string(st.st_dev) + " " + std::to_string(st.st_ino) + " " +
               std::to_string(st.st_size + sizeDelta) + " " + std::to_string(st.st_mtim.tv_sec) + " " +
               std::to_string(st.st_mtim.tv_nsec + nsDelta) + " " + std::to_string(st.st_ctim.tv_sec) + " " +
               std::to_string(st.st_ctim.tv_nsec);
    };
    struct Case {
        std::string value;
        bool same;
    } cases[] = {{identity(0, 0), true},        {identity(1, 0), false},        {identity(0, 1), false},
                 {identity(0, 0) + " ", false}, {identity(0, 0) + " 1", false}, {"1 2 3", false},
                 {"", false}};
    for (const Case& k : cases) {
        TempDir out;
        setenv("TULVEX_EXPECT_ZIP", k.value.c_str(), 1);
        ToolRun run = Pkunzip({"-o", "C:\\X.ZIP", out.path});
        unsetenv("TULVEX_EXPECT_ZIP");
        EXPECT_EQ(run.exitCode, k.same ? 0 : 1) << k.value;
        EXPECT_EQ(Entries(out.path).size(), k.same ? 1u : 0u) << k.value;
        if (!k.same) {
            EXPECT_EQ(run.out, "C:\\X.ZIP: Changed by another program since it was read (nothing done)\n");
        }
    }
}

// Files under pkunzip's temporary names in OUTDIR: a leftover of a killed
// run of ours (marked, its lock free) is removed; one whose run still holds
// it stays, and so does a file of the user's under such a name, which the
// run passes by for a name of its own. The files written carry no mark,
// even one named like a temporary file: no later run takes it for one.
TEST_F(PkunzipExtract, OnlyAbandonedTemporaryFilesOfOursRemoved) {
    MakeArchive(c.Path("X.ZIP"), {{"A.TXT", "a", ""}, {"PKU3.$$$", "a member", ""}});
    d.Write("A.TXT", "old");
    d.Write("PKU1.$$$", std::string(4096, 'x'));
    d.Write("PKU2.$$$", "PK\x03\x04 the user's");
    d.Write("PKU7.$$$", "held");
    d.Write("PKU.TXT", "not ours");
    MarkAsOurTemp(d.Path("PKU1.$$$"));
    MarkAsOurTemp(d.Path("PKU7.$$$"));
    int held = open(d.Path("PKU7.$$$").c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    ToolRun run = Pkunzip({"-o", "C:\\X.ZIP", "D:\\"});
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_EQ(Entries(d.path), (std::set<std::string>{"A.TXT", "PKU2.$$$", "PKU3.$$$", "PKU7.$$$", "PKU.TXT"}));
    EXPECT_EQ(ReadHostFile(d.Path("PKU2.$$$")), "PK\x03\x04 the user's");
    EXPECT_EQ(ReadHostFile(d.Path("A.TXT")), "a");
    for (const char* name : {"A.TXT", "PKU3.$$$"}) EXPECT_FALSE(HasOurTempMark(d.Path(name))) << name;

    // The next run into the folder clears the leftover no run holds any
    // more, and keeps the member named like one (the same file, skipped).
    close(held);
    ino_t member = StatOf(d.Path("PKU3.$$$")).st_ino;
    run = Pkunzip({"C:\\X.ZIP", "D:\\"});
    EXPECT_NE(run.out.find("Skipping: PKU3.$$$ (exists)"), std::string::npos) << run.out;
    EXPECT_EQ(StatOf(d.Path("PKU3.$$$")).st_ino, member);
    EXPECT_EQ(Entries(d.path), (std::set<std::string>{"A.TXT", "PKU2.$$$", "PKU3.$$$", "PKU.TXT"}));
}

TEST_F(PkunzipExtract, UnknownNameReportedOthersStillWritten) {
    MakeArchive(c.Path("X.ZIP"), {{"A.TXT", "a", ""}});
    c.Write("UL", "NOPE.TXT\nA.TXT\n");
    ToolRun run = Pkunzip({"-o", "C:\\X.ZIP", "@UL", "D:\\"});
    EXPECT_NE(run.exitCode, 0);
    EXPECT_NE(run.out.find("NOPE.TXT: No such file in ZIP"), std::string::npos) << run.out;
    EXPECT_EQ(ReadHostFile(d.Path("A.TXT")), "a");
}

}  // namespace

namespace {

// An output folder that is not there (one removed after the user chose it)
// is a path not found, by DOS path or host path; nothing is written.
TEST_F(PkunzipExtract, MissingOutputFolderIsAPathNotFound) {
    MakeArchive(c.Path("X.ZIP"), {{"A.TXT", "a", ""}});
    for (const std::string& out : {std::string("D:\\GONE"), d.Path("GONE")}) {
        ToolRun run = Pkunzip({"-o", "C:\\X.ZIP", out});
        EXPECT_EQ(run.exitCode, 1) << out;
        EXPECT_EQ(run.out, out + ": Path not found\n");
    }
    EXPECT_TRUE(Entries(d.path).empty());
}

}  // namespace
