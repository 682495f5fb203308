// pkzip and the files it was meant for: the sources the caller listed
// (TULVEX_EXPECT_FILES), the archive the caller read (TULVEX_EXPECT_ZIP)
// when it has gone meanwhile, members named ambiguously by letter case, and
// the bytes in front of the first member kept through every rewrite.
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>

#include <future>

#include "tools/archiver_support.h"

using namespace archiver_support;

namespace {

class PkzipIdentity : public ArchiverTest {};

// "DEV:INO" of a host file, each part moved by the given amount.
std::string FileId(const std::string& path, long deviceBy = 0, long inodeBy = 0) {
    struct stat st = StatOf(path);
    return std::to_string(static_cast<long long>(st.st_dev) + deviceBy) + ":" +
           std::to_string(static_cast<long long>(st.st_ino) + inodeBy);
}

// pkzip -m by hand, with the identities of its two sources as the shell
// hands them: the right ones move both in; one that names another file, or a
// value that does not give one entry a name, changes nothing and removes
// nothing.
TEST_F(PkzipIdentity, SourcesAreTheFilesTheCallerListed) {
    MakeArchive(c.Path("E.ZIP"), {{"OLD.TXT", "old", ""}});
    c.Write("SRC/A.TXT", "a\n");
    c.Write("SRC/B.TXT", "b\n");
    c.Write("L", "C:\\SRC\\A.TXT\r\nC:\\SRC\\B.TXT\r\n");
    const std::string a = FileId(c.Path("SRC/A.TXT")), b = FileId(c.Path("SRC/B.TXT"));
    const std::string bytes = ReadHostFile(c.Path("E.ZIP"));
    const std::string changedB = "C:\\SRC\\B.TXT: Changed by another program since it was listed\n";
    const std::string unreadable = "TULVEX_EXPECT_FILES does not give one file for each of the 2 names\n";
    struct Case {
        std::string value;
        std::string says;   // the first line of the output
    } cases[] = {
        {a + " " + FileId(c.Path("SRC/B.TXT"), 0, 1), changedB},
        {a + " " + FileId(c.Path("SRC/B.TXT"), 1, 0), changedB},
        {b + " " + a, "C:\\SRC\\A.TXT: Changed by another program since it was listed\n"},
        {a, unreadable},
        {a + " " + b + " " + b, unreadable},
        {"", unreadable},
        {a + " " + b + " ", unreadable},
        {a + "  " + b, unreadable},
        {a + "," + b, unreadable},
        {"-" + a + " " + b, unreadable},
        {a + " " + b.substr(0, b.find(':')), unreadable},
        {a + " 99999999999999999999:1", unreadable},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE("TULVEX_EXPECT_FILES=\"" + k.value + "\"");
        ScopedEnv expect("TULVEX_EXPECT_FILES", k.value);
        ToolRun run = Pkzip({"-m", "C:\\E.ZIP", "@L"});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.out.substr(0, run.out.find('\n') + 1), k.says) << run.out;
        EXPECT_NE(run.out.find("Nothing done"), std::string::npos) << run.out;
        EXPECT_EQ(ReadHostFile(c.Path("E.ZIP")), bytes);
        EXPECT_EQ(Entries(c.Path("SRC")), (std::set<std::string>{"A.TXT", "B.TXT"}));
    }
    ScopedEnv expect("TULVEX_EXPECT_FILES", a + " " + b);
    ToolRun run = Pkzip({"-m", "C:\\E.ZIP", "@L"});
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_EQ(InfoZip({"zipinfo", "-1", "E.ZIP"}).out, "OLD.TXT\nA.TXT\nB.TXT\n");
    EXPECT_TRUE(Entries(c.Path("SRC")).empty());
}

// Another program renames its own file over a source while pkzip -m runs:
// after pkzip looked at the source and before it read it (pkzip waits for
// the archive's lock, which the test holds until the rename), or after it
// was read and before it is removed (pkzip held before its rename by a
// FIFO). The newcomer, of the same size, is neither archived nor removed,
// and the run fails.
TEST_F(PkzipIdentity, SourceReplacedDuringTheRunIsNeitherArchivedNorRemoved) {
    struct Case {
        const char* what;
        bool beforeReading;
        const char* says;
        const char* archived;   // zipinfo -1 of the archive afterwards
    } cases[] = {
        {"before it is read", true, "C:\\SRC\\A.TXT: Changed while it was read", "OLD.TXT\n"},
        {"before it is removed", false, "Not removed: C:\\SRC\\A.TXT (another file has taken its name)",
         "OLD.TXT\nA.TXT\n"},
    };
    const std::string fifo = c.Path("PAUSE");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        MakeArchive(c.Path("E.ZIP"), {{"OLD.TXT", "old", ""}});
        const std::string bytes = ReadHostFile(c.Path("E.ZIP"));
        c.Write("SRC/A.TXT", "tagged\n");
        c.Write("NEWCOMER", "newbie\n");
        std::unique_ptr<ScopedEnv> pause;
        int lockFd = -1, watch = -1;
        if (k.beforeReading) {
            lockFd = open(c.Path("E.ZIP").c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_GE(lockFd, 0);
            ASSERT_EQ(flock(lockFd, LOCK_EX), 0);
            watch = inotify_init1(IN_CLOEXEC);
            ASSERT_GE(watch, 0);
            ASSERT_GE(inotify_add_watch(watch, c.Path("SRC/A.TXT").c_str(), IN_CLOSE_NOWRITE), 0);
        } else {
            pause = std::make_unique<ScopedEnv>("TULVEX_TEST_PAUSE_BEFORE_RENAME", fifo);
        }
        auto run = std::async(std::launch::async, [&] { return Pkzip({"-m", "C:\\E.ZIP", "C:\\SRC\\A.TXT"}); });
        // The moment: pkzip closed the source it looked at, or waits at the
        // FIFO.
        int fifoFd = -1;
        bool reached = false;
        while (!reached && run.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
            if (k.beforeReading) {
                struct pollfd ready = {watch, POLLIN, 0};
                reached = poll(&ready, 1, 0) == 1;
            } else {
                fifoFd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
                reached = fifoFd >= 0;
            }
        }
        ASSERT_TRUE(reached) << run.get().out;
        ASSERT_EQ(rename(c.Path("NEWCOMER").c_str(), c.Path("SRC/A.TXT").c_str()), 0);
        if (k.beforeReading) {
            close(watch);
            close(lockFd);
        } else {
            ASSERT_EQ(write(fifoFd, "x", 1), 1);
            close(fifoFd);
        }
        ToolRun result = run.get();
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_NE(result.out.find(k.says), std::string::npos) << result.out;
        EXPECT_EQ(ReadHostFile(c.Path("SRC/A.TXT")), "newbie\n");
        EXPECT_EQ(InfoZip({"zipinfo", "-1", "E.ZIP"}).out, k.archived);
        if (k.beforeReading) EXPECT_EQ(ReadHostFile(c.Path("E.ZIP")), bytes);
        else EXPECT_EQ(InfoZip({"unzip", "-p", "E.ZIP", "A.TXT"}).out, "tagged\n");
        EXPECT_EQ(Entries(c.path), (std::set<std::string>{"E.ZIP", "PAUSE", "SRC"}));
    }
}

// The shell read the archive and hands its identity over; meanwhile another
// program moved it away. pkzip -a and -m refuse, as for any other change,
// and make no new archive of the files; -m removes none of them.
TEST_F(PkzipIdentity, ArchiveMovedAwaySinceItWasReadIsNotMadeAnew) {
    for (const char* option : {"-a", "-m"}) {
        SCOPED_TRACE(option);
        MakeArchive(c.Path("E.ZIP"), {{"OLD.TXT", "old", ""}});
        c.Write("N.TXT", "n\n");
        const struct stat st = StatOf(c.Path("E.ZIP"));
        char identity[200];
        std::snprintf(identity, sizeof identity, "%llu %llu %lld %lld %ld %lld %ld",
                      static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino),
                      static_cast<long long>(st.st_size), static_cast<long long>(st.st_mtim.tv_sec),
                      st.st_mtim.tv_nsec, static_cast<long long>(st.st_ctim.tv_sec), st.st_ctim.tv_nsec);
        const std::string bytes = ReadHostFile(c.Path("E.ZIP"));
        ASSERT_EQ(rename(c.Path("E.ZIP").c_str(), d.Path("MOVED.ZIP").c_str()), 0);
        ScopedEnv expect("TULVEX_EXPECT_ZIP", identity);
        ToolRun run = Pkzip({option, "C:\\E.ZIP", "C:\\N.TXT"});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.out.substr(0, run.out.find('\n') + 1),
                  "C:\\E.ZIP: Changed by another program since it was read (nothing done)\n");
        EXPECT_EQ(Entries(c.path), (std::set<std::string>{"N.TXT"}));
        EXPECT_EQ(ReadHostFile(d.Path("MOVED.ZIP")), bytes);
        unlink(d.Path("MOVED.ZIP").c_str());
    }
}

// A list line that differs from two members only in letter case, and equals
// neither, names neither ("the only one equal ignoring case"): pkzip -d
// deletes nothing. A line equal to one of them, or differing in case from
// the only one so spelt, names that one.
TEST_F(PkzipIdentity, NameOfTwoCaseTwinsNamesNeither) {
    struct Case {
        const char* line;
        int exitCode;
        const char* left;   // zipinfo -1 afterwards
    } cases[] = {
        {"A.txt", 1, "a.txt\nA.TXT\nb.txt\n"},
        {"a.txt", 0, "A.TXT\nb.txt\n"},
        {"A.TXT", 0, "a.txt\nb.txt\n"},
        {"B.TXT", 0, "a.txt\nA.TXT\n"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.line);
        MakeArchive(c.Path("T.ZIP"), {{"a.txt", "lower", ""}, {"A.TXT", "upper", ""}, {"b.txt", "b", ""}});
        const std::string bytes = ReadHostFile(c.Path("T.ZIP"));
        c.Write("L", std::string(k.line) + "\r\n");
        ToolRun run = Pkzip({"-d", "C:\\T.ZIP", "@L"});
        EXPECT_EQ(run.exitCode, k.exitCode) << run.out;
        EXPECT_EQ(InfoZip({"zipinfo", "-1", "T.ZIP"}).out, k.left);
        if (k.exitCode != 0) {
            EXPECT_NE(run.out.find(std::string(k.line) + ": No such file in ZIP"), std::string::npos) << run.out;
            EXPECT_EQ(ReadHostFile(c.Path("T.ZIP")), bytes);
        }
    }
}

}  // namespace

namespace {

// Bytes in front of the first member (a self-extractor's program) stay in
// front through every rewrite that leaves a member: whether the archive's
// offsets count them (as `zip -A` makes them) or not (the program simply
// put before an archive), whether old members are kept or every one is
// replaced, and for an archive that had none. The archive still tests
// clean. An archive left without members is its end record alone.
TEST_F(PkzipIdentity, BytesBeforeTheFirstMemberStay) {
    const std::string stub = std::string("MZ\x90\x00", 4) + " self-extractor program " + NoiseBytes(300, 7);
    c.Write("A.TXT", "new a\n");
    c.Write("N.TXT", "n\n");
    c.Write("ONE", "B.TXT\r\n");
    c.Write("ALL", "A.TXT\r\nB.TXT\r\n");
    struct Case {
        const char* what;
        std::vector<std::string> args;
        const char* members;   // zipinfo -1 afterwards; "" for none
    } cases[] = {
        {"-a a new member", {"-a", "C:\\S.ZIP", "C:\\N.TXT"}, "A.TXT\nB.TXT\nN.TXT\n"},
        {"-a replacing every member", {"-a", "C:\\S.ZIP", "@ALL"}, "A.TXT\nB.TXT\n"},
        {"-d one member", {"-d", "C:\\S.ZIP", "@ONE"}, "A.TXT\n"},
        {"-d every member", {"-d", "C:\\S.ZIP", "@ALL"}, "Empty zipfile.\n"},
        {"-z", {"C:\\S.ZIP", "-z"}, "A.TXT\nB.TXT\n"},
    };
    for (bool counted : {false, true}) {
        for (const Case& k : cases) {
            SCOPED_TRACE(std::string(k.what) + (counted ? ", offsets counting the program" : ""));
            c.Write("B.TXT", "new b\n");
            MakeArchive(c.Path("PLAIN.ZIP"), {{"A.TXT", "old a", ""}, {"B.TXT", "old b", ""}});
            WriteHost(c.Path("S.ZIP"), stub + ReadHostFile(c.Path("PLAIN.ZIP")));
            if (counted) {
                ASSERT_EQ(InfoZip({"zip", "-qA", "S.ZIP"}).exitCode, 0);
            }
            ToolRun run = Pkzip(k.args, "a comment\n");
            ASSERT_EQ(run.exitCode, 0) << run.out;
            std::string listed = InfoZip({"zipinfo", "-1", "S.ZIP"}).out;
            EXPECT_TRUE(ReadHostFile(c.Path("S.ZIP")).compare(0, stub.size(), stub) == 0);
            if (k.args[0] == "-d" && k.args[2] == "@ALL") {
                // The program stays in front of the bare end record, which
                // readers take as an empty archive behind extra bytes.
                EXPECT_EQ(ReadHostFile(c.Path("S.ZIP")).size(), stub.size() + 22u);
                const std::string empty = k.members;
                EXPECT_TRUE(listed.size() >= empty.size() &&
                            listed.compare(listed.size() - empty.size(), empty.size(), empty) == 0)
                    << listed;
                continue;
            }
            EXPECT_EQ(listed, k.members);
            EXPECT_EQ(InfoZip({"unzip", "-tq", "S.ZIP"}).exitCode, 0);
        }
    }
    // An archive of no members behind a program.
    MakeArchive(c.Path("PLAIN.ZIP"), {{"A.TXT", "old a", ""}});
    ASSERT_EQ(Pkzip({"-d", "C:\\PLAIN.ZIP", "A.TXT"}).exitCode, 0);
    WriteHost(c.Path("S.ZIP"), stub + ReadHostFile(c.Path("PLAIN.ZIP")));
    ToolRun run = Pkzip({"-a", "C:\\S.ZIP", "C:\\N.TXT"});
    ASSERT_EQ(run.exitCode, 0) << run.out;
    EXPECT_TRUE(ReadHostFile(c.Path("S.ZIP")).compare(0, stub.size(), stub) == 0);
    EXPECT_EQ(InfoZip({"zipinfo", "-1", "S.ZIP"}).out, "N.TXT\n");
    EXPECT_EQ(InfoZip({"unzip", "-tq", "S.ZIP"}).exitCode, 0);
}

}  // namespace
