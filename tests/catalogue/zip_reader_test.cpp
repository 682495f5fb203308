// The central directory reader on hand-built archives: every field, the
// refusals, the 500 limits, damaged and truncated files, stray signatures.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>

#include "catalogue/reader_support.h"
#include "catalogue/zip_fixture.h"

using namespace reader_support;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

FixtureMember Member(const std::string& name, const std::string& data = "data", const std::string& comment = "") {
    FixtureMember m;
    m.name = name;
    m.data = data;
    m.comment = comment;
    return m;
}

bool ShowedMessage(const HarnessResult& r) { return r.report.find("message: ") != std::string::npos; }

}  // namespace

TEST(ZipReader, DecodesEveryFieldSortsByNameAndNumbersTheScan) {
    // Central-directory order c, A, b: the scan meets b first.
    FixtureMember c = Member("c.txt", std::string(300, 'c'), "about c");
    c.time = 0x28A3;
    c.date = 0x5263;
    c.size = 1000;
    c.extra = std::string(9, 'x');
    FixtureMember a = Member("A.TXT", "aa");
    FixtureMember b = Member("b.txt", "bbbb", "bee");
    std::string bytes = BuildZip({c, a, b}, "archive note");
    HarnessResult r = ReadFixture(bytes);
    ASSERT_EQ(r.how, HarnessResult::Returned) << r.stdErr;
    EXPECT_FALSE(ShowedMessage(r)) << r.report;

    // Layout: local headers (30 + name + data each), then the central headers.
    uint32_t cdStart = (30 + 5 + 300) + (30 + 5 + 2) + (30 + 5 + 4);
    uint32_t cCommentAt = cdStart + 46 + 5 + 9;
    uint32_t bHeaderAt = cdStart + (46 + 5 + 9 + 7) + (46 + 5);
    uint32_t bCommentAt = bHeaderAt + 46 + 5;
    uint32_t endAt = bCommentAt + 3;
    char cLine[96], bLine[96], head[160];
    std::snprintf(cLine, sizeof cLine, "'c.txt' t%u d%u l300 s1000 c%u+7 i2", 0x28A3, 0x5263, cCommentAt);
    std::snprintf(bLine, sizeof bLine, "'b.txt' t0 d0 l4 s4 c%u+3 i0", bCommentAt);
    std::snprintf(head, sizeof head, "count 3 path 'C:\\TEST.ZIP' name 'TEST.ZIP' length 306 size 1006 comment %u+12",
                  endAt + 22);
    EXPECT_THAT(Lines(r.report), ElementsAre("read -> 3", head, "'A.TXT' t0 d0 l2 s2 c0+0 i1", bLine, cLine));
    EXPECT_EQ(endAt + 22 + 12, bytes.size());
}

TEST(ZipReader, EndRecordAtTheStartIsAnEmptyArchiveInUse) {
    HarnessResult r = ReadFixture(EndRecordBytes(0, ""), [] {
        Result("need members", RequireZip(1));
        Result("no members needed", RequireZip(0));
    });
    EXPECT_THAT(Lines(r.report),
                ElementsAre("read -> 0", "count 0 path 'C:\\TEST.ZIP' name 'TEST.ZIP' length 0 size 0 comment 0+0",
                            "message: ZIP FILE IS EMPTY", "need members -> 1", "no members needed -> 0"));
}

TEST(ZipReader, AnythingElseAtTheStartIsNotAZip) {
    // An end record that does not end the file (its comment falls short of
    // the end) does not make a program in front of it an archive.
    const std::string cases[] = {"", "PK\x03", "hello, world", "PK\x01\x02" + std::string(60, '\0'),
                                 "MZ" + BuildZip({Member("A")}) + "tail"};
    for (const std::string& bytes : cases) {
        HarnessResult r = ReadFixture(bytes, [] { Result("require", RequireZip(0)); });
        EXPECT_THAT(Lines(r.report), ElementsAre("message: NOT A ZIP FILE", "read -> 0",
                                                 "count 0 path '' name '' length 0 size 0 comment 0+0",
                                                 "message: NO ZIP IN USE", "require -> 1"))
            << bytes.size() << " bytes";
    }
}

// A self-extracting archive: a program in front of the archive (and a
// spanning marker, as some tools write) is passed over, the members found by
// their central headers as usual.
TEST(ZipReader, ArchiveWithAProgramInFrontIsRead) {
    const std::string archive = BuildZip({Member("B.TXT", "bbbb", "bee"), Member("A.TXT", "aa")}, "note");
    for (const std::string& front : {"MZ" + std::string(7000, '\x90'), std::string("\x50\x4b\x07\x08")}) {
        HarnessResult r = ReadFixture(front + archive);
        std::vector<std::string> lines = Lines(r.report);
        ASSERT_GE(lines.size(), 4u) << r.report;
        EXPECT_EQ(lines[0], "read -> 2") << r.report;
        EXPECT_THAT(lines[1], HasSubstr("length 6 size 6 comment")) << r.report;
        EXPECT_THAT(lines[2], HasSubstr("'A.TXT'"));
        EXPECT_THAT(lines[3], HasSubstr("'B.TXT'"));
        EXPECT_FALSE(ShowedMessage(r)) << r.report;
    }
}

TEST(ZipReader, MissingFileChangesNothing) {
    TempDir dir;
    dir.Write("TEST.ZIP", BuildZip({Member("A", "aaa", "one"), Member("B")}, "note"));
    HarnessResult r = InArchiveDrive(dir, [] {
        ReadZipDirectory();
        ReportTable();
        // Only the path moves; everything else must survive the failed read.
        UseZip("C:\\GONE.ZIP", "GONE.ZIP");
        Result("read", ReadZipDirectory());
        ReportTable();
    });
    std::vector<std::string> lines = Lines(r.report);
    ASSERT_EQ(lines.size(), 8u) << r.report;
    EXPECT_EQ(lines[3], "message: ERROR OPENING ZIP FILE");
    EXPECT_EQ(lines[4], "read -> 0");
    std::string before = lines[0];
    before.replace(before.find("TEST.ZIP' name 'TEST.ZIP"), 24, "GONE.ZIP' name 'GONE.ZIP");
    EXPECT_EQ(lines[5], before);
    EXPECT_THAT(lines[5], HasSubstr("length 7 size 7 comment"));
    EXPECT_EQ(lines[6], lines[1]);
    EXPECT_EQ(lines[7], lines[2]);
}

TEST(ZipReader, CommentPlaceOfAnEarlierArchiveIsDropped) {
    // Neither a file that starts with its end record nor a damaged one has a
    // comment place of its own; the last archive's must not stay behind.
    std::string damaged = BuildZip({Member("A.TXT")});
    damaged.resize(damaged.size() - 22);
    for (const std::string& next : {EndRecordBytes(0, "empty archive note"), damaged}) {
        TempDir dir;
        dir.Write("TEST.ZIP", BuildZip({Member("A.TXT")}, "a long archive comment"));
        HarnessResult r = InArchiveDrive(dir, [&] {
            ReadZipDirectory();
            dir.Write("TEST.ZIP", next);
            Result("read", ReadZipDirectory());
            ReportTable();
        });
        std::vector<std::string> lines = Lines(r.report);
        ASSERT_GE(lines.size(), 2u) << r.report;
        EXPECT_THAT(lines[1], HasSubstr("comment 0+0")) << r.report;
    }
}

TEST(ZipReader, EndRecordTotalAboveFiveHundredIsRefused) {
    struct Case {
        long total;
        const char* firstLines[2];
    } cases[] = {
        {500, {"read -> 1", "count 1 path 'C:\\TEST.ZIP'"}},
        {501, {"message: NUMBER OF ALLOWABLE FILES EXCEEDED!", "read -> 0"}},
        {65535, {"message: NUMBER OF ALLOWABLE FILES EXCEEDED!", "read -> 0"}},
    };
    for (const Case& c : cases) {
        HarnessResult r = ReadFixture(BuildZip({Member("ONE.TXT")}, "", c.total));
        std::vector<std::string> lines = Lines(r.report);
        ASSERT_GE(lines.size(), 3u) << r.report;
        EXPECT_EQ(lines[0], c.firstLines[0]) << c.total;
        EXPECT_THAT(lines[1], HasSubstr(c.firstLines[1])) << c.total;
        if (c.total > 500) {
            EXPECT_EQ(lines[2], "count 0 path '' name '' length 0 size 0 comment 0+0");
        }
    }
}

TEST(ZipReader, TableHoldsFiveHundredHeadersNearestTheEnd) {
    std::vector<FixtureMember> members;
    for (int i = 0; i < 510; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "F%03d.TXT", i);
        members.push_back(Member(name, "x"));
    }
    // A damaged directory: more headers than its end record admits.
    HarnessResult r = ReadFixture(BuildZip(members, "", 500));
    std::vector<std::string> lines = Lines(r.report);
    ASSERT_EQ(lines.size(), 502u) << r.report.substr(0, 400);
    EXPECT_EQ(lines[0], "read -> 500");
    EXPECT_THAT(lines[1], HasSubstr("length 500 size 500"));
    EXPECT_THAT(lines[2], HasSubstr("'F010.TXT'"));
    EXPECT_THAT(lines[2], HasSubstr(" i499"));
    EXPECT_THAT(lines[501], HasSubstr("'F509.TXT'"));
    EXPECT_THAT(lines[501], HasSubstr(" i0"));
}

TEST(ZipReader, RecordsCutOffByTheEndYieldNothing) {
    std::string good = BuildZip({Member("A.TXT"), Member("B.TXT", "bb", "comment")}, "zip note");
    std::string cdOnly = good.substr(0, good.size() - 22 - 8);  // end record gone
    struct Case {
        const char* what;
        std::string bytes;
        const char* head;
        int members;
    } cases[] = {
        {"header signature in the last bytes", good + "PK\x01\x02" + std::string(6, '\xff'), "count 2", 2},
        {"end record cut", good.substr(0, good.size() - 10), "comment 0+0", 2},
        {"end record comment runs past the end", good.substr(0, good.size() - 1), "comment 0+0", 2},
        {"last header's comment cut", cdOnly.substr(0, cdOnly.size() - 3), "count 1", 1},
        {"last header's name cut", cdOnly.substr(0, cdOnly.size() - 7 - 4), "count 1", 1},
        {"last header's fixed part cut", cdOnly.substr(0, cdOnly.size() - 7 - 5 - 30), "count 1", 1},
    };
    for (const Case& c : cases) {
        HarnessResult r = ReadFixture(c.bytes);
        ASSERT_EQ(r.how, HarnessResult::Returned) << c.what << "\n" << r.stdErr;
        std::vector<std::string> lines = Lines(r.report);
        ASSERT_EQ(lines.size(), static_cast<size_t>(2 + c.members)) << c.what << "\n" << r.report;
        EXPECT_THAT(lines[1], HasSubstr(c.head)) << c.what;
        if (c.members > 0) {
            EXPECT_THAT(lines[2], HasSubstr("'A.TXT'")) << c.what;
        }
    }
}

TEST(ZipReader, StraySignaturesFarBelowTheDirectoryAreNeverReached) {
    // Member data holding a well-formed central header and an end record
    // that would refuse the archive, more than 500 bytes below the directory.
    FixtureMember fake = Member("FAKE.TXT", "");
    std::string stray = CentralHeaderBytes(fake, 0) + EndRecordBytes(60000, "");
    FixtureMember carrier = Member("CARRIER.BIN", stray + std::string(600, '\0'));
    HarnessResult r = ReadFixture(BuildZip({carrier, Member("LAST.TXT")}));
    EXPECT_THAT(Lines(r.report), ElementsAre("read -> 2", HasSubstr("count 2"), HasSubstr("'CARRIER.BIN'"),
                                             HasSubstr("'LAST.TXT'")));
}

TEST(ZipReader, StraySignaturesJustBelowTheDirectory) {
    // A whole header inside the data of the member stored last, within 500
    // bytes of the first real header: the end record's directory does not
    // hold it, so it is member data. Without a usable end record the
    // directory is found by content, and it is listed like any other.
    FixtureMember ghost = Member("GHOST.TXT", "", "boo");
    FixtureMember carrier = Member("CARRIER.BIN", "payload" + CentralHeaderBytes(ghost, 0));
    std::string bytes = BuildZip({Member("FIRST.TXT"), carrier});
    HarnessResult r = ReadFixture(bytes);
    EXPECT_THAT(Lines(r.report), ElementsAre("read -> 2", HasSubstr("count 2"), HasSubstr("'CARRIER.BIN'"),
                                             HasSubstr("'FIRST.TXT'")));
    r = ReadFixture(WithoutUsableEndRecord(bytes));
    EXPECT_THAT(Lines(r.report), ElementsAre("read -> 3", HasSubstr("count 3"), HasSubstr("'CARRIER.BIN'"),
                                             HasSubstr("'FIRST.TXT'"), HasSubstr("'GHOST.TXT' t0 d0 l0 s0 c")));
    EXPECT_THAT(Lines(r.report).back(), HasSubstr("+3 i2"));
}

TEST(ZipReader, CollectionCountAtTheFiveHundredthByte) {
    // Without a usable end record, central-directory order A, B, C: A is
    // read only when fewer than 500 bytes lie between its signature and
    // B's, end record signatures not counted.
    std::string cutEnd = "PK\x05\x06" + std::string(16, '\0') + "\xff\xff";  // its comment runs past the end
    struct Case {
        const char* what;
        std::string commentOfA;
        int members;
        bool strayCommentPlace;
    } cases[] = {
        {"header of 500 bytes", std::string(449, 'a'), 3, false},
        {"header of 501 bytes", std::string(450, 'a'), 2, false},
        {"501 bytes holding an end record", EndRecordBytes(1, "") + std::string(450 - 22, 'a'), 3, true},
        {"501 bytes holding a cut-off end record", cutEnd + std::string(450 - 22, 'a'), 3, false},
        {"502 bytes holding an end record", EndRecordBytes(1, "") + std::string(451 - 22, 'a'), 2, true},
    };
    for (const Case& c : cases) {
        std::string bytes =
            WithoutUsableEndRecord(BuildZip({Member("A.TXT", "a", c.commentOfA), Member("B.TXT"), Member("C.TXT")}, "zz"), 2);
        HarnessResult r = ReadFixture(bytes);
        std::vector<std::string> lines = Lines(r.report);
        ASSERT_EQ(lines.size(), static_cast<size_t>(2 + c.members)) << c.what << "\n" << r.report;
        EXPECT_EQ(lines[0], "read -> " + std::to_string(c.members)) << c.what;
        if (c.members == 3) {
            EXPECT_THAT(lines[2], HasSubstr("'A.TXT'")) << c.what;
        }
        // The lowest end record met gives the comment place.
        size_t strayAt = bytes.find("PK\x05\x06");
        size_t placeAt = c.strayCommentPlace ? strayAt + 22 : bytes.size() - 2;
        EXPECT_THAT(lines[1], HasSubstr("comment " + std::to_string(placeAt) + "+" + (c.strayCommentPlace ? "0" : "2")))
            << c.what;
    }
}

TEST(ZipReader, LongHeadersHideNoMemberOfTheEndRecordsDirectory) {
    // A member comment of 700 bytes, a path of 473 characters: with a
    // usable end record every header of its directory is a member.
    std::string longComment(700, 'c');
    std::string longPath = std::string(468, 'd') + "/x.txt";
    std::string bytes = BuildZip(
        {Member("A.TXT"), Member("B.TXT", "b", longComment), Member(longPath), Member("C.TXT"), Member("D.TXT")});
    HarnessResult all = ReadFixture(bytes);
    EXPECT_THAT(Lines(all.report), ElementsAre("read -> 5", HasSubstr("count 5 path 'C:\\TEST.ZIP' name 'TEST.ZIP' length 17 size 17"),
                                               HasSubstr("'A.TXT'"), HasSubstr("'B.TXT'"), HasSubstr("'C.TXT'"),
                                               HasSubstr("'D.TXT'"), HasSubstr("'X~1.TXT'")));
    // Without one, the scan stops at the long header.
    HarnessResult middle = ReadFixture(WithoutUsableEndRecord(bytes));
    EXPECT_THAT(Lines(middle.report),
                ElementsAre("read -> 2", HasSubstr("count 2"), HasSubstr("'C.TXT'"), HasSubstr("'D.TXT'")));
    HarnessResult last = ReadFixture(
        WithoutUsableEndRecord(BuildZip({Member("A.TXT"), Member("B.TXT"), Member("C.TXT", "c", longComment)})));
    EXPECT_THAT(Lines(last.report), Contains("read -> 3"));
}

TEST(ZipReader, ArchiveCommentOfAnyLengthIsSkipped) {
    std::string comment(7000, 'z');
    std::string bytes = BuildZip({Member("A.TXT"), Member("B.TXT")}, comment);
    HarnessResult r = ReadFixture(bytes);
    char head[64];
    std::snprintf(head, sizeof head, "comment %zu+7000", bytes.size() - 7000);
    EXPECT_THAT(Lines(r.report), ElementsAre("read -> 2", HasSubstr(head), HasSubstr("'A.TXT'"), HasSubstr("'B.TXT'")));
}

TEST(ZipReader, ReadsOnlyTheEndOfALargeArchive) {
    std::string bytes = BuildZip({Member("BIG.BIN", std::string(2'000'000, '\x11')), Member("A.TXT"), Member("B.TXT")});
    HarnessResult r = ReadFixture(bytes, [] { Report("bytes %llu", static_cast<unsigned long long>(ReadCounts().bytesRead)); });
    std::vector<std::string> lines = Lines(r.report);
    ASSERT_EQ(lines.size(), 6u) << r.report;
    EXPECT_EQ(lines[0], "read -> 3");
    // The first four bytes and the one block the directory lies in.
    EXPECT_EQ(lines[5], "bytes 1008");
}

TEST(ZipReader, ReadsALongDirectoryOnce) {
    // A directory of many blocks is read in one go, not header by header
    // (which read each header twice).
    std::vector<FixtureMember> members;
    for (int i = 0; i < 200; ++i) members.push_back(Member("MEMBER" + std::to_string(i) + ".TXT"));
    std::string bytes = BuildZip(members);
    const auto* end = reinterpret_cast<const uint8_t*>(bytes.data() + bytes.size() - 22);
    size_t directoryStart = end[16] | end[17] << 8 | end[18] << 16 | static_cast<size_t>(end[19]) << 24;
    ASSERT_GT(bytes.size() - directoryStart, 3u * 1004);
    HarnessResult r = ReadFixture(bytes, [] { Report("bytes %llu", static_cast<unsigned long long>(ReadCounts().bytesRead)); });
    std::vector<std::string> lines = Lines(r.report);
    ASSERT_FALSE(lines.empty()) << r.report;
    EXPECT_EQ(lines[0], "read -> 200");
    // The first four bytes, then the directory and end record, and at most a
    // header lying across a block's edge again.
    unsigned long long read = 0;
    ASSERT_EQ(std::sscanf(lines.back().c_str(), "bytes %llu", &read), 1) << r.report;
    EXPECT_GE(read, 4 + bytes.size() - directoryStart);
    EXPECT_LE(read, 4 + bytes.size() - directoryStart + 1004);
}

TEST(ZipReader, BlocksFromTheEndDownToTheStart) {
    // No header (so not a ZIP): every block down to the start of a small
    // file is read. The last
    // 1004 bytes (all of a smaller file), then 1004-byte blocks each starting
    // 999 bytes lower, the last one cut at the start of the file.
    struct Case {
        size_t fileSize;
        unsigned long long bytesRead;  // 4 for the first bytes, then the blocks
    } cases[] = {
        {4, 4 + 4},
        {5, 4 + 5},
        {1000, 4 + 1000},
        {1004, 4 + 1004},
        {1005, 4 + 1004 + 6},
        {2003, 4 + 1004 + 1004},
        {2004, 4 + 1004 + 1004 + 6},
        {3000, 4 + 1004 + 1004 + 1002},
    };
    for (const Case& c : cases) {
        std::string bytes = "PK\x03\x04" + std::string(c.fileSize - 4, '\0');
        HarnessResult r = ReadFixture(bytes, [] {
            ZipScanResult counts = ReadCounts();
            Report("bytes %llu short %llu", static_cast<unsigned long long>(counts.bytesRead),
                   static_cast<unsigned long long>(counts.shortReads));
        });
        EXPECT_THAT(Lines(r.report), ElementsAre("message: NOT A ZIP FILE", "read -> 0", HasSubstr("count 0 path ''"),
                                                 "bytes " + std::to_string(c.bytesRead) + " short 0"))
            << c.fileSize;
    }
}

TEST(ZipReader, RecordsAcrossBlockBoundariesAreReadOnce) {
    // The archive comment moves the whole directory past the boundaries of
    // the first three blocks; the offsets from the start of the file stay.
    int checked = 0;
    TempDir dir;
    HarnessResult r = InArchiveDrive(dir, [&] {
        for (size_t from : {860, 1860}) {
            for (size_t length = from; length <= from + 150; ++length) {
                FixtureMember a = Member("A.TXT", "aaaa", "cc");
                a.extra = "e";
                a.time = 0x1234;
                dir.Write("TEST.ZIP", BuildZip({Member("B.TXT", "bbbb"), a}, std::string(length, 'z')));
                int count = ReadZipDirectory();
                const MemberEntry& first = memberTable[0];
                const MemberEntry& second = memberTable[1];
                // Locals 2 x 39, B's header 51, A's 54: A's comment at 181,
                // the end record at 183.
                bool good = count == 2 && std::string(first.name) == "A.TXT" && first.time == 0x1234 &&
                            first.commentOffset == 181 && first.commentLength == 2 && first.scanIndex == 0 &&
                            std::string(second.name) == "B.TXT" && second.scanIndex == 1 &&
                            archive.totalLength == 8 && archive.zipCommentOffset == 205 &&
                            archive.zipCommentLength == length && ReadCounts().shortReads == 0;
                if (!good) Report("comment %zu: count %d", length, count);
                ++checked;
            }
        }
        Report("checked %d", checked);
    });
    EXPECT_EQ(r.report, "checked 302\n");
}

TEST(ZipReader, HeaderRightAfterTheFirstBytes) {
    FixtureMember only = Member("ONLY.TXT", "");
    HarnessResult r = ReadFixture("PK\x03\x04" + CentralHeaderBytes(only, 0) + EndRecordBytes(1, ""));
    EXPECT_THAT(Lines(r.report), ElementsAre("read -> 1", HasSubstr("count 1"), "'ONLY.TXT' t0 d0 l0 s0 c0+0 i0"));
}

TEST(ZipReader, LongAndPathedNamesAreShownByAliasAndFoundAgain) {
    const std::vector<std::string> stored = {"docs/readme.txt", "readme~2.txt", "src\\readme.txt",
                                             "averyverylongname.text", "", std::string("a\x01z", 3), "dir/sub/",
                                             "short.TXT"};
    std::vector<FixtureMember> members;
    for (const std::string& name : stored) members.push_back(Member(name));
    HarnessResult r = ReadFixture(BuildZip(members), [] {
        for (int i = 0; i < archive.memberCount; ++i) {
            std::string full;
            int ok = MemberStoredName(i, full);
            std::string shown;
            for (char c : full) shown += static_cast<unsigned char>(c) < 0x20 ? '?' : c;
            Report("%s = [%s] %d", memberTable[static_cast<size_t>(i)].name, shown.c_str(), ok);
        }
    });
    std::vector<std::string> lines = Lines(r.report);
    ASSERT_EQ(lines.size(), 2u + 8 + 8) << r.report;
    std::vector<std::string> found(lines.begin() + 10, lines.end());
    EXPECT_THAT(found, ElementsAre("AVERYV~1.TEX = [averyverylongname.text] 1", "AZ~1 = [a?z] 1",
                                   "README~1.TXT = [docs/readme.txt] 1", "README~3.TXT = [src\\readme.txt] 1",
                                   "SUB~1 = [dir/sub/] 1", "readme~2.txt = [readme~2.txt] 1",
                                   "short.TXT = [short.TXT] 1", "~1 = [] 1"));
}

TEST(ZipReader, StoredNameOfAVanishedHeaderIsNotInvented) {
    TempDir dir;
    dir.Write("TEST.ZIP", BuildZip({Member("docs/readme.txt")}));
    HarnessResult r = InArchiveDrive(dir, [&] {
        ReadZipDirectory();
        std::string full;
        Result("out of range", MemberStoredName(1, full));
        dir.Write("TEST.ZIP", "PK\x03\x04 rewritten");
        Result("rewritten", MemberStoredName(0, full));
    });
    EXPECT_THAT(Lines(r.report), ElementsAre("out of range -> 0", "rewritten -> 0"));
}

namespace {

// `head` at the start of a sparse file of `size` bytes, `tail` at its end.
void WriteSparse(const std::string& path, const std::string& head, int64_t size, const std::string& tail) {
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fwrite(head.data(), 1, head.size(), file), head.size());
    ASSERT_EQ(fseeko(file, static_cast<off_t>(size - static_cast<int64_t>(tail.size())), SEEK_SET), 0);
    if (!tail.empty()) {
        ASSERT_EQ(std::fwrite(tail.data(), 1, tail.size(), file), tail.size());
    }
    ASSERT_EQ(ftruncate(fileno(file), static_cast<off_t>(size)), 0);
    std::fclose(file);
}

// A central header whose name, extra field and comment lengths are all
// 65535, the file cut one byte before its end.
std::string CutLongestHeader() {
    FixtureMember longest = Member(std::string(0xFFFF, 'n'), "", std::string(0xFFFF, 'c'));
    longest.extra = std::string(0xFFFF, '\0');
    std::string bytes = CentralHeaderBytes(longest, 0);
    return bytes.substr(0, bytes.size() - 1);
}

}  // namespace

// Without an end record the scan looks for the last central header only as
// far back as one can lie: a header cut off by the end of the file and a
// whole one before it. A 2 GiB file that starts like a ZIP is not read to
// its start.
TEST(ZipReader, NoHeaderIsLookedForFurtherBackThanOneCanLie) {
    const int64_t twoGiB = int64_t{1} << 31;
    // The bytes after the start of the last header the scan can find, in
    // blocks that overlap by 5 bytes.
    const uint64_t reach = 2 * (46 + 3 * 0xFFFF) * 1004 / 999;
    FixtureMember a = Member("A.TXT");
    FixtureMember longComment = Member("B.TXT", "", std::string(0xFFFF, 'c'));
    longComment.extra = std::string(0xFFFF, '\0');
    std::string longB = CentralHeaderBytes(longComment, 0);
    struct Case {
        const char* what;
        int64_t size;
        std::string tail;
        const char* first;   // first line of the report
        uint64_t maxRead;
    } cases[] = {
        {"no directory", twoGiB, "", "message: NOT A ZIP FILE", 4 + reach + 2 * 1004},
        {"a cut directory at the end", twoGiB, CentralHeaderBytes(a, 0) + CentralHeaderBytes(Member("B.TXT"), 0),
         "read -> 2", 4 + 1004},
        {"the longest whole header before the longest cut one", 1 << 20,
         CentralHeaderBytes(a, 0) + longB + CutLongestHeader(), "read -> 2", 4 + reach + 2 * 1004},
    };
    for (const Case& c : cases) {
        TempDir dir;
        WriteSparse(dir.Path("TEST.ZIP"), "PK\x03\x04", c.size, c.tail);
        HarnessResult r = InArchiveDrive(dir, [] {
            Result("read", ReadZipDirectory());
            Report("bytes %llu", static_cast<unsigned long long>(ReadCounts().bytesRead));
        });
        std::vector<std::string> lines = Lines(r.report);
        ASSERT_GE(lines.size(), 2u) << c.what << "\n" << r.report;
        EXPECT_EQ(lines[0], c.first) << c.what;
        unsigned long long read = 0;
        ASSERT_EQ(std::sscanf(lines.back().c_str(), "bytes %llu", &read), 1) << r.report;
        EXPECT_LE(read, c.maxRead) << c.what;
    }
}

// A file with no end record in which no member is found is not a ZIP: an
// Info-ZIP archive cut before its central directory, or in its members'
// data. Cut inside the directory, the whole headers are listed as before.
TEST(ZipReader, CutBeforeItsDirectoryIsNotAZip) {
    TempDir dir;
    std::string text;
    for (int i = 0; i < 200; ++i) text += "line " + std::to_string(i) + "\n";
    dir.Write("one.txt", text);
    dir.Write("two.txt", "second file\n");
    ASSERT_EQ(RunProgram({"zip", "-q", "FULL.ZIP", "one.txt", "two.txt"}, dir.path), 0);
    std::string full = ReadHostFile(dir.Path("FULL.ZIP"));
    const auto* end = reinterpret_cast<const uint8_t*>(full.data() + full.size() - 22);
    size_t directoryAt = end[16] | end[17] << 8 | end[18] << 16 | static_cast<size_t>(end[19]) << 24;
    size_t secondHeaderAt = full.find("PK\x01\x02", directoryAt + 4);
    ASSERT_NE(secondHeaderAt, std::string::npos);
    struct Case {
        const char* what;
        std::string bytes;
        const char* first;
    } cases[] = {
        {"cut before the directory", full.substr(0, directoryAt), "message: NOT A ZIP FILE"},
        {"cut in the first member's data", full.substr(0, 100), "message: NOT A ZIP FILE"},
        {"a local header and a lone signature", std::string("PK\x03\x04") + "PK\x01\x02", "message: NOT A ZIP FILE"},
        {"cut after the first header", full.substr(0, secondHeaderAt + 10), "read -> 1"},
        {"end record of no members after a local header", std::string("PK\x03\x04") + EndRecordBytes(0, ""),
         "read -> 0"},
    };
    for (const Case& c : cases) {
        HarnessResult r = ReadFixture(c.bytes);
        std::vector<std::string> lines = Lines(r.report);
        ASSERT_GE(lines.size(), 2u) << c.what;
        EXPECT_EQ(lines[0], c.first) << c.what;
        bool inUse = std::string(c.first).rfind("read", 0) == 0;
        EXPECT_THAT(r.report, HasSubstr(inUse ? "path 'C:\\TEST.ZIP'" : "count 0 path ''")) << c.what;
    }
}
