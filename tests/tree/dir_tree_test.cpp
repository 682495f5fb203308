// The directory tree: the scan over temporary folders mapped as drives, the
// cache file's bytes, when a cache file is used, and the files a hostile or
// damaged cache can hold.
#include "tree/dir_tree.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "catalogue/archive.h"
#include "faults/fault_run.h"
#include "platform/disk/critical.h"
#include "platform/disk/dos_error.h"
#include "platform/disk/dos_search.h"
#include "platform/disk/drive_table.h"
#include "platform/disk/drives.h"
#include "platform/term/headless.h"
#include "platform/disk/program_files.h"
#include "platform/term/video.h"
#include "tree/tree_support.h"

namespace fs = std::filesystem;
using treetest::CacheBytes;
using treetest::TreeDrives;
using treetest::TreeText;

namespace {

// Obtains the tree in a child and reports it, the current directory and
// whether the "Reading directories" box was drawn.
HarnessResult Obtain(const TreeDrives& t, bool force = false, const std::vector<ScriptKey>& keys = {},
                     const std::function<void()>& before = {}) {
    return RunHeadless(t.Setup(keys), [&] {
        if (before) before();
        ObtainDirTree(force);
        char cur[66] = {};
        DosGetCurDir(0, cur);
        bool box = screenGrid[GridOffset(12, 8)] == 'R';
        Report("%s", TreeText().c_str());
        Report("cur %c:\\%s%s", 'A' + DosGetDrive(), cur, box ? " scanned" : "");
    });
}

// The example drive: DOS and UTIL in the root, BIN inside UTIL.
void MakeExample(const TempDir& drive) {
    drive.MakeDir("DOS");
    drive.MakeDir("UTIL/BIN");
    drive.Write("UTIL/README.TXT", "x");
}

const std::string kExampleBytes = CacheBytes({{"C:\\", 0}, {"DOS", 1}, {"UTIL", 1}, {"BIN", 2}});
// What a hand-written cache file holds, so a used cache shows: folders of
// the drive, not all of them.
const std::string kOldBytes = CacheBytes({{"C:\\", 0}, {"UTIL", 1}});

TEST(DirTreeScan, ExampleDriveAndItsCacheBytes) {
    TreeDrives t;
    MakeExample(t.drive);
    HarnessResult r = Obtain(t);
    ASSERT_EQ(r.how, HarnessResult::Returned) << r.stdErr;
    EXPECT_EQ(r.report, "C:\\ 0|DOS 1|UTIL 1|BIN 2\ncur C:\\ scanned\n");
    EXPECT_EQ(ReadHostFile(t.CachePath()), kExampleBytes);
    // Nothing else is left beside it and its companion: the temporary files
    // were renamed.
    EXPECT_EQ(std::distance(fs::directory_iterator(t.program.path), fs::directory_iterator()), 4);
}

TEST(DirTreeScan, RootAloneAndCurrentDirectoryKept) {
    TreeDrives t;
    t.drive.Write("FILE.TXT", "x");
    HarnessResult r = Obtain(t);
    EXPECT_EQ(r.report, "C:\\ 0\ncur C:\\ scanned\n");
    EXPECT_EQ(ReadHostFile(t.CachePath()), std::string("\x0E\x6A" "C:\\\x04" "0\x04\x0E"));

    MakeExample(t.drive);
    HarnessSetup setup = t.Setup();
    setup.startDir = t.drive.Path("UTIL/BIN");
    r = RunHeadless(setup, [] {
        ObtainDirTree(true);
        char cur[66] = {};
        DosGetCurDir(0, cur);
        Report("%s|%s", TreeText().c_str(), cur);
    });
    EXPECT_EQ(r.report, "C:\\ 0|DOS 1|UTIL 1|BIN 2|UTIL\\BIN\n");
}

// The box reaches the terminal before the scan reads the drive: the first
// flush that shows it makes a folder, which the scan then finds.
std::string lateFolder;
bool boxAtFlush = false;
void OnFlush() {
    if (boxAtFlush || screenGrid[GridOffset(12, 8)] != 'R') return;
    boxAtFlush = true;
    fs::create_directory(lateFolder);
}

TEST(DirTreeScan, ReadingDirectoriesBoxShownBeforeTheScan) {
    TreeDrives t;
    t.drive.MakeDir("A");
    std::string late = t.drive.Path("LATE");
    HarnessResult r = RunHeadless(t.Setup(), [late] {
        lateFolder = late;
        headlessFlushHook = OnFlush;
        ScanDirTree();
        Report("%s", TreeText().c_str());
    });
    EXPECT_EQ(r.report, "C:\\ 0|A 1|LATE 1\n") << r.stdErr;
    const ScreenShot& s = r.screen;
    EXPECT_EQ(s.Text(12, 8, 19), "Reading directories") << s.Dump();
    EXPECT_EQ(s.Char(11, 6), 0xDA);
    EXPECT_EQ(s.Char(13, 28), 0xD9);
    EXPECT_EQ(s.Char(12, 7), ' ');
    EXPECT_EQ(s.Attr(11, 6), 0x4F);
    EXPECT_EQ(s.Attr(12, 27), 0x4F);
}

// Hidden host entries (dot names) and plain files are not directories of
// the tree; siblings come in the search's order.
TEST(DirTreeScan, HiddenDirectoriesLeftOut) {
    TreeDrives t;
    t.drive.MakeDir(".hidden/INSIDE");
    t.drive.MakeDir("B");
    t.drive.MakeDir("A/.cache");
    t.drive.Write("A.TXT", "x");
    HarnessResult r = Obtain(t);
    EXPECT_EQ(r.report, "C:\\ 0|A 1|B 1\ncur C:\\ scanned\n");
}

// A full table: the root's folders (on the way to the current directory,
// the root) are all held, the places left go in depth-first order.
TEST(DirTreeScan, FullTableHoldsTheRootsFoldersThenDepthFirstOrder) {
    TreeDrives t;
    // 25 folders of 20: 525 directories, 27 beyond the table.
    for (int i = 0; i < 25; ++i)
        for (int j = 0; j < 20; ++j) t.drive.MakeDir("D" + std::to_string(100 + i) + "/S" + std::to_string(100 + j));
    HarnessResult r = RunHeadless(t.Setup(), [] {
        ObtainDirTree(false);
        Report("%d %s %d|%s %d|%s %d|%d", TreeNodeCount(dirTree), dirTree[463].name, dirTree[463].depth,
               dirTree[484].name, dirTree[484].depth, dirTree[498].name, dirTree[498].depth, dirTree[499].name[0]);
    });
    // Each folder and its children take 21 nodes: D123 is node 484 and
    // keeps 13 children, the last place is D124's.
    EXPECT_EQ(r.report, "499 D122 1|D123 1|D124 1|0\n");
    // The file of a full table is read back whole.
    r = RunHeadless(t.Setup(), [] {
        ObtainDirTree(false);
        Report("%d %s", TreeNodeCount(dirTree), screenGrid[GridOffset(12, 8)] == 'R' ? "scanned" : "cached");
    });
    EXPECT_EQ(r.report, "499 cached\n");
}

// A link back up the tree is a leaf; the scan ends and keeps its cache.
TEST(DirTreeScan, LinkCycleIsALeaf) {
    TreeDrives t;
    t.drive.MakeDir("A/B");
    fs::create_directory_symlink("..", t.drive.Path("A/B/UP"));
    fs::create_directory_symlink(t.drive.path, t.drive.Path("ROOT"));
    HarnessResult r = Obtain(t);
    EXPECT_EQ(r.report, "C:\\ 0|A 1|B 2|UP 3|ROOT 1\ncur C:\\ scanned\n");
    EXPECT_EQ(ReadHostFile(t.CachePath()), CacheBytes({{"C:\\", 0}, {"A", 1}, {"B", 2}, {"UP", 3}, {"ROOT", 1}}));
}

// The scan names and orders a folder's sub-directories exactly as a search
// for "*.*" with the directory attribute does, at every level: aliases for
// names that are no 8.3 name (given among the files' names too), case
// twins, links to folders, and neither hidden folders, files, nor links
// whose target is missing.
TEST(DirTreeScan, NamesAndOrderAsTheSearch) {
    TreeDrives t;
    for (const char* name : {"Long Folder", "Long Folder 2", "docs", "DOCS", "Docs", "b.dir", "zz", "UPPER"})
        t.drive.MakeDir(name);
    t.drive.Write("Long Fold", "x");   // a file, given LONGFO~1 before the folders
    t.drive.Write("plain.txt", "x");
    t.drive.MakeDir(".hidden");
    t.drive.MakeDir("docs/Sub Folder");
    t.drive.MakeDir("docs/sub");
    fs::create_directory_symlink(t.drive.Path("zz"), t.drive.Path("link"));
    fs::create_symlink(t.drive.Path("missing"), t.drive.Path("dangling"));
    HarnessResult r = RunHeadless(t.Setup(), [] {
        ObtainDirTree(true);
        Report("%s", TreeText().c_str());
        // The search's sub-directories of the root and of "docs".
        for (const char* pattern : {"C:\\*.*", "C:\\DOCS~2\\*.*"}) {
            std::string names;
            DosFind find;
            for (int result = DosFindFirst(pattern, kAttrDirectory, find); result == kDosOk; result = DosFindNext(find))
                if ((find.attrib & kAttrDirectory) && find.name[0] != '.') names += std::string(find.name) + ",";
            Report("%s", names.c_str());
        }
    });
    ASSERT_EQ(r.how, HarnessResult::Returned) << r.stdErr;
    EXPECT_EQ(r.report,
              "C:\\ 0|DOCS 1|DOCS~1 1|LONGFO~2 1|LONGFO~3 1|UPPER 1|B.DIR 1|DOCS~2 1|SUBFOL~1 2|SUB 2|LINK 1|ZZ 1\n"
              "DOCS,DOCS~1,LONGFO~2,LONGFO~3,UPPER,B.DIR,DOCS~2,LINK,ZZ,\n"
              "SUBFOL~1,SUB,\n");
}

// Directories whose path would pass 64 characters are not in the tree, so
// the file the scan writes is always one it accepts again.
TEST(DirTreeScan, PathsWithinSixtyFourCharacters) {
    TreeDrives t;
    // "\ABCDEFGH" is 9 characters: seven levels make 63, the eighth 72.
    std::string path;
    for (int i = 0; i < 8; ++i) path += (i ? "/" : "") + std::string("ABCDEFG") + static_cast<char>('0' + i);
    t.drive.MakeDir(path);
    HarnessResult r = RunHeadless(t.Setup(), [] {
        ObtainDirTree(false);
        Report("%d %s", TreeNodeCount(dirTree), dirTree[7].name);
        screenGrid[GridOffset(12, 8)] = ' ';
        ObtainDirTree(false);
        Report("%d %s", TreeNodeCount(dirTree), screenGrid[GridOffset(12, 8)] == 'R' ? "scanned" : "cached");
    });
    EXPECT_EQ(r.report, "8 ABCDEFG6\n8 cached\n");
}

// When the cache file is used: only when written today, never for A: and
// B:, never with force; every scan rewrites it with today's date.
TEST(DirTreeCache, WhenTheFileIsUsed) {
    struct Case {
        const char* what;
        char letter;
        int days;
        bool force;
        bool used;
        bool otherMonth = false;   // today's day of the month in January (in March when it is January)
        bool lastYear = false;     // today's day and month a year ago
    } cases[] = {
        {"today", 'C', 0, false, true},
        {"yesterday", 'C', -1, false, false},
        {"tomorrow", 'C', 1, false, false},
        {"same day, another month", 'C', 0, false, false, true},
        {"same day and month, last year", 'C', 0, false, false, false, true},
        {"force", 'C', 0, true, false},
        {"drive A", 'A', 0, false, false},
        {"drive B", 'B', 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TreeDrives t;
        MakeExample(t.drive);
        std::string old = kOldBytes;
        old[2] = c.letter;
        t.WriteCache(old, c.days, c.letter);
        if (c.otherMonth || c.lastYear) {
            int year, month, day;
            treetest::DateFromToday(0, year, month, day);
            if (c.otherMonth) month = month == 1 ? 3 : 1;   // both have 31 days
            if (c.lastYear) --year;
            SetHostMtime(t.CachePath(c.letter), year, month, day, 12, 0, 0);
        }
        HarnessSetup setup = t.Setup();
        setup.drives = {{c.letter, t.drive.path}};
        bool force = c.force;
        HarnessResult r = RunHeadless(setup, [force] {
            ObtainDirTree(force);
            Report("%s", TreeText().c_str());
        });
        std::string root = std::string(1, c.letter) + ":\\ 0";
        EXPECT_EQ(r.report, (c.used ? root + "|UTIL 1" : root + "|DOS 1|UTIL 1|BIN 2") + "\n");
        std::string expected = kExampleBytes;
        expected[2] = c.letter;
        EXPECT_EQ(ReadHostFile(t.CachePath(c.letter)), c.used ? old : expected);
        int year, month, day;
        treetest::DateFromToday(0, year, month, day);
        struct stat st;
        ASSERT_EQ(stat(t.CachePath(c.letter).c_str(), &st), 0);
        struct tm local;
        localtime_r(&st.st_mtime, &local);
        EXPECT_EQ(local.tm_mday, day);
        EXPECT_EQ(local.tm_mon + 1, month);
    }
}

// Today's file is used only while every folder in it is a folder on the
// drive as it is now: a letter mapped to another folder since, or a folder
// gone, removed or replaced, means the drive is scanned. Folders added
// since do not (F8 finds them).
TEST(DirTreeCache, UsedOnlyWhileItsFoldersAreThere) {
    const std::string cached =
        CacheBytes({{"C:\\", 0}, {"DOS", 1}, {"UTIL", 1}, {"BIN", 2}, {"LONGFO~1", 1}});
    struct Case {
        const char* what;
        std::vector<const char*> folders;
        const char* file;       // a plain file made there, or ""
        const char* dangling;   // a link to nowhere made there, or ""
        bool used;
    } cases[] = {
        {"the same folders", {"DOS", "UTIL/BIN", "Long Folder"}, "", "", true},
        {"host names in lower case", {"dos", "util/bin", "Long Folder"}, "", "", true},
        {"a folder added since", {"DOS", "UTIL/BIN", "Long Folder", "NEW"}, "", "", true},
        {"another folder mapped", {"OTHER/X"}, "", "", false},
        {"a sub-folder gone", {"DOS", "UTIL", "Long Folder"}, "", "", false},
        {"an alias gone", {"DOS", "UTIL/BIN"}, "", "", false},
        {"a folder now a file", {"UTIL/BIN", "Long Folder"}, "DOS", "", false},
        {"a link to a folder gone", {"UTIL/BIN", "Long Folder"}, "", "DOS", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TreeDrives t;
        for (const char* folder : c.folders) t.drive.MakeDir(folder);
        if (c.file[0]) t.drive.Write(c.file, "x");
        if (c.dangling[0]) fs::create_directory_symlink(t.drive.Path("gone"), t.drive.Path(c.dangling));
        t.WriteCache(cached);
        HarnessResult r = Obtain(t);
        ASSERT_EQ(r.how, HarnessResult::Returned) << r.stdErr;
        if (c.used) {
            EXPECT_EQ(r.report, "C:\\ 0|DOS 1|UTIL 1|BIN 2|LONGFO~1 1\ncur C:\\\n");
            EXPECT_EQ(ReadHostFile(t.CachePath()), cached);
        } else {
            EXPECT_NE(r.report.find(" scanned"), std::string::npos) << r.report;
            EXPECT_NE(ReadHostFile(t.CachePath()), cached);
        }
    }
}

// Every file a scan could not have written is refused, never read past its
// table or its fields: the drive is scanned instead.
TEST(DirTreeCache, HostileAndDamagedFilesAreRefused) {
    auto many = [](int count) {
        std::vector<std::pair<std::string, int>> nodes{{"C:\\", 0}};
        for (int i = 0; i < count; ++i) nodes.push_back({"D" + std::to_string(i), 1});
        return CacheBytes(nodes);
    };
    std::string deep = "\x0E\x6A" "C:\\\x04" "0\x04";
    for (int i = 1; i <= 7; ++i) deep += "ABCDEFGH\x04" + std::to_string(i) + "\x04";
    struct Case {
        const char* what;
        std::string bytes;
        bool usable;
    } cases[] = {
        {"the example", kExampleBytes, true},
        {"63 characters deep", deep + "\x0E", true},
        {"498 sub-directories", many(498), true},
        {"a depth with leading zero", "\x0E\x6A" "C:\\\x04" "0\x04" "A\x04" "01\x04\x0E", true},
        {"empty", "", false},
        {"first byte", "\x0F\x6A" "C:\\\x04" "0\x04\x0E", false},
        {"second byte", "\x0E\x6B" "C:\\\x04" "0\x04\x0E", false},
        {"header alone", "\x0E\x6A", false},
        {"no end mark", kExampleBytes.substr(0, kExampleBytes.size() - 1), false},
        {"cut in a name", kExampleBytes.substr(0, 12), false},
        {"cut in a depth", kExampleBytes.substr(0, 8), false},
        {"no records", "\x0E\x6A\x0E", false},
        {"end mark inside a name", "\x0E\x6A" "C:\\\x04" "0\x04" "DO\x0E", false},
        {"499 sub-directories", many(499), false},
        {"13-byte name", "\x0E\x6A" "C:\\\x04" "0\x04" "ABCDEFGH.IJKL\x04" "1\x04\x0E", false},
        {"three-digit depth", "\x0E\x6A" "C:\\\x04" "0\x04" "A\x04" "100\x04\x0E", false},
        {"depth 0xFF", "\x0E\x6A" "C:\\\x04" "0\x04" "A\x04\xFF\x04\x0E", false},
        {"depth with a sign", "\x0E\x6A" "C:\\\x04" "0\x04" "A\x04-1\x04\x0E", false},
        {"empty depth", "\x0E\x6A" "C:\\\x04" "0\x04" "A\x04\x04\x0E", false},
        {"empty name", "\x0E\x6A" "C:\\\x04" "0\x04\x04" "1\x04\x0E", false},
        {"depth jumps", "\x0E\x6A" "C:\\\x04" "0\x04" "A\x04" "5\x04\x0E", false},
        {"second root", "\x0E\x6A" "C:\\\x04" "0\x04" "A\x04" "0\x04\x0E", false},
        {"root of another drive", "\x0E\x6A" "D:\\\x04" "0\x04" "A\x04" "1\x04\x0E", false},
        {"root at depth 1", "\x0E\x6A" "C:\\\x04" "1\x04\x0E", false},
        {"first record not the root", "\x0E\x6A" "DOS\x04" "0\x04\x0E", false},
        {"blank in a name", "\x0E\x6A" "C:\\\x04" "0\x04" "A B\x04" "1\x04\x0E", false},
        {"backslash in a name", "\x0E\x6A" "C:\\\x04" "0\x04" "A\\B\x04" "1\x04\x0E", false},
        {"control byte in a name", "\x0E\x6A" "C:\\\x04" "0\x04" "A\x01" "B\x04" "1\x04\x0E", false},
        {"lower case", "\x0E\x6A" "C:\\\x04" "0\x04" "dos\x04" "1\x04\x0E", false},
        {"dot dot", "\x0E\x6A" "C:\\\x04" "0\x04" "..\x04" "1\x04\x0E", false},
        {"path past 64", deep + "ABCDEFGH\x04" "8\x04\x0E", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TreeTable tree;
        auto bytes = reinterpret_cast<const uint8_t*>(c.bytes.data());
        EXPECT_EQ(ParseTreeCache(bytes, c.bytes.size(), 'C', tree), c.usable);
    }
    // Through the program: a refused file is replaced by a scan's.
    for (const char* what : {"second byte", "no end mark", "depth 0xFF"}) {
        SCOPED_TRACE(what);
        const Case* c = &cases[0];
        while (std::string(c->what) != what) ++c;
        TreeDrives t;
        MakeExample(t.drive);
        t.WriteCache(c->bytes);
        HarnessResult r = Obtain(t);
        EXPECT_EQ(r.report, "C:\\ 0|DOS 1|UTIL 1|BIN 2\ncur C:\\ scanned\n");
        EXPECT_EQ(ReadHostFile(t.CachePath()), kExampleBytes);
    }
}

// The cache is read in the retry pattern: Retry reads again, Abort gives up
// and the drive is scanned.
TEST(DirTreeCache, RetryAndAbortWhileReading) {
    for (bool retry : {true, false}) {
        SCOPED_TRACE(retry ? "retry" : "abort");
        TreeDrives t;
        MakeExample(t.drive);
        t.WriteCache(kOldBytes);
        HarnessResult r = Obtain(t, false, {K(KeyChar(retry ? 'r' : 'a'))},
                                 [] { InjectCriticalErrors('Z' - 'A', 1); });
        EXPECT_EQ(r.report, retry ? "C:\\ 0|UTIL 1\ncur C:\\\n" : "C:\\ 0|DOS 1|UTIL 1|BIN 2\ncur C:\\ scanned\n");
    }
}

// A link planted under the cache file's name is replaced, never written
// through; a directory there makes the write fail harmlessly.
TEST(DirTreeCache, WriteNeverFollowsALink) {
    TreeDrives t;
    TempDir elsewhere;
    elsewhere.Write("victim", "keep");
    fs::create_symlink(elsewhere.Path("victim"), t.CachePath());
    HarnessResult r = Obtain(t);
    EXPECT_EQ(r.report, "C:\\ 0\ncur C:\\ scanned\n");
    EXPECT_EQ(ReadHostFile(elsewhere.Path("victim")), "keep");
    EXPECT_FALSE(fs::is_symlink(t.CachePath()));
    EXPECT_EQ(ReadHostFile(t.CachePath()), CacheBytes({{"C:\\", 0}}));

    TreeDrives blocked;
    fs::create_directory(blocked.CachePath());
    r = Obtain(blocked);
    EXPECT_EQ(r.report, "C:\\ 0\ncur C:\\ scanned\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(blocked.program.path), fs::directory_iterator()), 3);
}

// A scan that met a failure (here the drive not ready from the first
// directory change on) writes no file: the next time scans again.
TEST(DirTreeCache, NoFileAfterAFailedScan) {
    TreeDrives t;
    MakeExample(t.drive);
    HarnessResult r = Obtain(t, true, {K(KeyChar('a')), K(KeyChar('a'))},
                             [] { InjectCriticalErrors('C' - 'A', 2); });
    EXPECT_EQ(r.how, HarnessResult::Returned) << r.stdErr;
    EXPECT_EQ(r.report, "C:\\ 0\ncur C:\\ scanned\n");
    EXPECT_FALSE(fs::exists(t.CachePath()));
}

// As a user who may not enter a folder, or may enter it but not list it:
// it stays a leaf, its siblings are scanned, and the incomplete tree is not
// cached. Root passes every permission, so the child drops to nobody; all
// it needs lies in folders under /tmp opened to it.
TEST(DirTreeCache, FolderTheUserMayNotEnterOrList) {
    struct Case {
        const char* what;
        mode_t mode;
    } cases[] = {{"listed, not enterable", 0644}, {"enterable, not listed", 0311}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TreeDrives t;
        t.drive.MakeDir("A");
        t.drive.MakeDir("LOCKED/INNER");
        t.drive.MakeDir("ZED/SUB");
        treetest::OpenToAll(t.drive.path);
        for (const char* dir : {"A", "LOCKED/INNER", "ZED", "ZED/SUB"}) treetest::OpenToAll(t.drive.Path(dir));
        treetest::OpenToAll(t.drive.Path("LOCKED"), c.mode);
        treetest::OpenToAll(t.program.path, 0777);
        HarnessResult r = Obtain(t, false, {}, [] {
            if (!treetest::DropToNobody()) Report("cannot drop privileges");
        });
        ASSERT_EQ(r.how, HarnessResult::Returned) << r.stdErr;
        if (r.report.find("cannot drop") != std::string::npos) GTEST_SKIP() << "cannot run as an unprivileged user";
        EXPECT_EQ(r.report, "C:\\ 0|A 1|LOCKED 1|ZED 1|SUB 2\ncur C:\\ scanned\n");
        EXPECT_FALSE(fs::exists(t.CachePath()));
        treetest::OpenToAll(t.drive.Path("LOCKED"), 0755);
    }
}

// A program directory the user cannot write (an installed copy): the cache
// lives in the user's cache directory, written and read back there; with
// neither variable set nothing is cached and nothing fails.
TEST(DirTreeCache, UserCacheDirectoryWhenProgramDirectoryIsReadOnly) {
    struct Case {
        const char* what;
        bool xdg, home;
        const char* file;   // relative to the fallback folder, "" none
    } cases[] = {
        {"XDG_CACHE_HOME", true, true, "xdg/tulvex/TULVEXC.TRE"},
        {"HOME", false, true, "home/.cache/tulvex/TULVEXC.TRE"},
        {"neither", false, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TreeDrives t;
        MakeExample(t.drive);
        TempDir user;
        user.MakeDir("xdg");
        user.MakeDir("home");
        treetest::OpenToAll(t.drive.path);
        for (const char* dir : {"DOS", "UTIL", "UTIL/BIN"}) treetest::OpenToAll(t.drive.Path(dir));
        // Root-owned and read-only: nobody cannot write here (nor can the
        // owner, when the tests do not run as root).
        treetest::OpenToAll(t.program.path, 0555);
        treetest::OpenToAll(user.path, 0777);
        treetest::OpenToAll(user.Path("xdg"), 0777);
        treetest::OpenToAll(user.Path("home"), 0777);
        std::string xdg = c.xdg ? user.Path("xdg") : "", home = c.home ? user.Path("home") : "";
        auto prepare = [xdg, home] {
            if (!treetest::DropToNobody()) Report("cannot drop privileges");
            if (xdg.empty()) unsetenv("XDG_CACHE_HOME"); else setenv("XDG_CACHE_HOME", xdg.c_str(), 1);
            if (home.empty()) unsetenv("HOME"); else setenv("HOME", home.c_str(), 1);
        };
        HarnessResult r = RunHeadless(t.Setup(), [&] {
            prepare();
            ObtainDirTree(false);
            Report("%s", TreeText().c_str());
            // Read back from where it went: this time without a scan.
            dirTree = {};
            Report("%s", LoadTreeCache() ? TreeText().c_str() : "not loaded");
        });
        ASSERT_EQ(r.how, HarnessResult::Returned) << r.stdErr;
        if (r.report.find("cannot drop") != std::string::npos) GTEST_SKIP() << "cannot run as an unprivileged user";
        std::string file = c.file[0] ? user.Path(c.file) : "";
        std::string tree = "C:\\ 0|DOS 1|UTIL 1|BIN 2";
        EXPECT_EQ(r.report, tree + "\n" + (file.empty() ? "not loaded" : tree) + "\n");
        EXPECT_FALSE(fs::exists(t.CachePath()));
        for (const auto& entry : fs::recursive_directory_iterator(user.path))
            if (entry.path().filename() == "TULVEXC.TRE") {
                EXPECT_EQ(entry.path().string(), file);
            }
        if (!file.empty()) {
            EXPECT_EQ(ReadHostFile(file), kExampleBytes);
        }
        treetest::OpenToAll(t.program.path, 0755);
    }
}

}  // namespace

namespace {

// The tree as text without the nodes named N..., then how many of those
// there were and the last one.
std::string TreeWithoutCrowd() {
    std::string text, last;
    int crowd = 0;
    for (int i = 0; i < TreeNodeCount(dirTree); ++i) {
        const TreeNode& node = dirTree[static_cast<size_t>(i)];
        if (node.name[0] == 'N') {
            ++crowd;
            last = node.name;
            continue;
        }
        if (!text.empty()) text += '|';
        text += std::string(node.name) + ' ' + std::to_string(node.depth);
    }
    return text + " " + std::to_string(crowd) + " " + last;
}

// A crowd of 600 folders in A fills the table before the scan reaches M
// and Z, which come after it. Whatever the crowd, the tree holds the way to
// the current directory and to the ZIP in use's folder, and their
// sub-folders; the crowd gets the places left, in search order. A cache of
// the day is used while it holds the way to the current directory and
// scanned again when it does not.
TEST(DirTreeScan, WaysToTheCurrentDirectoryAndTheZipsFolderComeFirst) {
    TreeDrives t;
    for (int i = 0; i < 600; ++i) {
        char name[8];
        std::snprintf(name, sizeof name, "N%03d", i);
        t.drive.MakeDir(std::string("A/") + name);
    }
    t.drive.MakeDir("M/ZIPS/INNER");
    t.drive.MakeDir("Z/OTHER/DEEPER");
    t.drive.MakeDir("Z/WORK/SUB1/DEEPER");
    t.drive.MakeDir("Z/WORK/SUB2");
    struct Case {
        const char* what;
        const char* start;
        const char* zip;
        const char* tree;
        bool scanned;
    } cases[] = {
        {"the way to both, their sub-folders, then the crowd", "Z/WORK", "C:\\M\\ZIPS\\X.ZIP",
         "C:\\ 0|A 1|M 1|ZIPS 2|INNER 3|Z 1|OTHER 2|WORK 2|SUB1 3|SUB2 3 489 N488", true},
        {"the same again: the day's file", "Z/WORK", "C:\\M\\ZIPS\\X.ZIP",
         "C:\\ 0|A 1|M 1|ZIPS 2|INNER 3|Z 1|OTHER 2|WORK 2|SUB1 3|SUB2 3 489 N488", false},
        {"a folder the file holds", "Z/OTHER", "", "C:\\ 0|A 1|M 1|ZIPS 2|INNER 3|Z 1|OTHER 2|WORK 2|SUB1 3|SUB2 3 489 N488",
         false},
        {"a folder the file lacks", "Z/WORK/SUB1/DEEPER", "",
         "C:\\ 0|A 1|M 1|Z 1|OTHER 2|WORK 2|SUB1 3|DEEPER 4|SUB2 3 490 N489", true},
        {"deep in the crowd, more folders than places", "A/N550", "",
         "C:\\ 0|A 1|M 1|Z 1 495 N550", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HarnessSetup setup = t.Setup();
        setup.startDir = t.drive.Path(c.start);
        std::string zip = c.zip;
        HarnessResult r = RunHeadless(setup, [zip] {
            std::snprintf(archive.zipPath, sizeof archive.zipPath, "%s", zip.c_str());
            ObtainDirTree(false);
            bool box = screenGrid[GridOffset(12, 8)] == 'R';
            Report("%s%s", TreeWithoutCrowd().c_str(), box ? " scanned" : "");
        });
        ASSERT_EQ(r.how, HarnessResult::Returned) << r.stdErr;
        EXPECT_EQ(r.report, std::string(c.tree) + (c.scanned ? " scanned" : "") + "\n");
    }
}

// Beside each cache its companion names the folder it was scanned from and
// the bytes written with it: a file of the day for another folder, or one
// replaced since (the root alone fits every drive: every folder in it is
// there), is not used.
TEST(DirTreeCache, UsedOnlyForTheFolderItWasScannedFrom) {
    const std::string rootOnly = CacheBytes({{"C:\\", 0}});
    struct Case {
        const char* what;
        int companion;   // 0 the drive's own, 1 none, 2 another folder's, 3 other bytes', 4 damaged
        bool used;
    } cases[] = {
        {"scanned from this folder", 0, true},
        {"no companion", 1, false},
        {"scanned from another folder", 2, false},
        {"written for other bytes", 3, false},
        {"damaged", 4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TreeDrives t;
        MakeExample(t.drive);
        TempDir other;
        t.WriteCache(rootOnly);
        if (c.companion == 1) fs::remove(t.IdentityPath());
        if (c.companion == 2) treetest::WriteCacheFiles(t.program.path, 'C', rootOnly, other.path);
        if (c.companion == 3) {
            treetest::WriteCacheFiles(t.program.path, 'C', kOldBytes, t.drive.path);
            treetest::WriteCacheFiles(t.program.path, 'C', rootOnly, "");
        }
        if (c.companion == 4) t.program.Write("TULVEXC.TID", "tulvex-tree 1 2 3\n");
        HarnessResult r = Obtain(t);
        ASSERT_EQ(r.how, HarnessResult::Returned) << r.stdErr;
        EXPECT_EQ(r.report, c.used ? "C:\\ 0\ncur C:\\\n" : "C:\\ 0|DOS 1|UTIL 1|BIN 2\ncur C:\\ scanned\n");
    }
    // Through two runs: the day's file of an empty folder's scan is not the
    // tree of another folder mapped as the same letter.
    TreeDrives t;
    TempDir empty;
    MakeExample(t.drive);
    HarnessSetup setup = t.Setup();
    setup.drives = {{'C', empty.path}};
    HarnessResult r = RunHeadless(setup, [] { ObtainDirTree(false); });
    ASSERT_EQ(ReadHostFile(t.CachePath()), rootOnly);
    r = Obtain(t);
    EXPECT_EQ(r.report, "C:\\ 0|DOS 1|UTIL 1|BIN 2\ncur C:\\ scanned\n");
}

// A program directory that is not the build's (an installed copy, here
// one root may write) is never written: the cache and its companion go
// into the user's cache folder and are read back from there.
TEST(DirTreeCache, InstalledCopyKeepsItsCacheInTheUsersFolder) {
    TreeDrives t;
    MakeExample(t.drive);
    fs::remove(t.program.Path(kBuildMarkName));
    HarnessResult r = RunHeadless(t.Setup(), [] {
        ObtainDirTree(false);
        dirTree = {};
        Report("%s", LoadTreeCache() ? TreeText().c_str() : "not loaded");
    });
    ASSERT_EQ(r.how, HarnessResult::Returned) << r.stdErr;
    std::string cache = treetest::UserCacheFolder();
    EXPECT_EQ(r.report, "C:\\ 0|DOS 1|UTIL 1|BIN 2\n");
    EXPECT_EQ(ReadHostFile(cache + "/TULVEXC.TRE"), kExampleBytes);
    EXPECT_TRUE(fs::exists(cache + "/TULVEXC.TID"));
    EXPECT_EQ(std::distance(fs::directory_iterator(t.program.path), fs::directory_iterator()), 1);
}

}  // namespace

namespace {

// Run only from the test below, in a child program (hence disabled): the
// drive C: and the program folder come from the environment. Abort answers
// the box a device failure raises.
TEST(DirTreeFaults, DISABLED_Scan) {
    const char* c = std::getenv("TREE_FAULT_C");
    const char* program = std::getenv("TREE_FAULT_PROGRAM");
    ASSERT_TRUE(c != nullptr && program != nullptr);
    HarnessSetup setup;
    setup.drives = {{'C', c}};
    setup.programHostPath = std::string(program) + "/tulvex";
    setup.keys = {K(KeyChar('a')), K(KeyChar('a')), K(KeyChar('a'))};
    HarnessResult r = RunHeadless(setup, [] {
        ObtainDirTree(false);
        Report("%s", TreeText().c_str());
    });
    std::printf("how %d tree %s", static_cast<int>(r.how), r.report.c_str());
}

// A folder whose listing fails after it was opened (the Nth read of a
// folder's entries fails, for every N until a scan makes fewer reads, with
// an I/O error and with a FUSE folder's "not connected"): the tree shows
// what was read, and no cache file is written for the day; a scan that met
// no failure writes it.
TEST(DirTreeFaults, ListingThatFailsWritesNoCache) {
    for (int code : {EIO, ENOTCONN}) {
        for (long n = 1;; ++n) {
            ASSERT_LT(n, 100) << "the listings never end";
            TreeDrives t;
            MakeExample(t.drive);
            FaultChildRun run = RunCaseFailing("DirTreeFaults.DISABLED_Scan", t.drive.path, n, code,
                                               {{"TULVEX_FAIL_LISTINGS", "1"},
                                                {"TREE_FAULT_C", t.drive.path},
                                                {"TREE_FAULT_PROGRAM", t.program.path}});
            std::string what = "read " + std::to_string(n) + " failing with " + std::strerror(code) + "\n" + run.log;
            ASSERT_NE(run.out.find("how 0 tree C:\\ 0"), std::string::npos) << what << run.out;
            if (!run.failed) {
                EXPECT_NE(run.out.find("tree C:\\ 0|DOS 1|UTIL 1|BIN 2\n"), std::string::npos) << what << run.out;
                EXPECT_EQ(ReadHostFile(t.CachePath()), kExampleBytes) << what;
                EXPECT_GT(n, 3) << "every folder's listing is read and can fail";
                break;
            }
            EXPECT_EQ(FailedCall(run), "getdents64") << what;
            EXPECT_FALSE(fs::exists(t.CachePath())) << what << run.out;
            EXPECT_FALSE(fs::exists(t.IdentityPath())) << what;
        }
    }
}

}  // namespace
