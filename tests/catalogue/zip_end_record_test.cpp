// Which end record names the members: one in the comment of another, ZIP64
// end records, and bytes in front of the first member that the offsets
// leave out. Archives are built at test time.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "catalogue/reader_support.h"
#include "catalogue/zip_fixture.h"

using namespace reader_support;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

namespace {

FixtureMember Member(const std::string& name, const std::string& data) {
    FixtureMember m;
    m.name = name;
    m.data = data;
    return m;
}

// Reads `bytes` and reports the table and whether erasing all members by
// the end record's count is offered for `members` tagged.
HarnessResult ReadCounted(const std::string& bytes, int members) {
    return ReadFixture(bytes, [members] { Report("all tagged %d", AllMembersTagged(members)); });
}

// The member lines of a report, names only.
std::vector<std::string> Names(const HarnessResult& r) {
    std::vector<std::string> names;
    for (const std::string& line : Lines(r.report))
        if (line.size() > 1 && line[0] == '\'') names.push_back(line.substr(1, line.find('\'', 1) - 1));
    return names;
}

}  // namespace

// An archive whose comment holds a whole small archive, its end record
// ending the file: the comment's end record is comment data, however its
// offsets are written.
TEST(ZipEndRecord, ArchiveInTheCommentIsCommentData) {
    const std::vector<FixtureMember> inner = {Member("test", "hello")};
    // The outer archive up to its comment: one local header (30 + 12), one
    // central header (46 + 12), the end record.
    const uint32_t innerAt = 42 + 58 + 22;
    struct Case {
        const char* what;
        std::string comment;
    } cases[] = {
        {"offsets counting its place", BuildZip(inner, "", -1, innerAt)},
        {"offsets from its own start", BuildZip(inner)},
        {"ZIP64, offsets counting its place", AsZip64(BuildZip(inner, "", -1, innerAt), 0, true, -1, innerAt)},
        {"ZIP64, offsets from its own start", AsZip64(BuildZip(inner), 0, true)},
        {"an end record of no members", EndRecordBytes(0, "")},
    };
    for (const Case& c : cases) {
        std::string bytes = BuildZip({Member("testfile.txt", "")}, c.comment);
        ASSERT_EQ(bytes.size(), innerAt + c.comment.size());
        HarnessResult r = ReadCounted(bytes, 1);
        EXPECT_THAT(Lines(r.report),
                    ElementsAre("read -> 1",
                                HasSubstr("length 0 size 0 comment " + std::to_string(innerAt) + "+" +
                                          std::to_string(c.comment.size())),
                                HasSubstr("'testfile.txt' t0 d0 l0 s0"), "all tagged 1"))
            << c.what;
    }
}

// An end record in front of the archive whose comment reaches the end of
// the file but whose directory does not hold up is not the archive's.
TEST(ZipEndRecord, RecordInFrontWithoutADirectoryIsPassedOver) {
    std::string archive = BuildZip({Member("B.TXT", "bbbb"), Member("A.TXT", "aa")});
    std::string front = "MZ" + std::string(100, '\x90');
    // Counts 2, a directory of 3 bytes at 0: no header there.
    std::string stray = EndRecordBytes(2, "", 3, 0);
    size_t commentLength = archive.size();
    stray[20] = static_cast<char>(commentLength & 0xFF);
    stray[21] = static_cast<char>(commentLength >> 8);
    HarnessResult r = ReadCounted(front + stray + archive, 2);
    EXPECT_THAT(Names(r), ElementsAre("A.TXT", "B.TXT"));
    EXPECT_EQ(Lines(r.report).back(), "all tagged 1");
}

// Where a field of the end record holds its all-ones marker, the ZIP64 end
// record gives the counts, the size and the offset, and the 500 limit is
// judged on its count.
TEST(ZipEndRecord, Zip64EndRecordGivesTheCount) {
    const std::vector<FixtureMember> members = {Member("3D/3dmodel.model", "<model/>"),
                                                Member("[Content_Types].xml", "<Types/>"),
                                                Member("_rels/.rels", "<Relationships/>")};
    const std::string front(80, 'j');
    struct Case {
        const char* what;
        std::string bytes;
        int members;
    } cases[] = {
        {"count marked", AsZip64(BuildZip(members)), 3},
        {"count, size and offset marked", AsZip64(BuildZip(members), 0, true), 3},
        {"with a comment", AsZip64(BuildZip(members, "made by a printer"), 17, true), 3},
        {"offsets leaving out the bytes in front", front + AsZip64(BuildZip(members), 0, true), 3},
        {"offsets counting the bytes in front", front + AsZip64(BuildZip(members, "", -1, 80), 0, true, -1, 80), 3},
        {"ZIP64 count above 500", AsZip64(BuildZip(members), 0, true, 501), -1},
    };
    for (const Case& c : cases) {
        HarnessResult r = ReadCounted(c.bytes, c.members);
        if (c.members < 0) {
            EXPECT_THAT(Lines(r.report), ElementsAre("message: NUMBER OF ALLOWABLE FILES EXCEEDED!", "read -> 0",
                                                     HasSubstr("count 0 path ''"), "all tagged 0"))
                << c.what;
            continue;
        }
        EXPECT_THAT(Lines(r.report), ElementsAre("read -> 3", HasSubstr("length 32 size 32"), HasSubstr("'3DMODE~1.MOD' t0 d0 l8 s8 c0+0 i2"),
                                                 HasSubstr("'CONTEN~1.XML'"), HasSubstr("'RELS~1' t0 d0 l16 s16"),
                                                 "all tagged 1"))
            << c.what;
    }
}

// Info-ZIP's forced ZIP64 output marks the directory offset: the ZIP64 end
// record names the members (all of them by their count).
TEST(ZipEndRecord, InfoZipZip64ArchiveIsReadByItsEndRecord) {
    TempDir dir;
    dir.Write("a.txt", "first\n");
    dir.Write("b.txt", "second\n");
    ASSERT_EQ(RunProgram({"zip", "-q", "-fz", "TEST.ZIP", "a.txt", "b.txt"}, dir.path), 0);
    std::string bytes = ReadHostFile(dir.Path("TEST.ZIP"));
    ASSERT_EQ(bytes.substr(bytes.size() - 6, 4), "\xff\xff\xff\xff") << "offset not marked";
    HarnessResult r = ReadCounted(bytes, 2);
    EXPECT_THAT(Lines(r.report), ElementsAre("read -> 2", HasSubstr("size 13"), HasSubstr("'a.txt'"),
                                             HasSubstr("'b.txt'"), "all tagged 1"));
}

// Bytes in front of the first member that the offsets leave out (files
// joined with cat): the directory is found where it lies, the end record's
// distance from it, and the members are the directory's, not the headers
// the bytes in front happen to hold.
TEST(ZipEndRecord, DataBeforeTheFirstMember) {
    std::vector<FixtureMember> members = {Member("a.txt", "hello a"), Member("b.txt", std::string(70, 'b'))};
    std::string junk = CentralHeaderBytes(Member("JUNK.TXT", ""), 0) + "junk bytes here! ";
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"offsets leaving the junk out", junk + BuildZip(members)},
        {"offsets counting the junk", junk + BuildZip(members, "", -1, static_cast<uint32_t>(junk.size()))},
        {"with a comment", junk + BuildZip(members, "note")},
    };
    for (const Case& c : cases) {
        HarnessResult r = ReadCounted(c.bytes, 2);
        EXPECT_THAT(Names(r), ElementsAre("a.txt", "b.txt")) << c.what << "\n" << r.report;
        EXPECT_EQ(Lines(r.report).back(), "all tagged 1") << c.what;
    }
    // Python's zipfile agrees on the first case.
    TempDir dir;
    dir.Write("TEST.ZIP", cases[0].bytes);
    std::string listing;
    ASSERT_EQ(RunProgram({"python3", "-c", "import zipfile; print(zipfile.ZipFile('TEST.ZIP').namelist())"}, dir.path,
                         "", &listing),
              0);
    EXPECT_EQ(listing, "['a.txt', 'b.txt']\n");
}

// Bytes after the end record's comment (junk appended, a comment length
// shorter than the comment) are not the archive's: that end record names
// the members and the comment place. Where those bytes hold a directory's
// signature (a cut archive whose last member is a stored ZIP, say), the
// record is no end of the archive and the scan reads the file as before.
TEST(ZipEndRecord, BytesAfterTheCommentAreNotTheArchives) {
    const std::string archive = BuildZip({Member("B.TXT", "bbbb"), Member("A.TXT", "aa")}, "note");
    const std::string commentPlace = "comment " + std::to_string(archive.size() - 4) + "+4";
    for (const std::string& after : {std::string("JUNK"), std::string(" and the rest of the comment"),
                                     std::string(3000, 'j')}) {
        HarnessResult r = ReadCounted(archive + after, 2);
        EXPECT_THAT(Lines(r.report), ElementsAre("read -> 2", HasSubstr(commentPlace), HasSubstr("'A.TXT'"),
                                                 HasSubstr("'B.TXT'"), "all tagged 1"))
            << after.size();
    }
    HarnessResult r = ReadCounted(archive + "PK\x01\x02" + std::string(50, 'j'), 2);
    EXPECT_THAT(Names(r), ElementsAre("A.TXT", "B.TXT"));
    EXPECT_EQ(Lines(r.report).back(), "all tagged 0");
    // The last end record, of no members, with junk after it: none.
    r = ReadCounted(archive + EndRecordBytes(0, "") + "junk", 0);
    EXPECT_THAT(Lines(r.report), ElementsAre("read -> 0", HasSubstr("count 0 path 'C:\\TEST.ZIP'"), "all tagged 1"));
}

// A part of a split archive (its end record on another disk than the
// first, or no end record and the spanning marker in front) is told as
// such and leaves no ZIP in use; a whole archive with the marker in front
// is read.
TEST(ZipEndRecord, SplitArchivePartsAreTold) {
    std::string last = BuildZip({Member("A.TXT", "aa")});
    last[last.size() - 22 + 4] = 2;   // this disk
    last[last.size() - 22 + 6] = 2;   // the directory's disk
    std::string first = "PK\x07\x08" + BuildZip({Member("A.TXT", "aa")});
    first.resize(first.find("PK\x01\x02"));
    for (const std::string& bytes : {last, first}) {
        HarnessResult r = ReadCounted(bytes, 1);
        EXPECT_THAT(Lines(r.report), ElementsAre("message: A SPLIT ARCHIVE: NOT SUPPORTED", "read -> 0",
                                                 HasSubstr("count 0 path ''"), "all tagged 0"));
    }
    EXPECT_THAT(Names(ReadCounted("PK\x07\x08" + BuildZip({Member("A.TXT", "aa")}), 1)), ElementsAre("A.TXT"));
}

// A file that starts with an end record is an archive of no members only
// when the record and its comment are whole: a bare signature, a record
// cut short, or one whose comment runs past the end is no ZIP.
TEST(ZipEndRecord, BareOrCutEndRecordAtTheStartIsNoZip) {
    const std::string whole = EndRecordBytes(0, "hi");
    for (const std::string& bytes : {std::string("PK\x05\x06"), whole.substr(0, 21), whole.substr(0, 23)}) {
        HarnessResult r = ReadCounted(bytes, 0);
        EXPECT_THAT(Lines(r.report), ElementsAre("message: NOT A ZIP FILE", "read -> 0", HasSubstr("count 0 path ''"),
                                                 "all tagged 0"))
            << bytes.size();
    }
    HarnessResult r = ReadCounted(whole, 0);
    EXPECT_THAT(Lines(r.report), ElementsAre("read -> 0", HasSubstr("count 0 path 'C:\\TEST.ZIP'"), "all tagged 0"));
}
