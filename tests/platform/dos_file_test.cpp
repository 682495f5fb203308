// Files on DOS paths: open, stamps, removal, renaming, temporary files.
#include "platform/disk/dos_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/disk/dos_error.h"
#include "platform/disk/dos_time.h"
#include "platform/disk/temp_mark.h"
#include "platform/drive_fixture.h"

namespace {

// lstat looks at the entry itself, so a dangling link counts as existing; stat would follow it and
// report nothing there.
bool HostExists(const std::string& hostPath) {
    struct stat st;
    return lstat(hostPath.c_str(), &st) == 0;
}

class DosFiles : public DriveFixture {};

TEST_F(DosFiles, OpenReadAndWrite) {
    c.Write("Notes/read me.txt", "line one\r\nline two\n");
    Init();
    // The host name has a space, which no DOS name may hold, so the file is reached by its alias:
    // the space is dropped and ~1 added.
    DosFilePtr in(DosOpen("NOTES\\README~1.TXT", "rb"));
    ASSERT_TRUE(in);
    char buffer[64] = {};
    // 8 + 2 + 8 + 1 bytes: the CR LF and the lone LF both arrive unchanged.
    EXPECT_EQ(std::fread(buffer, 1, sizeof buffer, in.get()), 19u);   // bytes as they are
    {
        // The inner scope closes the stream before the host file is read, since stdio may hold
        // written text in its buffer until then.
        DosFilePtr out(DosOpen("notes\\new.txt", "wb"));
        ASSERT_TRUE(out);
        std::fputs("x\r\n", out.get());
    }
    EXPECT_EQ(ReadHostFile(c.Path("Notes/NEW.TXT")), "x\r\n");
    {
        DosFilePtr out(DosOpen("NOTES\\NEW.TXT", "ab"));
        ASSERT_TRUE(out);
        std::fputs("y", out.get());
    }
    EXPECT_EQ(ReadHostFile(c.Path("Notes/NEW.TXT")), "x\r\ny");
    EXPECT_TRUE(DosFilePtr(DosOpen("C:\\NOTES\\NEW.TXT", "rb")));
    // On Linux fopen opens a directory for reading without complaint and only the later read
    // fails, so this null cannot be left to fopen.
    EXPECT_FALSE(DosFilePtr(DosOpen("C:\\NOTES", "rb")));
}

TEST_F(DosFiles, OpenedFilesAreClosedOnExec) {
    // A child program run while a file is open never inherits it.
    c.Write("A.TXT", "a");
    Init();
    for (const char* mode : {"rb", "r+b", "wb", "ab"}) {
        DosFilePtr file(DosOpen("C:\\A.TXT", mode));
        ASSERT_TRUE(file) << mode;
        int flags = fcntl(fileno(file.get()), F_GETFD);
        // The sign is tested first because a failed fcntl gives -1, which has the FD_CLOEXEC bit
        // set like all the others.
        EXPECT_TRUE(flags >= 0 && (flags & FD_CLOEXEC) != 0) << mode;
    }
}

TEST_F(DosFiles, OpenFailures) {
    c.MakeDir("dir");
    Init();
    // A missing last part is "file not found", and a missing folder before it is "path not found"
    // in either mode. An illegal new name also counts as a bad path, and a directory or the root
    // is refused as access denied.
    struct Case {
        const char* path;
        const char* mode;
        int error;
    } cases[] = {
        {"MISSING.TXT", "rb", kDosFileNotFound}, {"NODIR\\A.TXT", "rb", kDosPathNotFound},
        {"NODIR\\A.TXT", "wb", kDosPathNotFound}, {"DIR", "rb", kDosAccessDenied},
        {"DIR", "wb", kDosAccessDenied},         {"C:\\", "rb", kDosAccessDenied},
        {"BAD NAME.TXT", "wb", kDosPathNotFound}, {"Q:\\A.TXT", "rb", kDosInvalidDrive},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(DosOpen(k.path, k.mode), nullptr) << k.path;
        EXPECT_EQ(DosLastError(), k.error) << k.path << " " << k.mode;
    }
}

TEST_F(DosFiles, Stamps) {
    c.Write("a.txt", "12345");
    // The two entries are the access and the modification time. The fraction of a second must make
    // no difference, since the wanted stamp is worked out from the whole seconds alone.
    struct timespec times[2] = {{1000000000, 123456789}, {1000000000, 123456789}};
    ASSERT_EQ(utimensat(AT_FDCWD, c.Path("a.txt").c_str(), times, 0), 0);
    Init();
    uint16_t time = 0, date = 0, wantTime = 0, wantDate = 0;
    ASSERT_EQ(DosGetFileStamp("a.txt", time, date), kDosOk);
    // Takes the date before the time, the reverse of DosGetFileStamp. Both are uint16_t, so
    // swapped arguments would still compile.
    DosStampFromTime(1000000000, wantDate, wantTime);
    EXPECT_EQ(date, wantDate);
    EXPECT_EQ(time, wantTime);
    EXPECT_EQ(DosGetFileStamp("B.TXT", time, date), kDosFileNotFound);
    EXPECT_EQ(DosGetFileStamp("X\\B.TXT", time, date), kDosPathNotFound);
}

TEST_F(DosFiles, Remove) {
    c.Write("a.txt", "a");
    c.Write("b.txt", "b");
    c.Write("Long Name.txt", "l");
    c.MakeDir("dir");
    Init();
    EXPECT_EQ(DosRemove("DIR"), kDosAccessDenied);
    EXPECT_EQ(DosRemove("NONE.TXT"), kDosFileNotFound);
    EXPECT_EQ(DosRemove("LONGNA~1.TXT"), kDosOk);
    EXPECT_FALSE(HostExists(c.Path("Long Name.txt")));
    EXPECT_EQ(DosRemove("a.txt"), kDosOk);
    EXPECT_FALSE(HostExists(c.Path("a.txt")));
    // POSIX unlink asks for write rights on the folder, not on the file, so mode 0444 alone would
    // not keep the file and DosRemove has to refuse by itself. Root may write to the file whatever
    // its mode, so this part is left out for root.
    if (geteuid() != 0) {
        ASSERT_EQ(chmod(c.Path("b.txt").c_str(), 0444), 0);
        EXPECT_EQ(DosRemove("B.TXT"), kDosAccessDenied);   // read-only, as DOS keeps it
        EXPECT_TRUE(HostExists(c.Path("b.txt")));
    }
}

TEST_F(DosFiles, TempNamesAreFresh) {
    Init();
    char path[81];
    // An empty directory means the current one, here the root of C:. The call creates the empty
    // file as well as naming it, which is why the next call moves on to TMP2.
    ASSERT_EQ(DosCreateTemp("", path), kDosOk);
    EXPECT_STREQ(path, "C:\\TMP1.$$$");
    ASSERT_EQ(DosCreateTemp("C:\\", path), kDosOk);
    EXPECT_STREQ(path, "C:\\TMP2.$$$");
    EXPECT_EQ(ReadHostFile(c.Path("TMP1.$$$")), "");
}

TEST_F(DosFiles, TempNameKeepsThePathLimits) {
    auto [host, dos] = SevenLevels();
    // This folder really exists, so the length of its DOS path, 63 + 2 = 65, is the only reason
    // left for the second call to fail.
    c.MakeDir(host + "X");
    Init();
    char path[81];
    ASSERT_EQ(DosCreateTemp(dos.c_str(), path), kDosOk);   // a directory part of 63
    EXPECT_EQ(std::string(path), dos + "\\TMP1.$$$");
    EXPECT_EQ(DosCreateTemp((dos + "\\X").c_str(), path), kDosPathNotFound);   // 65
    // A failed call empties the buffer, so the name from the call before cannot be mistaken for a
    // new one.
    EXPECT_STREQ(path, "");
    EXPECT_FALSE(HostExists(c.Path(host + "X/TMP1.$$$")));
}

TEST_F(DosFiles, TempNamesNeverFollowOrReuse) {
    // Each case puts something in the way in folder sub, and the work file must take the lowest
    // number whose name is free. When only TMP2 is taken that is TMP1. The prepare functions
    // capture nothing, which lets them convert to plain function pointers.
    struct Case {
        const char* what;
        void (*prepare)(const TempDir& dir);
        const char* expected;
        const char* kept;   // host file that must still read "keep"
    } cases[] = {
        {"a file of the name", [](const TempDir& t) { t.Write("sub/TMP1.$$$", "keep"); }, "C:\\SUB\\TMP2.$$$",
         "sub/TMP1.$$$"},
        {"a case twin", [](const TempDir& t) { t.Write("sub/tmp1.$$$", "keep"); }, "C:\\SUB\\TMP2.$$$",
         "sub/tmp1.$$$"},
        {"a dangling link",
         [](const TempDir& t) {
             // Creating a file through this link would bring "target" into being, and the check on
             // "target" below would show it.
             t.MakeDir("sub");
             (void)!symlink(t.Path("target").c_str(), t.Path("sub/TMP1.$$$").c_str());
         },
         "C:\\SUB\\TMP2.$$$", nullptr},
        {"a link to a file",
         [](const TempDir& t) {
             t.Write("target", "keep");
             t.MakeDir("sub");
             (void)!symlink(t.Path("target").c_str(), t.Path("sub/TMP1.$$$").c_str());
         },
         "C:\\SUB\\TMP2.$$$", "target"},
        {"a directory", [](const TempDir& t) { t.MakeDir("sub/TMP1.$$$"); }, "C:\\SUB\\TMP2.$$$", nullptr},
        {"a gap", [](const TempDir& t) { t.Write("sub/TMP2.$$$", "keep"); }, "C:\\SUB\\TMP1.$$$", "sub/TMP2.$$$"},
    };
    for (const Case& k : cases) {
        TempDir drive;
        k.prepare(drive);
        // Maps C: to this case's own folder, so no file of an earlier case affects the numbering.
        Init("C=" + drive.path);
        char path[81];
        ASSERT_EQ(DosCreateTemp("C:\\SUB", path), kDosOk) << k.what;
        EXPECT_STREQ(path, k.expected) << k.what;
        if (k.kept) { EXPECT_EQ(ReadHostFile(drive.Path(k.kept)), "keep") << k.what; }
        // "target" may exist only in the case that wrote it. The null test comes first because a
        // std::string must not be built from a null pointer.
        EXPECT_EQ(HostExists(drive.Path("target")), k.kept && std::string(k.kept) == "target") << k.what;
        struct stat st;
        // The 7 skips "C:\SUB\", which leaves the bare file name to look up in the host folder.
        std::string made = drive.Path("sub/" + std::string(path + 7));
        // lstat again, so that a link under this name would not pass as a regular file.
        ASSERT_EQ(lstat(made.c_str(), &st), 0) << k.what;
        EXPECT_TRUE(S_ISREG(st.st_mode) && st.st_size == 0) << k.what;
    }
}

TEST_F(DosFiles, TempFileIsRemovedOnEveryWayOut) {
    Init();
    std::string made;
    {
        TempFile temp;
        ASSERT_EQ(temp.Create(), kDosOk);
        // Copied because temp and its path are gone after the scope, where the name is checked.
        made = temp.path;
        EXPECT_TRUE(HostExists(c.Path("TMP1.$$$")));
        // The first file is removed before a new name is chosen, so number 1 is free again; the
        // other order would give TMP2.
        ASSERT_EQ(temp.Create(), kDosOk);   // a second Create drops the first file
        EXPECT_STREQ(temp.path, "C:\\TMP1.$$$");
        EXPECT_FALSE(HostExists(c.Path("TMP2.$$$")));
    }
    EXPECT_EQ(made, "C:\\TMP1.$$$");
    EXPECT_FALSE(HostExists(c.Path("TMP1.$$$")));
    EXPECT_FALSE(HostExists(c.Path("TMP2.$$$")));
    TempFile failed;
    EXPECT_EQ(failed.Create("C:\\NODIR"), kDosPathNotFound);
    EXPECT_STREQ(failed.path, "");
}

// The shell's work files carry the mark of ours and hold their lock while
// they are owned. A TMPn.$$$ left by a killed run (marked, its lock free)
// is cleared when a work file is made in its folder, by the mark and lock
// alone (an attribute, or a record in the cache folder where the file
// system has none); one still held, and a user's file of such a name, stay
// and are passed by.
TEST_F(DosFiles, WorkFilesLeftByAKilledRunClearedOthersKept) {
    // Marks the file as a work file under its bare name. Closing the descriptor releases any lock
    // taken on it, so the file then looks like the leftover of a killed run.
    auto mark = [](const std::string& path) {
        int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        TempMark made;
        MarkTemp(fd, path.substr(path.rfind('/') + 1), made);
        close(fd);
    };
    struct Case {
        const char* what;
        bool marked;
        bool held;
        const char* records;    // TULVEX_TEST_TEMP_MARK
        const char* made;       // the new work file
    } cases[] = {
        {"a leftover", true, false, "", "C:\\TMP1.$$$"},
        {"a leftover marked by a record", true, false, "record", "C:\\TMP1.$$$"},
        {"a work file still held", true, true, "", "C:\\TMP2.$$$"},
        {"the user's file", false, false, "", "C:\\TMP2.$$$"},
    };
    for (const Case& k : cases) {
        TempDir drive, cache;
        // Both variables must be set before the file is marked, so that marking and the later
        // clearing look for the mark in the same place. The cache folder is a temporary one, which
        // keeps records out of the user's own.
        setenv("XDG_CACHE_HOME", cache.path.c_str(), 1);
        setenv("TULVEX_TEST_TEMP_MARK", k.records, 1);
        Init("C=" + drive.path, drive.path);
        drive.Write("TMP1.$$$", "left");
        if (k.marked) mark(drive.Path("TMP1.$$$"));
        // A flock lock belongs to the open file, not to the process, so this separate descriptor
        // stands in the way of Create just as another running program would.
        int held = k.held ? open(drive.Path("TMP1.$$$").c_str(), O_RDONLY) : -1;
        if (k.held) {
            ASSERT_EQ(flock(held, LOCK_EX), 0);
        }
        {
            TempFile work;
            ASSERT_EQ(work.Create(), kDosOk) << k.what;
            EXPECT_STREQ(work.path, k.made) << k.what;
            // The 3 skips "C:\". The old file held "left", so an empty one shows that the leftover
            // was replaced and not reused.
            EXPECT_EQ(ReadHostFile(drive.Path(work.path + 3)), "") << k.what;
            // Owned: another work file passes it by.
            TempFile second;
            ASSERT_EQ(second.Create(), kDosOk) << k.what;
            EXPECT_STRNE(second.path, work.path) << k.what;
        }
        // Closing frees the lock, so it waits until both work files are gone; a marked file with a
        // free lock would count as a leftover.
        if (held >= 0) close(held);
        // TMP1 stays only where it was passed by. In the first two cases it was cleared, its name
        // went to the new work file, and that file was removed at the end of the scope.
        EXPECT_EQ(HostExists(drive.Path("TMP1.$$$")), std::string(k.made) != "C:\\TMP1.$$$") << k.what;
        EXPECT_FALSE(HostExists(drive.Path("TMP2.$$$"))) << k.what;
        // A record must go together with its work file. The folder may also be missing altogether,
        // as when the marks were attributes.
        EXPECT_FALSE(std::filesystem::exists(cache.Path("tulvex/temps")) &&
                     !std::filesystem::is_empty(cache.Path("tulvex/temps")))
            << k.what;
        unsetenv("TULVEX_TEST_TEMP_MARK");
        unsetenv("XDG_CACHE_HOME");
    }
}

TEST_F(DosFiles, NotReadyDriveFailsEveryService) {
    // E: is mapped to a folder that was never made. The drive is therefore known but not ready,
    // which runs the handler, unlike a letter with no mapping.
    Init("C=" + c.path + ";E=" + d.Path("gone"));
    uint16_t time, date;
    char path[81];
    EXPECT_EQ(DosOpen("E:\\A.TXT", "rb"), nullptr);
    EXPECT_EQ(DosLastError(), kDosCriticalFail);
    EXPECT_EQ(DosOpen("E:\\A.TXT", "wb"), nullptr);
    EXPECT_EQ(DosLastError(), kDosCriticalFail);
    EXPECT_EQ(DosGetFileStamp("E:\\A.TXT", time, date), kDosCriticalFail);
    EXPECT_EQ(DosRemove("E:\\A.TXT"), kDosCriticalFail);
    EXPECT_EQ(DosCreateTemp("E:\\", path), kDosCriticalFail);
    // One call for each of the five operations above, so no service tries again by itself or
    // reports the same failure twice.
    EXPECT_EQ(criticalCalls.size(), 5u);
    for (const auto& call : criticalCalls) EXPECT_EQ(call, std::make_pair(4, 0));
}

}  // namespace
