// The central directory reader on archives that Info-ZIP writes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>

#include "catalogue/reader_support.h"

using namespace reader_support;
using ::testing::ElementsAre;

namespace {

// One member line of the report, as numbers the tests can compare. `length` is the stored
// (compressed) size and `size` the uncompressed one; `name` holds 12 characters and the
// terminating zero, enough for an 8.3 name.
struct Entry {
    char name[13] = {};
    unsigned time = 0, date = 0, length = 0, size = 0, commentOffset = 0, commentLength = 0, scanIndex = 0;
};

// The entries of a ReportTable listing.
std::vector<Entry> Entries(const std::vector<std::string>& lines) {
    // Keeps the listing's own order, so an index into the result is a place in the reader's sorted
    // table.
    std::vector<Entry> entries;
    for (const std::string& line : lines) {
        Entry e;
        // Only a line with all eight fields counts. The "read -> 3" and "count 3 ..." lines lack
        // the opening quote and drop out here, so callers can pass the whole report.
        if (std::sscanf(line.c_str(), "'%12[^']' t%u d%u l%u s%u c%u+%u i%u", e.name, &e.time, &e.date, &e.length,
                        &e.size, &e.commentOffset, &e.commentLength, &e.scanIndex) == 8)
            entries.push_back(e);
    }
    return entries;
}

// 2022-11-07 13:45:20 local time.
void SetMtime(const std::string& path) { SetHostMtime(path, 2022, 11, 7, 13, 45, 20); }
// DOS time counts seconds in twos, so 20 is written as 10: 26624 + 1440 + 10 = 28074.
constexpr unsigned kTime = 13 << 11 | 45 << 5 | 10;
// DOS dates count years from 1980: 42 << 9 | 11 << 5 | 7 = 21863.
constexpr unsigned kDate = (2022 - 1980) << 9 | 11 << 5 | 7;

// Names in central-directory order, as zipinfo lists them.
std::vector<std::string> DirectoryOrder(const TempDir& dir) {
    std::string listing;
    // The exit status is not looked at; callers assert on the listing instead, which comes out
    // short or empty if zipinfo fails.
    RunProgram({"zipinfo", "-1", "TEST.ZIP"}, dir.path, "", &listing);
    return Lines(listing);
}

}  // namespace

TEST(ZipReaderInfoZip, StoredAndDeflatedMembersWithCommentsAndALongArchiveComment) {
    TempDir dir;
    std::string noise;
    // A fixed seed gives the same bytes on every run; the unsigned multiplication wraps by
    // definition.
    uint32_t seed = 7;
    for (int i = 0; i < 3000; ++i) {
        seed = seed * 1103515245 + 12345;
        noise.push_back(static_cast<char>(seed >> 24));
    }
    dir.Write("stored.bin", noise);
    std::string text;
    for (int i = 0; i < 100; ++i) text += "a line of text that repeats itself\n";
    dir.Write("deflate.txt", text);
    dir.Write("plain.txt", "no comment here\n");
    // Must come after the last write and before zip runs, since zip copies each file's
    // modification time into its header.
    for (const char* f : {"stored.bin", "deflate.txt", "plain.txt"}) SetMtime(dir.Path(f));
    // One run per file: -0 applies to the whole run, and -c reads the comments of that run's files
    // from standard input. Each later run adds to the same archive.
    ASSERT_EQ(RunProgram({"zip", "-q", "-0", "-c", "TEST.ZIP", "stored.bin"}, dir.path, "stored comment\n"), 0);
    ASSERT_EQ(RunProgram({"zip", "-q", "-c", "TEST.ZIP", "deflate.txt"}, dir.path, "deflated comment\n"), 0);
    ASSERT_EQ(RunProgram({"zip", "-q", "TEST.ZIP", "plain.txt"}, dir.path), 0);
    std::string comment;
    // 80 lines of 60 letters, 4800 without their line ends, so the end record lies several
    // 1004-byte blocks before the end of the file.
    for (int i = 0; i < 80; ++i) comment += std::string(60, static_cast<char>('a' + i % 26)) + "\n";
    ASSERT_EQ(RunProgram({"zip", "-q", "-z", "TEST.ZIP"}, dir.path, comment), 0);

    HarnessResult r = InArchiveDrive(dir, [] {
        Result("read", ReadZipDirectory());
        ReportTable();
    });
    std::vector<std::string> lines = Lines(r.report);
    ASSERT_GE(lines.size(), 2u) << r.report;
    EXPECT_EQ(lines[0], "read -> 3");
    std::string bytes = ReadHostFile(dir.Path("TEST.ZIP"));
    unsigned commentAt = 0, commentLength = 0;
    ASSERT_EQ(std::sscanf(lines[1].substr(lines[1].find("comment ")).c_str(), "comment %u+%u", &commentAt,
                          &commentLength),
              2);
    // More than the letters alone: the line breaks inside the comment count too.
    EXPECT_GT(commentLength, 4800u);
    EXPECT_EQ(commentAt + commentLength, bytes.size());
    // The end record's fixed part is 22 bytes with the comment right behind it, so its signature
    // must stand exactly there.
    EXPECT_EQ(bytes.substr(commentAt - 22, 4), "PK\x05\x06");

    std::vector<Entry> entries = Entries(lines);
    ASSERT_EQ(entries.size(), 3u);
    // Sorted by name, although stored.bin was added first.
    EXPECT_STREQ(entries[0].name, "deflate.txt");
    EXPECT_STREQ(entries[1].name, "plain.txt");
    EXPECT_STREQ(entries[2].name, "stored.bin");
    EXPECT_EQ(entries[0].size, text.size());
    // 3500 bytes of repeated text must shrink below 875, which shows that `length` is the
    // compressed size and the two fields are not swapped.
    EXPECT_LT(entries[0].length, entries[0].size / 4);
    EXPECT_EQ(entries[2].length, 3000u);
    EXPECT_EQ(entries[2].size, 3000u);
    EXPECT_EQ(bytes.substr(entries[0].commentOffset, entries[0].commentLength), "deflated comment");
    EXPECT_EQ(bytes.substr(entries[2].commentOffset, entries[2].commentLength), "stored comment");
    // A member without a comment reports offset 0, not the place where its comment would have
    // been.
    EXPECT_EQ(entries[1].commentOffset, 0u);
    EXPECT_EQ(entries[1].commentLength, 0u);
    for (const Entry& e : entries) {
        EXPECT_EQ(e.time, kTime) << e.name;
        EXPECT_EQ(e.date, kDate) << e.name;
    }

    // The k-th header of the directory has scanIndex count - k.
    std::vector<std::string> order = DirectoryOrder(dir);
    ASSERT_EQ(order.size(), 3u);
    for (const Entry& e : entries)
        for (size_t k = 0; k < order.size(); ++k)
            if (order[k] == e.name) {
                // The scan numbers headers from the end of the directory: of three, the first has
                // 2 and the last 0.
                EXPECT_EQ(e.scanIndex, 3 - (k + 1)) << e.name;
            }
}

// b.txt's header takes at least 46 + 5 + 610 = 661 bytes. A scan limited to 500 bytes between
// signatures would stop there and list only c.txt and d.txt.
TEST(ZipReaderInfoZip, MemberCommentAboveFiveHundredBytesHidesNoMember) {
    TempDir dir;
    for (const char* f : {"a.txt", "b.txt", "c.txt", "d.txt"}) dir.Write(f, std::string("file ") + f);
    ASSERT_EQ(RunProgram({"zip", "-q", "TEST.ZIP", "a.txt", "b.txt", "c.txt", "d.txt"}, dir.path), 0);
    // zip -c takes one line of at most 256 bytes per member; zipnote takes
    // comments of several lines (joined with CR LF).
    std::string notes = "@ a.txt\nfor a\n@ (comment above this line)\n@ b.txt\n";
    for (int i = 0; i < 6; ++i) notes += std::string(100, 'b') + "\n";
    notes += "@ (comment above this line)\n@ c.txt\nfor c\n@ (comment above this line)\n@ d.txt\n"
             "@ (comment above this line)\n@ (zip file comment below this line)\n";
    ASSERT_EQ(RunProgram({"zipnote", "-w", "TEST.ZIP"}, dir.path, notes), 0);
    // Checked after zipnote has rewritten the archive: the scanIndex values expected below hold
    // only if directory order and name order agree.
    ASSERT_EQ(DirectoryOrder(dir), (std::vector<std::string>{"a.txt", "b.txt", "c.txt", "d.txt"}));

    HarnessResult r = InArchiveDrive(dir, [] {
        Result("read", ReadZipDirectory());
        ReportTable();
    });
    // The end record names the directory: every header in it is a member,
    // however long the one before it.
    std::vector<Entry> entries = Entries(Lines(r.report));
    ASSERT_EQ(entries.size(), 4u) << r.report;
    EXPECT_EQ(Lines(r.report)[0], "read -> 4");
    const char* names[] = {"a.txt", "b.txt", "c.txt", "d.txt"};
    for (unsigned k = 0; k < 4; ++k) {
        EXPECT_STREQ(entries[k].name, names[k]);
        EXPECT_EQ(entries[k].scanIndex, 3 - k);
    }
    // Six lines of 100 bytes with five CR LF pairs between them, 610 in all; no line end follows
    // the last.
    EXPECT_EQ(entries[1].commentLength, 6u * 100 + 5 * 2);
    // "for c": the header right after the long comment is still decoded from its proper start.
    EXPECT_EQ(entries[2].commentLength, 5u);
}
