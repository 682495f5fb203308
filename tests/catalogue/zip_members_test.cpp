// The members the reader lists are the archive's real ones: a ZIP stored
// inside a ZIP, ZIP64 sizes, names flagged as UTF-8, names stored twice,
// and the check that the tagged members are all of them. Archives are made
// by Info-ZIP and Python's zipfile at test time where they can be.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "catalogue/reader_support.h"
#include "catalogue/zip_fixture.h"

using namespace reader_support;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// Reads C:\TEST.ZIP in `dir` and reports the table, then AllMembersTagged
// for every count from 0 to one past the members.
HarnessResult ReadWithTags(const TempDir& dir) {
    return InArchiveDrive(dir, [] {
        Result("read", ReadZipDirectory());
        ReportTable();
        std::string tags = "all tagged:";
        for (int n = 0; n <= archive.memberCount + 1; ++n) tags += " " + std::to_string(AllMembersTagged(n));
        Report("%s", tags.c_str());
    });
}

int Python(const TempDir& dir, const std::string& script) { return RunProgram({"python3", "-c", script}, dir.path); }

}  // namespace

// Info-ZIP stores a .zip member as it is: its headers and end record are
// member data, not members, and its 501 members count for nothing.
TEST(ZipMembers, ZipStoredInsideAZipIsOneMember) {
    TempDir dir;
    for (int i = 0; i < 501; ++i) dir.Write("in/f" + std::to_string(i) + ".txt", "x");
    ASSERT_EQ(RunProgram({"sh", "-c", "cd in && zip -q ../inner.zip f*.txt"}, dir.path), 0);
    dir.Write("readme.txt", "read me\n");
    ASSERT_EQ(RunProgram({"zip", "-q", "TEST.ZIP", "readme.txt", "inner.zip"}, dir.path), 0);
    std::string listing;
    RunProgram({"zipinfo", "-1", "TEST.ZIP"}, dir.path, "", &listing);
    ASSERT_EQ(listing, "readme.txt\ninner.zip\n");
    std::string bytes = ReadHostFile(dir.Path("TEST.ZIP"));
    size_t innerSize = ReadHostFile(dir.Path("inner.zip")).size();

    HarnessResult r = ReadWithTags(dir);
    std::vector<std::string> lines = Lines(r.report);
    ASSERT_EQ(lines.size(), 5u) << r.report;
    EXPECT_EQ(lines[0], "read -> 2");
    EXPECT_THAT(lines[1], HasSubstr("size " + std::to_string(innerSize + 8) + " comment " + std::to_string(bytes.size()) + "+0"));
    EXPECT_THAT(lines[2], HasSubstr("'inner.zip'"));
    EXPECT_THAT(lines[3], HasSubstr("'readme.txt'"));
    EXPECT_EQ(lines[4], "all tagged: 0 0 1 0");

    // With an archive comment the outer end record still gives its place.
    ASSERT_EQ(RunProgram({"zip", "-q", "-z", "TEST.ZIP"}, dir.path, "outer note\n"), 0);
    bytes = ReadHostFile(dir.Path("TEST.ZIP"));
    r = ReadWithTags(dir);
    EXPECT_THAT(Lines(r.report)[1], HasSubstr("comment " + std::to_string(bytes.size() - 10) + "+10"));
}

// Python's zipfile writes a name twice when asked: the later member gets an
// alias, so a list names each one. Names flagged as UTF-8 show in code page
// 437 where they can, else as an alias.
TEST(ZipMembers, NamesStoredTwiceAndUtf8NamesAreTold) {
    TempDir dir;
    ASSERT_EQ(Python(dir, "import zipfile, warnings\n"
                          "warnings.simplefilter('ignore')\n"
                          "z = zipfile.ZipFile('TEST.ZIP', 'w')\n"
                          "z.writestr('A.TXT', 'first')\n"
                          "z.writestr('A.TXT', 'second')\n"
                          "z.writestr('caf\\u00e9.txt', 'e acute')\n"
                          "z.writestr('\\u4e2d.txt', 'no code page form')\n"
                          "z.close()\n"),
              0);
    HarnessResult r = ReadWithTags(dir);
    EXPECT_THAT(Lines(r.report),
                ElementsAre("read -> 4", HasSubstr("count 4"), HasSubstr("'A.TXT' t"), HasSubstr("'A~1.TXT' t"),
                            HasSubstr("'caf\x82.txt' t"), HasSubstr("'~1.TXT' t"), "all tagged: 0 0 0 0 1 0"));
    // The first copy keeps the name: it is the one stored first.
    EXPECT_THAT(Lines(r.report)[2], HasSubstr(" i3"));
}

// A member of 4 GiB or more shows the size in its ZIP64 field.
TEST(ZipMembers, Zip64FieldGivesTheTrueSizes) {
    FixtureMember big;
    big.name = "BIG.BIN";
    big.data = "compressed";
    big.size = 0xFFFFFFFF;
    std::string extra("\x01\x00\x08\x00", 4);
    uint64_t trueSize = (uint64_t{5} << 30) + 3;
    for (int i = 0; i < 8; ++i) extra.push_back(static_cast<char>(trueSize >> (8 * i)));
    big.extra = extra;
    FixtureMember small;
    small.name = "A.TXT";
    small.data = "a";
    HarnessResult r = ReadFixture(BuildZip({big, small}));
    EXPECT_THAT(Lines(r.report), ElementsAre("read -> 2", HasSubstr("count 2"), HasSubstr("'A.TXT' t0 d0 l1 s1 "),
                                             HasSubstr("'BIG.BIN' t0 d0 l10 s5368709123 ")));
}

// Without a usable end record the member count is not known: erasing the
// whole archive is never offered.
TEST(ZipMembers, NoUsableEndRecordNoAllTagged) {
    FixtureMember a;
    a.name = "A.TXT";
    a.data = "a";
    HarnessResult r = ReadFixture(WithoutUsableEndRecord(BuildZip({a})), [] {
        Report("all tagged: %d %d", AllMembersTagged(0), AllMembersTagged(1));
    });
    EXPECT_THAT(Lines(r.report), ElementsAre("read -> 1", HasSubstr("count 1"), HasSubstr("'A.TXT'"), "all tagged: 0 0"));
}
