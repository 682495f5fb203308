// The reader on failing reads, on totals past 32 bits, and the scan that
// fills only the listing it is given.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "catalogue/reader_support.h"
#include "catalogue/zip_fixture.h"

using namespace reader_support;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

FixtureMember Member(const std::string& name, const std::string& data, uint32_t size = 0) {
    FixtureMember m;
    m.name = name;
    m.data = data;
    m.size = size;
    return m;
}

}  // namespace

TEST(ZipReadError, AReadFailingAnywhereChangesNothing) {
    // B's directory of 40 headers spans four blocks: its scan reads the first
    // bytes and block after block, and each of those reads fails in turn.
    TempDir dir;
    dir.Write("A.ZIP", BuildZip({Member("ONE.TXT", "one"), Member("TWO.TXT", "two")}, "note of a"));
    std::vector<FixtureMember> many;
    for (int i = 0; i < 40; ++i) many.push_back(Member("DIR/NAME" + std::to_string(100 + i) + std::string(30, 'x'), "b"));
    dir.Write("B.ZIP", BuildZip(many, "note of b"));
    HarnessResult r = InArchiveDrive(dir, [] {
        int failed = 0;
        for (int n = 1; n < 100; ++n) {
            UseZip("C:\\A.ZIP", "A.ZIP");
            ReadZipDirectory();
            ReportTable();
            UseZip("C:\\B.ZIP", "B.ZIP");
            zipReadFailingRead = n;
            int read = ReadZipDirectory();
            Result("read", read);
            if (read != 0) break;  // all of B was read before read n
            ++failed;
            // Everything but the path the test itself moved is A's.
            UseZip("C:\\A.ZIP", "A.ZIP");
            ReportTable();
        }
        Report("failed readings %d", failed);
    });
    std::vector<std::string> lines = Lines(r.report);
    ASSERT_GE(lines.size(), 8u) << r.report;
    size_t at = 0;
    int failures = 0;
    while (at + 8 <= lines.size() && lines[at + 3] == "message: ERROR OPENING ZIP FILE") {
        // A's table (3 lines), the message, the result, A's table again.
        EXPECT_EQ(lines[at + 4], "read -> 0") << at;
        auto first = lines.begin() + static_cast<long>(at);
        EXPECT_EQ(std::vector(first, first + 3), std::vector(first + 5, first + 8)) << r.report;
        at += 8;
        ++failures;
    }
    EXPECT_GE(failures, 4) << r.report;
    EXPECT_EQ(lines.back(), "failed readings " + std::to_string(failures)) << r.report;
    // The reading that met no failure read all of B.
    ASSERT_GE(lines.size(), at + 4);
    EXPECT_EQ(lines[at + 3], "read -> 40") << r.report;
}

// The scan reads into the listing it is handed and nothing else: the ZIP in
// use stays A's whatever the other file is, and the listing holds only what
// its status says (a read failing part way leaves nothing of B).
TEST(ZipReadError, TheScanFillsOnlyTheListingItIsGiven) {
    TempDir dir;
    dir.Write("A.ZIP", BuildZip({Member("ONE.TXT", "one"), Member("TWO.TXT", "two")}, "note of a"));
    dir.Write("B.ZIP", BuildZip({Member("BIG.TXT", "bbbbbb")}, "b"));
    dir.Write("TEXT.TXT", "no zip here");
    HarnessResult r = InArchiveDrive(dir, [] {
        UseZip("C:\\A.ZIP", "A.ZIP");
        ReadZipDirectory();
        ReportTable();
        struct Case {
            const char* path;
            int failingRead;
        } cases[] = {{"C:\\B.ZIP", 0}, {"C:\\B.ZIP", 2}, {"C:\\TEXT.TXT", 0}, {"C:\\NONE.ZIP", 0}};
        for (const Case& c : cases) {
            static ZipListing listing;
            listing.memberCount = 99;
            ZipScanResult scan = ScanZipDirectory(c.path, listing, c.failingRead);
            Report("%s %d: status %d/%d members %d '%s' length %llu comment %u+%u known %d read %s", c.path,
                   c.failingRead, scan.status, listing.status, listing.memberCount, listing.members[0].name,
                   static_cast<unsigned long long>(listing.totalLength), listing.commentOffset,
                   listing.commentLength, listing.identityKnown ? 1 : 0, scan.bytesRead > 0 ? "some" : "none");
        }
        ReportTable();
    });
    std::vector<std::string> lines = Lines(r.report);
    ASSERT_EQ(lines.size(), 10u) << r.report;
    EXPECT_EQ(std::vector(lines.begin(), lines.begin() + 3), std::vector(lines.begin() + 7, lines.end())) << r.report;
    EXPECT_THAT(std::vector(lines.begin() + 3, lines.begin() + 7),
                // B: its local header (43) and central header (53), then the
                // end record (22) and its comment.
                ElementsAre("C:\\B.ZIP 0: status 0/0 members 1 'BIG.TXT' length 6 comment 118+1 known 1 read some",
                            "C:\\B.ZIP 2: status 1/1 members 0 '' length 0 comment 0+0 known 0 read some",
                            "C:\\TEXT.TXT 0: status 2/2 members 0 '' length 0 comment 0+0 known 1 read some",
                            "C:\\NONE.ZIP 0: status 1/1 members 0 '' length 0 comment 0+0 known 0 read none"))
        << r.report;
}

TEST(ZipReader, TotalsPastFourGibibytesAreExact) {
    // Three members of nearly 4 GiB each, by their central headers.
    TempDir dir;
    dir.Write("TEST.ZIP", BuildZip({Member("A.BIG", "aaaa", 0xFFFFFFF0u), Member("B.BIG", "bbbb", 0xFFFFFFF0u),
                                    Member("C.BIG", "cccc", 0xFFFFFFF0u)}));
    HarnessResult r = InArchiveDrive(dir, [] {
        Result("read", ReadZipDirectory());
        ReportTable();
    });
    std::vector<std::string> lines = Lines(r.report);
    ASSERT_GE(lines.size(), 2u) << r.report;
    EXPECT_THAT(lines[1], HasSubstr("length 12 size 12884901840 "));
}
