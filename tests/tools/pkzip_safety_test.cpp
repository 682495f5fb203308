// pkzip under attack: concurrent runs, interrupted runs, archives changed
// behind it, coarse time stamps, archives written to a pipe, code page 437
// comments and sizes that would need ZIP64.
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <future>
#include <thread>

#include "tools/archiver_support.h"

using namespace archiver_support;

namespace {

class PkzipSafety : public ArchiverTest {};

// The identity the shell hands over: device, inode, size, modification
// and change time.
std::string IdentityOf(const struct stat& st, int field = -1, long change = 0) {
    long long values[] = {static_cast<long long>(st.st_dev),          static_cast<long long>(st.st_ino),
                          static_cast<long long>(st.st_size),         static_cast<long long>(st.st_mtim.tv_sec),
                          static_cast<long long>(st.st_mtim.tv_nsec), static_cast<long long>(st.st_ctim.tv_sec),
                          static_cast<long long>(st.st_ctim.tv_nsec)};
    if (field >= 0) values[field] += change;
    std::string text;
    for (long long v : values) text += (text.empty() ? "" : " ") + std::to_string(v);
    return text;
}

// Every form of pkzip, under the lock, compares the archive with the
// identity it is handed and changes nothing when any part differs or the
// value does not read as seven numbers.
TEST_F(PkzipSafety, ExpectedIdentityOfTheArchiveIsCheckedUnderTheLock) {
    MakeArchive(c.Path("E.ZIP"), {{"A.TXT", "a", ""}, {"B.TXT", "b", ""}});
    c.Write("N.TXT", "n\n");
    c.Write("CL", "A.TXT\r\n");
    const std::string bytes = ReadHostFile(c.Path("E.ZIP"));
    const struct stat st = StatOf(c.Path("E.ZIP"));
    const std::string changed = "C:\\E.ZIP: Changed by another program since it was read (nothing done)\n";
    const std::vector<std::string> wrong = {
        IdentityOf(st, 0, 1), IdentityOf(st, 1, 1), IdentityOf(st, 2, 1), IdentityOf(st, 3, -1), IdentityOf(st, 4, 1),
        IdentityOf(st, 5, 1), IdentityOf(st, 6, 1), "", "1 2 3", IdentityOf(st) + " ", " " + IdentityOf(st),
        IdentityOf(st) + " 8", "-1 " + IdentityOf(st).substr(IdentityOf(st).find(' ') + 1)};
    for (const std::string& value : wrong) {
        SCOPED_TRACE("TULVEX_EXPECT_ZIP=\"" + value + "\"");
        ScopedEnv expect("TULVEX_EXPECT_ZIP", value);
        ToolRun run = Pkzip({"-d", "C:\\E.ZIP", "A.TXT"});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.out.substr(0, run.out.find('\n') + 1), changed);
    }
    {
        ScopedEnv expect("TULVEX_EXPECT_ZIP", IdentityOf(st, 2, 1));
        for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
                 {"-a", "C:\\E.ZIP", "C:\\N.TXT"}, {"-m", "C:\\E.ZIP", "C:\\N.TXT"}, {"C:\\E.ZIP", "-z"}, {"C:\\E.ZIP", "-c", "@CL"}}) {
            ToolRun run = Pkzip(args, "note\n");
            EXPECT_EQ(run.exitCode, 1) << args[0] << args[1];
            EXPECT_EQ(run.out.substr(0, run.out.find('\n') + 1), changed) << args[0] << args[1];
        }
    }
    EXPECT_EQ(ReadHostFile(c.Path("E.ZIP")), bytes);
    EXPECT_EQ(Entries(c.path), (std::set<std::string>{"CL", "E.ZIP", "N.TXT"}));
    {
        ScopedEnv expect("TULVEX_EXPECT_ZIP", IdentityOf(st));
        ToolRun run = Pkzip({"-a", "C:\\E.ZIP", "C:\\N.TXT"});
        EXPECT_EQ(run.exitCode, 0) << run.out;
        EXPECT_EQ(InfoZip({"zipinfo", "-1", "E.ZIP"}).out, "A.TXT\nB.TXT\nN.TXT\n");
    }
    // An archive dated before 1970 is handed over with a negative time.
    const struct timespec before1970[2] = {{-157766400, 0}, {-157766400, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, c.Path("E.ZIP").c_str(), before1970, 0), 0);
    const struct stat old = StatOf(c.Path("E.ZIP"));
    ASSERT_LT(old.st_mtim.tv_sec, 0);
    ScopedEnv expect("TULVEX_EXPECT_ZIP", IdentityOf(old));
    ToolRun run = Pkzip({"C:\\E.ZIP", "-z"}, "old\n");
    EXPECT_EQ(run.exitCode, 0) << run.out;
}

// A program that ignores the lock writes the archive while pkzip runs
// (pkzip held just before its rename by a FIFO the test opens): pkzip
// leaves that program's archive as it is, says so, and removes its own file
// (the file it swapped out swapped back; and as much where the file system
// has no swap, renameat2 refused by the fault library, and pkzip looks
// before it renames).
TEST_F(PkzipSafety, ArchiveChangedDuringTheRunIsLeftToTheOtherProgram) {
    struct Case {
        const char* what;
        bool exists;     // the archive exists when pkzip starts
        int otherWrite;  // 0 rewrite in place, 1 rename over, 2 remove, 3 create,
                         // 4 rewrite in place to the same size (only the time tells)
    };
    const Case cases[] = {{"rewritten in place", true, 0},
                          {"replaced by a rename", true, 1},
                          {"removed", true, 2},
                          {"made while pkzip made it", false, 3},
                          {"rewritten in place, same size", true, 4}};
    c.Write("N.TXT", "n\n");
    std::string fifo = c.Path("PAUSE");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ScopedEnv pause("TULVEX_TEST_PAUSE_BEFORE_RENAME", fifo);
    for (const char* swaps : {"1", "0"}) {
        ScopedEnv library("LD_PRELOAD", swaps[0] == '1' ? "" : TULVEX_FAIL_LIBRARY);
        ScopedEnv noSwap("TULVEX_FAIL_NO_RENAMEAT2", swaps[0] == '1' ? "0" : "1");
        for (const Case& k : cases) {
            SCOPED_TRACE(std::string(k.what) + (swaps[0] == '1' ? "" : ", without renameat2"));
            unlink(c.Path("W.ZIP").c_str());
            if (k.exists) MakeArchive(c.Path("W.ZIP"), {{"A.TXT", "a", ""}});
            if (k.otherWrite == 4)
                MakeArchive(c.Path("OTHER.ZIP"), {{"A.TXT", "b", ""}});
            else
                MakeArchive(c.Path("OTHER.ZIP"), {{"A.TXT", "a", ""}, {"OTHER.TXT", "written by another program", ""}});
            auto run = std::async(std::launch::async, [&] { return Pkzip({"-a", "C:\\W.ZIP", "C:\\N.TXT"}); });
            // The FIFO opens once pkzip waits at it.
            int fd = -1;
            while (fd < 0 && run.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
                fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            ASSERT_GE(fd, 0) << run.get().out;
            std::string other = ReadHostFile(c.Path("OTHER.ZIP"));
            if (k.otherWrite == 4) {
                const struct stat before = StatOf(c.Path("W.ZIP"));
                ASSERT_EQ(static_cast<size_t>(before.st_size), other.size());
                WriteHost(c.Path("W.ZIP"), other);
                SetMtime(c.Path("W.ZIP"), before.st_mtim.tv_sec + 10);
                const struct stat after = StatOf(c.Path("W.ZIP"));
                ASSERT_TRUE(after.st_ino == before.st_ino && after.st_size == before.st_size);
            } else if (k.otherWrite == 0 || k.otherWrite == 3) {
                WriteHost(c.Path("W.ZIP"), other);
            } else if (k.otherWrite == 1) {
                WriteHost(c.Path("W.NEW"), other);
                ASSERT_EQ(rename(c.Path("W.NEW").c_str(), c.Path("W.ZIP").c_str()), 0);
            } else {
                ASSERT_EQ(unlink(c.Path("W.ZIP").c_str()), 0);
            }
            ASSERT_EQ(write(fd, "x", 1), 1);
            close(fd);
            ToolRun result = run.get();
            EXPECT_EQ(result.exitCode, 1);
            EXPECT_NE(result.out.find("C:\\W.ZIP: Changed by another program during the run"), std::string::npos) << result.out;
            if (k.otherWrite == 2)
                EXPECT_EQ(access(c.Path("W.ZIP").c_str(), F_OK), -1);
            else
                EXPECT_EQ(ReadHostFile(c.Path("W.ZIP")), other);
            std::set<std::string> expected = {"N.TXT", "OTHER.ZIP", "PAUSE"};
            if (k.otherWrite != 2) expected.insert("W.ZIP");
            EXPECT_EQ(Entries(c.path), expected);
        }
    }
}

// Two -m runs on one archive a moment apart: the second waits for the
// first, so the archive holds both runs' files and every removed source is
// in it.
TEST_F(PkzipSafety, ConcurrentMoveRunsKeepEveryFile) {
    std::string lists[2];
    std::vector<std::string> expected;
    for (int run = 0; run < 2; ++run) {
        for (int i = 0; i < 20; ++i) {
            std::string name = std::string(run ? "B" : "A") + std::to_string(i) + ".BIN";
            c.Write("S" + std::to_string(run) + "/" + name, NoiseBytes(200000, static_cast<uint32_t>(run * 100 + i)));
            lists[run] += "C:\\S" + std::to_string(run) + "\\" + name + "\r\n";
            expected.push_back(name);
        }
        c.Write("L" + std::to_string(run), lists[run]);
    }
    // The second run starts once the first holds the lock (on the folder,
    // while there is no archive yet), so the two overlap.
    int folder = open(c.path.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(folder, 0);
    auto first = std::async(std::launch::async, [&] { return Pkzip({"-m", "C:\\M.ZIP", "@L0"}); });
    bool overlapped = false;
    while (!overlapped && first.wait_for(std::chrono::microseconds(200)) != std::future_status::ready) {
        if (flock(folder, LOCK_EX | LOCK_NB) != 0)
            overlapped = errno == EWOULDBLOCK;
        else
            flock(folder, LOCK_UN);
    }
    close(folder);
    ASSERT_TRUE(overlapped) << "the first run ended before its lock was seen";
    ToolRun second = Pkzip({"-m", "C:\\M.ZIP", "@L1"});
    ToolRun one = first.get();
    EXPECT_EQ(one.exitCode, 0) << one.out;
    EXPECT_EQ(second.exitCode, 0) << second.out;
    std::vector<std::string> members = SplitLines(InfoZip({"zipinfo", "-1", "M.ZIP"}).out);
    std::sort(members.begin(), members.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(members, expected);
    EXPECT_TRUE(Entries(c.Path("S0")).empty());
    EXPECT_TRUE(Entries(c.Path("S1")).empty());
    EXPECT_EQ(InfoZip({"unzip", "-tq", "M.ZIP"}).exitCode, 0);
}

// A run that cannot get the archive within the wait fails and changes
// nothing: an archive locked by another run, and a new archive whose
// folder another run holds while it makes one there. (The wait is cut
// short for the test.)
TEST_F(PkzipSafety, LockedArchiveFailsAfterTheWaitUnchanged) {
    ScopedEnv wait("TULVEX_TEST_LOCK_WAIT_MS", "200");
    c.Write("A.TXT", "a\n");
    MakeArchive(c.Path("L.ZIP"), {{"OLD.TXT", "o", ""}});
    std::string bytes = ReadHostFile(c.Path("L.ZIP"));
    int fd = open(c.Path("L.ZIP").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    ToolRun run = Pkzip({"-a", "C:\\L.ZIP", "C:\\A.TXT"});
    close(fd);
    EXPECT_NE(run.exitCode, 0);
    EXPECT_NE(run.out.find("C:\\L.ZIP: In use by another program (still locked after 1 seconds)"), std::string::npos)
        << run.out;
    EXPECT_EQ(ReadHostFile(c.Path("L.ZIP")), bytes);
    EXPECT_EQ(Entries(c.path), (std::set<std::string>{"A.TXT", "L.ZIP"}));

    int folder = open(c.path.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(folder, 0);
    ASSERT_EQ(flock(folder, LOCK_EX), 0);
    run = Pkzip({"-a", "C:\\N.ZIP", "C:\\A.TXT"});
    close(folder);
    EXPECT_NE(run.exitCode, 0);
    EXPECT_NE(run.out.find("C:\\N.ZIP: In use by another program"), std::string::npos) << run.out;
    EXPECT_EQ(Entries(c.path), (std::set<std::string>{"A.TXT", "L.ZIP"}));
}

// A file under the rewrite's temporary name beside the archive: a leftover
// of a killed run of ours (it carries our mark, nobody holds its lock) is
// removed, whatever its first bytes (a rewrite of an archive with a stub
// copies the stub first); anything else is left as it is, and the run
// writes under the next name and leaves nothing of its own behind.
TEST_F(PkzipSafety, OnlyAnAbandonedTemporaryFileOfOursIsRemoved) {
    const std::string stub = "#!/bin/sh\necho a self-extractor\nexit 0\n";
    struct Case {
        const char* what;
        const char* name;
        std::string bytes;
        bool marked;
        bool byRecord;      // marked where the file system has no attributes
        bool held;          // its lock held, as by a run still writing it
        bool removed;
    } cases[] = {
        {"a leftover", "S.ZIP.$$$", "PK\x03\x04 half of an archive", true, false, false, true},
        {"a leftover that starts with a stub", "S.ZIP.$$$", stub + "PK\x03\x04 half", true, false, false, true},
        {"an empty leftover", "S.ZIP.$$$", "", true, false, false, true},
        {"a leftover marked by a record", "S.ZIP.$$$", stub, true, true, false, true},
        {"a leftover whose run still holds it", "S.ZIP.$$$", "PK\x03\x04 half of an archive", true, false, true, false},
        {"the user's file", "S.ZIP.$$$", "the user's own notes", false, false, false, false},
        {"the user's file that looks like ours", "S.ZIP.$$$", "PK\x03\x04 half of an archive", false, false, false, false},
        {"the user's empty file", "S.ZIP.$$$", "", false, false, false, false},
        {"a leftover under the next name", "S.ZIP.1.$$$", "PK\x03\x04", true, false, false, true},
    };
    c.Write("A.TXT", "a\n");
    for (const Case& k : cases) {
        TempDir cache;
        ScopedEnv records("TULVEX_TEST_TEMP_MARK", k.byRecord ? "record" : "");
        ScopedEnv cacheHome("XDG_CACHE_HOME", cache.path);
        std::filesystem::remove(c.Path("S.ZIP"));
        MakeArchive(c.Path("S.ZIP"), {{"OLD.TXT", "o", ""}});
        c.Write(k.name, k.bytes);
        if (k.marked) MarkAsOurTemp(c.Path(k.name));
        int held = k.held ? open(c.Path(k.name).c_str(), O_RDONLY) : -1;
        if (k.held) {
            ASSERT_EQ(flock(held, LOCK_EX), 0);
        }
        ToolRun run = Pkzip({"-a", "C:\\S.ZIP", "C:\\A.TXT"});
        if (held >= 0) close(held);
        EXPECT_EQ(run.exitCode, 0) << k.what << run.out;
        std::set<std::string> expected{"A.TXT", "S.ZIP"};
        if (!k.removed) expected.insert(k.name);
        EXPECT_EQ(Entries(c.path), expected) << k.what;
        if (!k.removed) {
            EXPECT_EQ(ReadHostFile(c.Path(k.name)), k.bytes) << k.what;
        }
        EXPECT_EQ(InfoZip({"zipinfo", "-1", "S.ZIP"}).out, "OLD.TXT\nA.TXT\n") << k.what;
        EXPECT_FALSE(HasOurTempMark(c.Path("S.ZIP"))) << k.what;
        // The record goes with the file.
        EXPECT_FALSE(std::filesystem::exists(cache.Path("tulvex/temps")) &&
                     !std::filesystem::is_empty(cache.Path("tulvex/temps")))
            << k.what;
        std::filesystem::remove(c.Path(k.name));
    }

    // Every temporary name taken by the user's files: nothing is done.
    c.Write("S.ZIP.$$$", "the user's");
    for (int n = 1; n <= 99; ++n) c.Write("S.ZIP." + std::to_string(n) + ".$$$", "the user's");
    std::string bytes = ReadHostFile(c.Path("S.ZIP"));
    ToolRun run = Pkzip({"-d", "C:\\S.ZIP", "A.TXT"});
    EXPECT_NE(run.exitCode, 0);
    EXPECT_NE(run.out.find("S.ZIP.$$$ is in the way"), std::string::npos) << run.out;
    EXPECT_EQ(ReadHostFile(c.Path("S.ZIP")), bytes);
    EXPECT_EQ(Entries(c.path).size(), 102u);
}

// Info-ZIP writing to a pipe gives every member a data descriptor (sizes
// and CRC after the data, zeros in the local header): such archives are
// updated, their members kept whole.
TEST_F(PkzipSafety, ArchivesWithDataDescriptorsAreUpdated) {
    c.Write("F.TXT", "first file, first file\n");
    c.Write("G.TXT", "second file\n");
    ToolRun made = InfoZip({"zip", "-q", "-", "F.TXT", "G.TXT"});
    ASSERT_EQ(made.exitCode, 0);
    ASSERT_EQ(made.out[6] & 0x08, 0x08) << "no data descriptor";
    WriteHost(c.Path("P.ZIP"), made.out);
    c.Write("N.TXT", "new\n");
    EXPECT_EQ(Pkzip({"-a", "C:\\P.ZIP", "C:\\N.TXT"}).exitCode, 0);
    EXPECT_EQ(Pkzip({"C:\\P.ZIP", "-c", "G.TXT"}, "note\n").exitCode, 0);
    EXPECT_EQ(Pkzip({"C:\\P.ZIP", "-z"}, "archive note\n").exitCode, 0);
    ToolRun run = Pkzip({"-d", "C:\\P.ZIP", "N.TXT"});
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_EQ(InfoZip({"unzip", "-tq", "P.ZIP"}).exitCode, 0);
    EXPECT_EQ(InfoZip({"zipinfo", "-1", "P.ZIP"}).out, "F.TXT\nG.TXT\n");
    EXPECT_EQ(InfoZip({"unzip", "-p", "P.ZIP", "F.TXT"}).out, "first file, first file\n");
    EXPECT_EQ(InfoZip({"unzip", "-qz", "P.ZIP"}).out, "archive note\n");
}

// The members before the first changed one are kept byte for byte (local
// headers and data descriptors as they were written, copied over several
// stretches): adding writes only the new member and the directory after
// them, and deleting the last member keeps all those before it.
TEST_F(PkzipSafety, MembersBeforeTheFirstChangeKeptByteForByte) {
    c.Write("F.BIN", NoiseBytes(5 << 20, 7));
    c.Write("G.TXT", "second file\n");
    ToolRun made = InfoZip({"zip", "-q", "-", "F.BIN", "G.TXT"});
    ASSERT_EQ(made.exitCode, 0);
    ASSERT_EQ(made.out[6] & 0x08, 0x08) << "no data descriptor";
    WriteHost(c.Path("P.ZIP"), made.out);
    const std::string& old = made.out;
    const uint8_t* end = reinterpret_cast<const uint8_t*>(old.data()) + old.size() - 22;
    size_t members = end[16] | end[17] << 8 | end[18] << 16 | static_cast<size_t>(end[19]) << 24;
    c.Write("N.TXT", "new\n");
    ToolRun run = Pkzip({"-a", "C:\\P.ZIP", "C:\\N.TXT"});
    EXPECT_EQ(run.exitCode, 0) << run.out;
    std::string added = ReadHostFile(c.Path("P.ZIP"));
    ASSERT_GT(added.size(), members);
    EXPECT_TRUE(added.compare(0, members, old, 0, members) == 0);
    EXPECT_EQ(InfoZip({"zipinfo", "-1", "P.ZIP"}).out, "F.BIN\nG.TXT\nN.TXT\n");

    run = Pkzip({"-d", "C:\\P.ZIP", "N.TXT"});
    EXPECT_EQ(run.exitCode, 0) << run.out;
    std::string deleted = ReadHostFile(c.Path("P.ZIP"));
    ASSERT_GT(deleted.size(), members);
    EXPECT_TRUE(deleted.compare(0, members, old, 0, members) == 0);
    EXPECT_EQ(InfoZip({"unzip", "-tq", "P.ZIP"}).exitCode, 0);
    EXPECT_EQ(InfoZip({"zipinfo", "-1", "P.ZIP"}).out, "F.BIN\nG.TXT\n");
    EXPECT_EQ(InfoZip({"unzip", "-p", "P.ZIP", "F.BIN"}).out, NoiseBytes(5 << 20, 7));
}

// A crafted archive whose first member's data holds the second member
// whole: deleting the second keeps the first whole (libzip copies it)
// rather than cutting it at the second one's header.
TEST_F(PkzipSafety, OverlappingMembersKeptWholeWhenOneIsDeleted) {
    ToolRun made = InfoZip({"python3", "-c",
                            "import struct, zlib\n"
                            "def local(name, data): return struct.pack('<IHHHHHIIIHH', 0x04034B50, 20, 0, 0, 0, 33, "
                            "zlib.crc32(data), len(data), len(data), len(name), 0) + name + data\n"
                            "def central(name, data, at): return struct.pack('<IHHHHHHIIIHHHHHII', 0x02014B50, 20, 20, 0, "
                            "0, 0, 33, zlib.crc32(data), len(data), len(data), len(name), 0, 0, 0, 0, 0, at) + name\n"
                            "b = b'inner file\\n' * 50\n"
                            "inner = local(b'B.TXT', b)\n"
                            "body = local(b'A.BIN', inner)\n"
                            "cd = central(b'A.BIN', inner, 0) + central(b'B.TXT', b, 35)\n"
                            "end = struct.pack('<IHHHHIIH', 0x06054B50, 0, 0, 2, 2, len(cd), len(body), 0)\n"
                            "open('O.ZIP', 'wb').write(body + cd + end)\n"
                            "open('A.EXP', 'wb').write(inner)\n"});
    ASSERT_EQ(made.exitCode, 0) << made.out;
    ToolRun run = Pkzip({"-d", "C:\\O.ZIP", "B.TXT"});
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_EQ(InfoZip({"unzip", "-tq", "O.ZIP"}).exitCode, 0);
    EXPECT_EQ(InfoZip({"zipinfo", "-1", "O.ZIP"}).out, "A.BIN\n");
    EXPECT_EQ(InfoZip({"unzip", "-p", "O.ZIP", "A.BIN"}).out, ReadHostFile(c.Path("A.EXP")));
}

// Every byte string without NUL is a member comment, stored as it stands,
// also those that read as UTF-8.
TEST_F(PkzipSafety, CodePage437MemberCommentsStoredByteForByte) {
    MakeArchive(c.Path("C.ZIP"), {{"A.TXT", "a", ""}, {"B.TXT", "b", ""}, {"C.TXT", "c", ""}});
    const std::string comments[] = {"\xE1\x84\x84", "\xD0\xA0 \x82t\x82", "\xB0\xB1\xB2 box \xC9\xCD\xBB"};
    c.Write("CL", "A.TXT\r\nB.TXT\r\nC.TXT\r\n");
    ToolRun run = Pkzip({"C:\\C.ZIP", "-c", "@CL"}, comments[0] + "\n" + comments[1] + "\n" + comments[2] + "\n");
    EXPECT_EQ(run.exitCode, 0) << run.out;
    ASSERT_EQ(ShellRead("C:\\C.ZIP"), kZipReadDone);
    EXPECT_EQ(ShellMemberComment(c.Path("C.ZIP"), "A.TXT"), comments[0]);
    EXPECT_EQ(ShellMemberComment(c.Path("C.ZIP"), "B.TXT"), comments[1]);
    EXPECT_EQ(ShellMemberComment(c.Path("C.ZIP"), "C.TXT"), comments[2]);
    // Not flagged as UTF-8 in either header: other programs read them as
    // code page 437 too.
    std::string bytes = ReadHostFile(c.Path("C.ZIP"));
    for (const char* signature : {"PK\x01\x02", "PK\x03\x04"}) {
        size_t flagsAt = signature[2] == 1 ? 8 : 6;
        for (size_t at = bytes.find(signature); at != std::string::npos; at = bytes.find(signature, at + 4))
            EXPECT_EQ(bytes[at + flagsAt + 1] & 0x08, 0) << at;
    }
    ToolRun zipinfo = InfoZip({"python3", "-c", "import zipfile; print([i.comment.decode('cp437') for i in zipfile.ZipFile('C.ZIP').infolist()][0])"});
    EXPECT_EQ(zipinfo.out, "\u00df\u00e4\u00e4\n") << zipinfo.out;
}

// Nothing that would need ZIP64 records is written: a file that deflate
// might grow past 32 bits, or files that would take the archive past 4 GB,
// are refused before anything is read.
TEST_F(PkzipSafety, WhatWouldNeedZip64IsRefusedBeforeWriting) {
    c.Write("A.TXT", "a\n");
    ASSERT_EQ(Pkzip({"-a", "C:\\X.ZIP", "C:\\A.TXT"}).exitCode, 0);
    std::string bytes = ReadHostFile(c.Path("X.ZIP"));
    c.Write("NEAR.BIN", "");
    ASSERT_EQ(truncate(c.Path("NEAR.BIN").c_str(), 4293656964), 0);
    ToolRun run = Pkzip({"-a", "C:\\X.ZIP", "C:\\NEAR.BIN"});
    EXPECT_NE(run.exitCode, 0);
    EXPECT_NE(run.out.find("C:\\NEAR.BIN: File too large"), std::string::npos) << run.out;
    c.Write("H1.BIN", "");
    c.Write("H2.BIN", "");
    ASSERT_EQ(truncate(c.Path("H1.BIN").c_str(), off_t{2100} << 20), 0);
    ASSERT_EQ(truncate(c.Path("H2.BIN").c_str(), off_t{2100} << 20), 0);
    run = Pkzip({"-m", "C:\\X.ZIP", "C:\\H1.BIN", "C:\\H2.BIN"});
    EXPECT_NE(run.exitCode, 0);
    EXPECT_NE(run.out.find("The ZIP file would be 4 GB or more"), std::string::npos) << run.out;
    EXPECT_EQ(ReadHostFile(c.Path("X.ZIP")), bytes);
    EXPECT_EQ(Entries(c.path), (std::set<std::string>{"A.TXT", "H1.BIN", "H2.BIN", "NEAR.BIN", "X.ZIP"}));

    // An archive whose member truly needs ZIP64 (5 GiB by its ZIP64
    // fields) is not rewritten, and says why.
    ToolRun made = InfoZip({"python3", "-c",
                            "import struct, zlib\n"
                            "data = zlib.compress(b'', 9)[2:-4]\n"
                            "big = 5 << 30\n"
                            "local = struct.pack('<IHHHHHIIIHH', 0x04034B50, 45, 0, 8, 0, 33, 0, 0xFFFFFFFF, 0xFFFFFFFF, 5, 20)"
                            " + b'a.txt' + struct.pack('<HHQQ', 1, 16, big, len(data)) + data\n"
                            "central = struct.pack('<IHHHHHHIIIHHHHHII', 0x02014B50, 45, 45, 0, 8, 0, 33, 0, len(data), "
                            "0xFFFFFFFF, 5, 12, 0, 0, 0, 0, 0) + b'a.txt' + struct.pack('<HHQ', 1, 8, big)\n"
                            "end = struct.pack('<IHHHHIIH', 0x06054B50, 0, 0, 1, 1, len(central), len(local), 0)\n"
                            "open('Z64.ZIP', 'wb').write(local + central + end)\n"});
    ASSERT_EQ(made.exitCode, 0) << made.out;
    bytes = ReadHostFile(c.Path("Z64.ZIP"));
    run = Pkzip({"-d", "C:\\Z64.ZIP", "a.txt"});
    EXPECT_NE(run.exitCode, 0);
    EXPECT_NE(run.out.find("A ZIP64 archive (not supported)"), std::string::npos) << run.out;
    EXPECT_EQ(ReadHostFile(c.Path("Z64.ZIP")), bytes);
}

// A file system that keeps whole seconds (ext2 with small inodes), mounted
// from an image; unmounted on every way out.
struct SecondsDisk {
    std::string path, image;
    bool mounted = false;
    SecondsDisk(const std::string& at, const std::string& imageFile) : path(at), image(imageFile) {
        if (geteuid() != 0) return;
        mkdir(path.c_str(), 0755);
        WriteHost(image, "");
        if (truncate(image.c_str(), 4 << 20) != 0) return;
        if (RunTool({"mke2fs", "-q", "-F", "-t", "ext2", "-I", "128", image}, ToolEnv{}).exitCode != 0) return;
        mounted = RunTool({"mount", "-o", "loop", image, path}, ToolEnv{}).exitCode == 0;
    }
    ~SecondsDisk() {
        if (mounted) umount2(path.c_str(), MNT_DETACH);
        unlink(image.c_str());
    }
    SecondsDisk(const SecondsDisk&) = delete;
    SecondsDisk& operator=(const SecondsDisk&) = delete;
};

// The shell judges a run by the stamp: on a file system of whole seconds,
// runs within one second that leave the size as it was still show a new
// stamp.
TEST_F(PkzipSafety, StampMovesOnWhereTheFileSystemKeepsWholeSeconds) {
    SecondsDisk disk(c.Path("FS"), d.Path("fs.img"));
    if (!disk.mounted) GTEST_SKIP() << "needs root, mke2fs and a loop device to mount a file system of whole seconds";
    MakeArchive(c.Path("FS/S.ZIP"), {{"A.TXT", "a", ""}});
    std::snprintf(archive.zipPath, sizeof archive.zipPath, "%s", "C:\\FS\\S.ZIP");
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(SaveZipTimeStamp(), 1);
        ToolRun run = Pkzip({"C:\\FS\\S.ZIP", "-z"}, "same\n");
        ASSERT_EQ(run.exitCode, 0) << run.out;
        EXPECT_EQ(ZipTimeStampChanged(), 1) << i;
    }
    EXPECT_EQ(Entries(c.Path("FS")), (std::set<std::string>{"S.ZIP", "lost+found"}));
}

// Files deflated on the workers round-trip whatever their size (empty, one
// byte, several of the workers' buffers), as members with CRCs Info-ZIP
// accepts, about as small as zip's at its default level.
TEST_F(PkzipSafety, ParallelDeflateRoundTrips) {
    std::string text;
    for (int i = 0; text.size() < 3'000'000; ++i) text += "line " + std::to_string(i * 7919 % 100003) + " of the text\n";
    struct File {
        const char* name;
        std::string bytes;
    };
    // Large files are deflated in pieces joined into one stream: text of
    // several pieces and a bit, a mix of exactly eight, text and noise
    // across the joins; noise of several pieces is written and then taken
    // back to be stored, and noise of one whole piece deflates to more than
    // the write buffer holds (written past it).
    std::string mixed;
    for (int i = 0; mixed.size() < (4u << 20); ++i) mixed += i % 3 ? text.substr(i * 1000, 50000) : NoiseBytes(30000, i);
    mixed.resize(4u << 20);
    File files[] = {{"EMPTY.TXT", ""},         {"ONE.TXT", "1"},
                    {"TEXT.TXT", text},        {"NOISE.BIN", NoiseBytes(700000, 9)},
                    {"MIXED.BIN", mixed},      {"NOISE3.BIN", NoiseBytes((3u << 20) + 17, 4)},
                    {"NOISE1.BIN", NoiseBytes(1u << 20, 6)}};
    std::vector<std::string> args = {"-a", "C:\\R.ZIP"};
    std::vector<std::string> zipArgs = {"zip", "-q", "Z.ZIP"};
    for (const File& f : files) {
        c.Write(f.name, f.bytes);
        args.push_back(std::string("C:\\") + f.name);
        zipArgs.push_back(f.name);
    }
    ToolRun run = Pkzip(args);
    ASSERT_EQ(run.exitCode, 0) << run.out;
    EXPECT_EQ(InfoZip({"unzip", "-tq", "R.ZIP"}).exitCode, 0);
    for (const File& f : files) EXPECT_EQ(InfoZip({"unzip", "-p", "R.ZIP", f.name}).out, f.bytes) << f.name;
    // Each file deflated or, where that would not make it smaller (the
    // empty file, one byte, noise), stored.
    auto methods = [this](const char* archive) {
        std::string verbose = InfoZip({"zipinfo", "-v", archive}).out, list;
        for (size_t at = verbose.find("compression method:"); at != std::string::npos;
             at = verbose.find("compression method:", at + 1))
            list += verbose.substr(verbose.find_first_not_of(' ', at + 19), 8) + ";";
        return list;
    };
    EXPECT_EQ(methods("R.ZIP"), "none (st;none (st;deflated;none (st;deflated;none (st;none (st;");
    ASSERT_EQ(InfoZip(zipArgs).exitCode, 0);
    EXPECT_LT(static_cast<double>(StatOf(c.Path("R.ZIP")).st_size), 1.005 * static_cast<double>(StatOf(c.Path("Z.ZIP")).st_size));
    EXPECT_EQ(Entries(c.path),
              (std::set<std::string>{"EMPTY.TXT", "MIXED.BIN", "NOISE.BIN", "NOISE1.BIN", "NOISE3.BIN", "ONE.TXT",
                                     "R.ZIP", "TEXT.TXT", "Z.ZIP"}));
}

// A run of a few small files starts no thread: starting a worker and
// waiting for it cost more than deflating them on the calling thread. A
// larger run still deflates on its workers. Threads counted by the calls
// strace records.
TEST_F(PkzipSafety, SmallRunDeflatesOnTheCallingThread) {
    auto text = [](size_t bytes) {
        std::string out;
        for (int i = 0; out.size() < bytes; ++i) out += "line " + std::to_string(i * 7919 % 100003) + " of the text\n";
        out.resize(bytes);
        return out;
    };
    struct Case {
        std::vector<std::pair<const char*, size_t>> files;
        bool threads;
    } cases[] = {
        {{{"ONE.TXT", 1400}}, false},
        {{{"A.TXT", 20000}, {"B.TXT", 30000}}, false},
        {{{"BIG.TXT", 3u << 20}}, true},
        {{{"C.TXT", 40000}, {"D.TXT", 40000}}, true},
    };
    int k = 0;
    for (const Case& t : cases) {
        std::string archive = "T" + std::to_string(++k) + ".ZIP", trace = c.Path("TRACE");
        std::vector<std::string> args = {"strace", "-f", "-o", trace, "-e", "trace=clone,clone3", Program("pkzip"), "-a",
                                         "C:\\" + archive};
        for (const auto& [name, bytes] : t.files) {
            c.Write(name, text(bytes));
            args.push_back(std::string("C:\\") + name);
        }
        ToolRun run = RunTool(args, ToolEnv{Drives(), c.path, "", false, "", 0});
        if (run.exitCode != 0 && ReadHostFile(trace).empty()) GTEST_SKIP() << "strace cannot trace here: " << run.out;
        ASSERT_EQ(run.exitCode, 0) << run.out;
        EXPECT_EQ(ReadHostFile(trace).find("clone") != std::string::npos, t.threads) << archive << ReadHostFile(trace);
        EXPECT_EQ(InfoZip({"unzip", "-tq", archive}).exitCode, 0) << archive;
        for (const auto& [name, bytes] : t.files) EXPECT_EQ(InfoZip({"unzip", "-p", archive, name}).out, text(bytes)) << name;
        std::remove(trace.c_str());
    }
}

// A run killed in the middle of its rewrite leaves the archive as it was
// and one file beside it, named after it; the next run removes that file.
TEST_F(PkzipSafety, KilledRewriteLeavesOneFileTheNextRunRemoves) {
    MakeArchive(c.Path("K.ZIP"), {{"BIG.BIN", NoiseBytes(size_t{100} << 20, 5), ""}, {"A.TXT", "a", ""}});
    std::string bytes = ReadHostFile(c.Path("K.ZIP"));
    c.Write("N.TXT", "new\n");
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        setenv("TULVEX_DRIVES", Drives().c_str(), 1);
        std::string program = Program("pkzip");
        execl(program.c_str(), program.c_str(), "-a", c.Path("K.ZIP").c_str(), c.Path("N.TXT").c_str(), nullptr);
        _exit(127);
    }
    bool killed = false;
    for (int i = 0; i < 100000 && !killed; ++i) {
        if (StatOf(c.Path("K.ZIP.$$$")).st_size > (off_t{1} << 20)) {
            kill(pid, SIGKILL);
            killed = true;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(killed) << "the rewrite was never seen under way";
    EXPECT_EQ(Entries(c.path), (std::set<std::string>{"K.ZIP", "K.ZIP.$$$", "N.TXT"}));
    EXPECT_EQ(ReadHostFile(c.Path("K.ZIP")), bytes);
    ToolRun run = Pkzip({"-a", "C:\\K.ZIP", "C:\\N.TXT"});
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_EQ(Entries(c.path), (std::set<std::string>{"K.ZIP", "N.TXT"}));
    EXPECT_EQ(InfoZip({"zipinfo", "-1", "K.ZIP"}).out, "BIG.BIN\nA.TXT\nN.TXT\n");
}

}  // namespace

