// pkzip's rewrite of an archive: every run replaces it whole or leaves it
// byte for byte as it was, and the command lines run as the shell runs them.
#include <sys/stat.h>

#include "harness/command_line.h"
#include "tools/archiver_support.h"

using namespace archiver_support;

namespace {

class PkzipRewrite : public ArchiverTest {};

// The shell judges a run by the archive's stamp, at full resolution too.
TEST_F(PkzipRewrite, BackToBackRewritesEachChangeTheStamp) {
    MakeArchive(c.Path("S.ZIP"), {{"A.TXT", "a", ""}});
    std::snprintf(archive.zipPath, sizeof archive.zipPath, "%s", "C:\\S.ZIP");
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(SaveZipTimeStamp(), 1);
        struct stat before = StatOf(c.Path("S.ZIP"));
        ASSERT_EQ(Pkzip({"C:\\S.ZIP", "-z"}, "same\n").exitCode, 0);
        EXPECT_FALSE(SameMtime(before, StatOf(c.Path("S.ZIP")))) << i;
        EXPECT_EQ(ZipTimeStampChanged(), 1) << i;
    }
}

TEST_F(PkzipRewrite, KeepsFileModeAndSymbolicLink) {
    c.Write("A.TXT", "a\n");
    MakeArchive(c.Path("REAL.ZIP"), {{"OLD.TXT", "o", ""}});
    chmod(c.Path("REAL.ZIP").c_str(), 0640);
    ASSERT_EQ(symlink("REAL.ZIP", c.Path("LINK.ZIP").c_str()), 0);
    ToolRun run = Pkzip({"-a", "C:\\LINK.ZIP", "C:\\A.TXT"});
    EXPECT_EQ(run.exitCode, 0) << run.out;
    struct stat link {};
    ASSERT_EQ(lstat(c.Path("LINK.ZIP").c_str(), &link), 0);
    EXPECT_TRUE(S_ISLNK(link.st_mode));
    EXPECT_EQ(StatOf(c.Path("REAL.ZIP")).st_mode & 07777, 0640u);
    EXPECT_EQ(InfoZip({"zipinfo", "-1", "REAL.ZIP"}).out, "OLD.TXT\nA.TXT\n");
}

TEST_F(PkzipRewrite, ReadOnlyFolderAndUnreadableInputFailCleanly) {
    // The runs may be made as another user, who must reach the drive.
    chmod(c.path.c_str(), 0755);
    c.Write("A.TXT", "a\n");
    c.MakeDir("RO");
    MakeArchive(c.Path("RO/R.ZIP"), {{"OLD.TXT", "o", ""}});
    chmod(c.Path("RO").c_str(), 0555);
    std::string bytes = ReadHostFile(c.Path("RO/R.ZIP"));
    std::vector<std::vector<std::string>> runs = {
        {"-a", "C:\\RO\\R.ZIP", "C:\\A.TXT"}, {"-d", "C:\\RO\\R.ZIP", "OLD.TXT"}, {"C:\\RO\\R.ZIP", "-z"}};
    for (const auto& args : runs) {
        ToolRun run = Run("pkzip", args, "comment\n", true);
        EXPECT_NE(run.exitCode, 0) << run.out;
        EXPECT_NE(run.out.find("Access denied"), std::string::npos) << run.out;
        EXPECT_EQ(ReadHostFile(c.Path("RO/R.ZIP")), bytes);
        EXPECT_EQ(Entries(c.Path("RO")), std::set<std::string>{"R.ZIP"});
    }

    c.Write("SECRET.TXT", "s\n");
    chmod(c.Path("SECRET.TXT").c_str(), 0600);
    if (geteuid() != 0) chmod(c.Path("SECRET.TXT").c_str(), 0000);
    MakeArchive(c.Path("W.ZIP"), {{"OLD.TXT", "o", ""}});
    chmod(c.Path("W.ZIP").c_str(), 0666);
    bytes = ReadHostFile(c.Path("W.ZIP"));
    ToolRun run = Run("pkzip", {"-a", "C:\\W.ZIP", "C:\\A.TXT", "C:\\SECRET.TXT"}, "", true);
    EXPECT_NE(run.exitCode, 0);
    EXPECT_NE(run.out.find("C:\\SECRET.TXT: Access denied"), std::string::npos) << run.out;
    EXPECT_EQ(ReadHostFile(c.Path("W.ZIP")), bytes);
}

// A damaged archive is refused whole, whatever the operation: libzip would
// otherwise copy a member from where its broken local header points.
TEST_F(PkzipRewrite, DamagedArchivesFailWithoutChange) {
    MakeArchive(c.Path("GOOD.ZIP"), {{"A.TXT", "alpha data", ""}, {"B.TXT", "beta data", ""}, {"C.TXT", "c", ""}});
    const std::string good = ReadHostFile(c.Path("GOOD.ZIP"));
    unlink(c.Path("GOOD.ZIP").c_str());
    c.Write("N.TXT", "n\n");
    auto patched = [&](size_t at, char value) {
        std::string bytes = good;
        bytes[at] = value;
        return bytes;
    };
    size_t secondLocal = good.find("PK\x03\x04", 4);
    size_t end = good.rfind("PK\x05\x06");
    ASSERT_NE(secondLocal, std::string::npos);
    ASSERT_NE(end, std::string::npos);
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty file", ""},
        {"no archive", "hello, world"},
        {"end record cut", good.substr(0, good.size() - 10)},
        {"central directory cut", good.substr(0, good.size() - 30)},
        {"local name length", patched(secondLocal + 26, '\x7f')},
        {"local signature", patched(secondLocal + 3, '\x09')},
        {"entry count", patched(end + 10, '\x09')},
        // The local header's CRC no longer agrees with the central one.
        {"local CRC", patched(secondLocal + 14, static_cast<char>(good[secondLocal + 14] ^ 0x55))},
    };
    std::vector<std::vector<std::string>> runs = {
        {"-a", "C:\\D.ZIP", "C:\\N.TXT"}, {"-m", "C:\\D.ZIP", "C:\\N.TXT"}, {"-d", "C:\\D.ZIP", "C.TXT"},
        {"C:\\D.ZIP", "-z"}, {"C:\\D.ZIP", "-c", "C.TXT"}};
    for (const Case& k : cases) {
        WriteHost(c.Path("D.ZIP"), k.bytes);
        for (const auto& args : runs) {
            ToolRun run = Pkzip(args, "note\n");
            EXPECT_NE(run.exitCode, 0) << k.what << ": " << run.out;
            EXPECT_NE(run.out.find("Nothing done: C:\\D.ZIP was not changed"), std::string::npos) << run.out;
            EXPECT_EQ(ReadHostFile(c.Path("D.ZIP")), k.bytes) << k.what << " " << args[0];
            EXPECT_EQ(Entries(c.path), (std::set<std::string>{"D.ZIP", "N.TXT"})) << k.what << " " << args[0];
        }
    }
}

// A write that fails half-way (a file-size limit; a full disk where a small
// file system can be mounted) leaves the archive, the sources and the old
// targets as they were, and no temporary file.
TEST_F(PkzipRewrite, FullDiskAndFileSizeLimitChangeNothing) {
    c.Write("A.BIN", NoiseBytes(60000, 1));
    c.Write("SRC/BIG.BIN", NoiseBytes(120000, 2));
    c.Write("SRC/BIG2.BIN", NoiseBytes(120000, 3));
    ASSERT_EQ(Pkzip({"-a", "C:\\Y.ZIP", "C:\\SRC\\BIG.BIN", "C:\\SRC\\BIG2.BIN"}).exitCode, 0);
    c.MakeDir("LIM");
    ASSERT_EQ(Pkzip({"-a", "C:\\LIM\\X.ZIP", "C:\\A.BIN"}).exitCode, 0);
    SmallTmpfs disk(c.Path("FULL"), "size=200k");
    if (disk.mounted) {
        ASSERT_EQ(Pkzip({"-a", "C:\\FULL\\X.ZIP", "C:\\A.BIN"}).exitCode, 0);
    }

    struct Case {
        const char* folder;
        long limit;                     // 0: the folder is the small disk
        std::set<std::string> after;    // the folder after the extraction
    } cases[] = {
        {"LIM", 100000, {"X.ZIP", "BIG2.BIN"}},  // neither member fits the limit
        {"FULL", 0, {"X.ZIP", "BIG.BIN", "BIG2.BIN"}},
    };
    for (const Case& k : cases) {
        if (k.limit == 0 && !disk.mounted) continue;  // no right to mount here
        std::string dir = c.Path(k.folder);
        std::string bytes = ReadHostFile(dir + "/X.ZIP");
        fileSizeLimit = k.limit;
        ToolRun run = Pkzip({"-m", std::string("C:\\") + k.folder + "\\X.ZIP", "C:\\SRC\\BIG.BIN"});
        EXPECT_NE(run.exitCode, 0) << k.folder;
        EXPECT_NE(run.out.find("Nothing done"), std::string::npos) << run.out;
        if (k.limit != 0) {
            EXPECT_NE(run.out.find("File too large"), std::string::npos) << run.out;
        }
        EXPECT_EQ(ReadHostFile(dir + "/X.ZIP"), bytes) << k.folder;
        EXPECT_EQ(Entries(dir), std::set<std::string>{"X.ZIP"}) << k.folder;
        EXPECT_EQ(Entries(c.Path("SRC")), (std::set<std::string>{"BIG.BIN", "BIG2.BIN"})) << k.folder;

        WriteHost(dir + "/BIG2.BIN", "old");
        run = Run("pkunzip", {"-o", "C:\\Y.ZIP", std::string("C:\\") + k.folder});
        EXPECT_NE(run.exitCode, 0) << k.folder;
        EXPECT_EQ(ReadHostFile(dir + "/BIG2.BIN"), "old") << run.out;
        EXPECT_EQ(Entries(dir), k.after) << run.out;
        if (k.limit == 0) {
            EXPECT_EQ(ReadHostFile(dir + "/BIG.BIN"), NoiseBytes(120000, 2));
        }
        fileSizeLimit = 0;
    }
}

// A read-only archive stays as it is, though its folder would let a new
// file be renamed over it.
TEST_F(PkzipRewrite, ReadOnlyArchiveIsNotReplaced) {
    chmod(c.path.c_str(), 0777);
    c.Write("A.TXT", "a\n");
    chmod(c.Path("A.TXT").c_str(), 0644);
    MakeArchive(c.Path("RO.ZIP"), {{"OLD.TXT", "o", ""}});
    chmod(c.Path("RO.ZIP").c_str(), 0444);
    std::string bytes = ReadHostFile(c.Path("RO.ZIP"));
    std::vector<std::vector<std::string>> runs = {
        {"-a", "C:\\RO.ZIP", "C:\\A.TXT"}, {"-d", "C:\\RO.ZIP", "OLD.TXT"}, {"C:\\RO.ZIP", "-z"}};
    for (const auto& args : runs) {
        ToolRun run = Run("pkzip", args, "comment\n", true);
        EXPECT_NE(run.exitCode, 0) << run.out;
        EXPECT_NE(run.out.find("C:\\RO.ZIP: Access denied"), std::string::npos) << run.out;
        EXPECT_EQ(ReadHostFile(c.Path("RO.ZIP")), bytes);
        EXPECT_EQ(Entries(c.path), (std::set<std::string>{"A.TXT", "RO.ZIP"}));
    }
}

// The command lines exactly as the shell's screens build them, through the
// command interpreter.
TEST(PkzipShell, RunsFromTheCommandInterpreter) {
    TempDir dir;
    dir.Write("A.TXT", "alpha\n");
    dir.Write("TMP1.$$$", "C:\\A.TXT\r\n");
    dir.Write("TMP2.$$$", "First line\nSecond\n");
    HarnessSetup setup;
    setup.drives = {{'C', dir.path}};
    HarnessResult result = RunHeadless(setup, [] {
        Report("add %d", RunCommandLine("pkzip -a C:\\NEW.ZIP @TMP1.$$$ "));
        Report("comment %d", RunCommandLine("pkzip C:\\NEW.ZIP -z < TMP2.$$$"));
    });
    EXPECT_EQ(result.report, "add 0\ncomment 0\n") << result.screen.Dump();
    EXPECT_NE(result.screen.Dump().find("Adding: A.TXT"), std::string::npos) << result.screen.Dump();
    EXPECT_NE(result.screen.Dump().find("Comment set"), std::string::npos) << result.screen.Dump();
    EXPECT_EQ(RunTool({"unzip", "-qz", dir.Path("NEW.ZIP")}, ToolEnv{}).out, "First line\nSecond\n");
    EXPECT_EQ(RunTool({"unzip", "-tq", dir.Path("NEW.ZIP")}, ToolEnv{}).exitCode, 0);
}

}  // namespace
