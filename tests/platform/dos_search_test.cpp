// Find first / find next: wildcards, attribute masks, order, "." and "..".
#include "platform/disk/dos_search.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/disk/dos_error.h"
#include "platform/drive_fixture.h"

namespace {

// A pattern is matched as two parts, name and extension, and "*" stays inside its own part, so "*"
// fails on "README.TXT" while "*.*" also takes "README". Whatever follows "*" in a part has no
// effect: "R*E.*" matches "RAB.TXT". A "?" may stand for no character at the end of a part, so
// "A?.TXT" matches "A.TXT", but it never covers two.
TEST(DosWildMatch, Rules) {
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    } cases[] = {
        {"*.*", "README.TXT", true},  {"*.*", "README", true},       {"*.*", ".", true},
        {"*.*", "..", true},          {"*", "README", true},         {"*", "README.TXT", false},
        {"*.TXT", "A.TXT", true},     {"*.TXT", "A.TX", false},      {"*.TX?", "A.TX", true},
        {"*.T*", "A.TOP", true},      {"R*.*", "README.TXT", true},  {"R*E.*", "RAB.TXT", true},
        {"R*.*", "TREE.TXT", false},  {"????????.???", "A.B", true}, {"?.TXT", "AB.TXT", false},
        {"A?.TXT", "A.TXT", true},    {"readme.txt", "README.TXT", true},
        {"README.TXT", "readme.txt", true},                          {"README", "README.TXT", false},
        {"README.", "README", true},  {"*.", "README", true},        {"*.", "README.TXT", false},
        {".", ".", true},             {"..", "..", true},            {"*.ZIP", "..", false},
        {"LONGNAMEX.TXT", "LONGNAME.TXT", true},                     // a pattern part ends at 8 + 3
    };
    for (const Case& k : cases) EXPECT_EQ(DosWildMatch(k.pattern, k.name), k.match) << k.pattern << " " << k.name;
}

class DosSearch : public DriveFixture {
protected:
    // Names found for `pattern` and `mask`, each followed by a blank.
    std::string Find(const char* pattern, uint8_t mask, int* first = nullptr) {
        // Carries the search from one call to the next, so the same object must go to DosFindFirst
        // and then to each DosFindNext.
        DosFind find;
        int result = DosFindFirst(pattern, mask, find);
        if (first) *first = result;
        std::string names;
        // A failed first search skips the loop and gives an empty string. The code that ends the
        // loop is dropped; `first` reports only how the search began.
        for (; result == kDosOk; result = DosFindNext(find)) names += std::string(find.name) + " ";
        return names;
    }
};

// The expected order is the byte order of the host names, not of the DOS names or of creation:
// ".hid", "A.TXT", "Inner", "b.txt". INNER therefore comes before B.TXT, as 'I' is 73 and 'b' is
// 98.
TEST_F(DosSearch, OrderAndMasks) {
    c.Write("sub/b.txt", "bb");
    c.Write("sub/A.TXT", "a");
    c.Write("sub/.hid", "h");
    c.Write("sub/c.zip", "z");
    c.MakeDir("sub/Inner");
    // A host file that is neither regular nor a directory is listed only when the mask has
    // kAttrSystem.
    ASSERT_EQ(mkfifo(c.Path("sub/fifo").c_str(), 0600), 0);
    // The link's target does not exist, and DEAD.TXT must stay out of every list below, whatever
    // the mask.
    ASSERT_EQ(symlink("gone", c.Path("sub/dead.txt").c_str()), 0);
    // Init also makes C:'s folder the working directory, which is what lets the patterns without a
    // leading backslash reach "sub".
    Init();
    struct Case {
        const char* pattern;
        uint8_t mask;
        const char* names;
    } cases[] = {
        {"C:\\SUB\\*.*", 0, "A.TXT B.TXT C.ZIP "},
        {"C:\\SUB\\*.*", kAttrDirectory, ". .. A.TXT INNER B.TXT C.ZIP "},
        {"C:\\SUB\\*.*", kAttrHidden, "HID~1 A.TXT B.TXT C.ZIP "},
        {"C:\\SUB\\*.*", kAttrSystem, "A.TXT B.TXT C.ZIP FIFO "},
        {"C:\\SUB\\*.*", kAttrHidden | kAttrSystem | kAttrDirectory, ". .. HID~1 A.TXT INNER B.TXT C.ZIP FIFO "},
        {"C:\\SUB\\*.*", kAttrVolume, ""},      // the volume label only, and there is none
        {"C:\\SUB\\*.*", kAttrVolume | kAttrDirectory, ". .. A.TXT INNER B.TXT C.ZIP "},
        {"C:\\SUB\\*", kAttrDirectory, ". .. INNER "},   // "*" only names without an extension
        {"C:\\SUB\\*.TXT", kAttrDirectory, "A.TXT B.TXT "},
        {"sub\\?.zip", 0, "C.ZIP "},
        {"C:SUB\\INNER", kAttrDirectory, "INNER "},
        {"C:SUB\\INNER", 0, ""},
        {"C:\\*.*", kAttrDirectory, "SUB "},      // no "." and ".." in a root
        {"SUB\\INNER\\*.*", kAttrDirectory, ". .. "},
    };
    // The cast makes a failure print the mask as a number, since a uint8_t would be streamed as a
    // character.
    for (const Case& k : cases) EXPECT_EQ(Find(k.pattern, k.mask), k.names) << k.pattern << " mask " << int(k.mask);
}

TEST_F(DosSearch, Results) {
    c.Write("a.txt", "a");
    c.MakeDir("dir");
    Init();
    struct Case {
        const char* pattern;
        int result;
    } cases[] = {
        {"*.ZIP", kDosNoMoreFiles},     {"NODIR\\*.*", kDosPathNotFound}, {"A.TXT\\*.*", kDosPathNotFound},
        {"Q:\\*.*", kDosInvalidDrive},  {"DIR\\", kDosNoMoreFiles},       {"*.*", kDosOk},
        {"C:*.*", kDosOk},              {"D:*.*", kDosNoMoreFiles},
        // A full path whose directory does not exist, at any depth.
        {"C:\\NODIR\\*.*", kDosPathNotFound},       {"C:\\NODIR\\A.TXT", kDosPathNotFound},
        {"C:\\DIR\\NODIR\\*.*", kDosPathNotFound}, {"C:\\NODIR\\DEEPER\\*.*", kDosPathNotFound},
        {"D:\\NODIR\\*.*", kDosPathNotFound},
    };
    for (const Case& k : cases) {
        int result = -1;
        Find(k.pattern, 0, &result);
        EXPECT_EQ(result, k.result) << k.pattern;
    }
    DosFind find;
    ASSERT_EQ(DosFindFirst("A.TXT", 0, find), kDosOk);
    // Asked twice, because a finished search has to keep giving the same answer.
    EXPECT_EQ(DosFindNext(find), kDosNoMoreFiles);
    EXPECT_EQ(DosFindNext(find), kDosNoMoreFiles);
}

TEST_F(DosSearch, DirectoryOfTheSearchKeepsTheLimit) {
    // Seven eight-letter levels make a directory part of 63, an eighth
    // level "\\X" one of 65.
    auto [host, dos] = SevenLevels();
    c.Write(host + "f.txt", "f");
    // This file does exist on the host, so the kDosPathNotFound below comes from the length of the
    // path and not from a missing directory.
    c.Write(host + "X/g.txt", "g");
    Init();
    int result = -1;
    EXPECT_EQ(Find((dos + "\\*.*").c_str(), 0, &result), "F.TXT ");
    EXPECT_EQ(result, kDosOk);
    EXPECT_EQ(Find((dos + "\\X\\*.*").c_str(), 0, &result), "");
    EXPECT_EQ(result, kDosPathNotFound);
}

TEST_F(DosSearch, EntryFields) {
    c.Write("data.bin", "12345");
    c.MakeDir("dir");
    ASSERT_TRUE(SetHostMtime(c.Path("data.bin"), 2021, 6, 7, 14, 30, 41));
    // A sparse file past 4 GB.
    int fd = open(c.Path("huge.bin").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    // 5 << 30 would overflow an int, hence the LL. Where the file system refuses so large a file,
    // the size check at the end is skipped.
    bool sparse = ftruncate(fd, 5LL << 30) == 0;
    close(fd);
    Init();
    DosFind find;
    ASSERT_EQ(DosFindFirst("DATA.BIN", 0, find), kDosOk);
    EXPECT_EQ(find.size, 5u);
    // The search used mask 0, so a plain file is found without kAttrArchive being asked for.
    EXPECT_EQ(find.attrib, kAttrArchive);
    EXPECT_EQ(find.date, ((2021 - 1980) << 9) | (6 << 5) | 7);
    // Seconds are stored in units of two: 41 / 2 gives 20, which reads back as 40.
    EXPECT_EQ(find.time, (14 << 11) | (30 << 5) | 20);
    ASSERT_EQ(DosFindFirst("DIR", kAttrDirectory, find), kDosOk);
    EXPECT_EQ(find.attrib, kAttrDirectory);
    EXPECT_EQ(find.size, 0u);
    if (sparse) {
        ASSERT_EQ(DosFindFirst("HUGE.BIN", 0, find), kDosOk);
        // 5 GB does not fit in 32 bits, so the size sticks at the largest value; plain truncation
        // would give 0x40000000, or 1 GB.
        EXPECT_EQ(find.size, 0xFFFFFFFFu);
    }
}

TEST_F(DosSearch, NotReadyAndInjected) {
    c.Write("a.txt", "a");
    Init("C=" + c.path + ";E=" + d.Path("gone"));
    DosFind find;
    EXPECT_EQ(DosFindFirst("E:\\*.*", 0, find), kDosCriticalFail);
    // Drive numbers count from A: as 0, so this makes one access to C: fail. The first search
    // below uses it up and the second succeeds.
    InjectCriticalErrors(2, 1);
    EXPECT_EQ(DosFindFirst("C:\\*.*", 0, find), kDosCriticalFail);
    EXPECT_EQ(DosFindFirst("C:\\*.*", 0, find), kDosOk);
    // One call came from E:, whose folder is missing, and one from the injected error; the search
    // that worked added none.
    ASSERT_EQ(criticalCalls.size(), 2u);
    EXPECT_EQ(criticalCalls[0].first, 4);
    EXPECT_EQ(criticalCalls[1].first, 2);
}

}  // namespace
