// pkzip run as the shell runs it: the command lines, the list files and
// the effects on the archive, checked with Info-ZIP and the shell's reader.
#include <sys/stat.h>

#include "tools/archiver_support.h"

using namespace archiver_support;

namespace {

// The DOS words of a host time, as the tests' own zone gives them.
struct Stamp {
    // Both words stay 0 until DosStampFromTime fills them. The date packs year minus 1980 from bit
    // 9, month from bit 5 and day from bit 0. The time packs hour from bit 11, minute from bit 5
    // and seconds halved from bit 0.
    uint16_t date = 0, time = 0;
};
Stamp StampOf(time_t t) {
    Stamp s;
    DosStampFromTime(t, s.date, s.time);
    return s;
}

// The shell's table entry of `name` after ShellRead.
const MemberEntry* Member(const char* name) {
    // Walks the global table that ShellRead fills, so a ShellRead must come first. The match is
    // case-sensitive, so a member shown as "a.txt" is not found as "A.TXT". The result is nullptr
    // when nothing matches, which is why callers assert on it before reading fields.
    for (int i = 0; i < archive.memberCount; ++i)
        if (std::strcmp(memberTable[static_cast<size_t>(i)].name, name) == 0) return &memberTable[static_cast<size_t>(i)];
    return nullptr;
}

// The fixtures add nothing to ArchiverTest. They only group the tests by operation, so one group
// can be picked with a test filter.
class PkzipAdd : public ArchiverTest {};
class PkzipDelete : public ArchiverTest {};
class PkzipComment : public ArchiverTest {};

TEST_F(PkzipAdd, CreatesArchiveUnderDosNamesWithLocalTimes) {
    c.Write("DOCS/A.TXT", "alpha alpha alpha alpha alpha\n");
    c.Write("DOCS/longfilename.text", "beta\n");
    // The seconds are even because DOS time counts in steps of two: 30 is stored as 15 and loses
    // nothing.
    time_t when = LocalHostTime(2021, 6, 15, 10, 20, 30);
    SetMtime(c.Path("DOCS/A.TXT"), when);
    // The second entry names longfilename.text by its DOS alias, so the tool must map the alias
    // back to the host file. The same alias then becomes the member name.
    c.Write("LIST.LST", "C:\\DOCS\\A.TXT\r\nC:\\DOCS\\LONGFI~1.TEX\r\n");

    ToolRun run = Pkzip({"-a", "C:\\NEW.ZIP", "@LIST.LST"});
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_EQ(run.out, "  Adding: A.TXT\n  Adding: LONGFI~1.TEX\n");
    EXPECT_EQ(InfoZip({"unzip", "-tq", "NEW.ZIP"}).exitCode, 0);
    EXPECT_EQ(InfoZip({"zipinfo", "-1", "NEW.ZIP"}).out, "A.TXT\nLONGFI~1.TEX\n");
    // This is a plain text search, so the run of blanks must match zipinfo's column layout
    // exactly. The repeated word in A.TXT gives deflate something to shrink.
    EXPECT_NE(InfoZip({"zipinfo", "-v", "NEW.ZIP"}).out.find("compression method:                             deflated"),
              std::string::npos);
    // Comparing the whole folder also shows that no temporary file is left beside the new archive.
    EXPECT_EQ(Entries(c.path), (std::set<std::string>{"DOCS", "LIST.LST", "NEW.ZIP"}));

    ASSERT_EQ(ShellRead("C:\\NEW.ZIP"), kZipReadDone);
    ASSERT_EQ(archive.memberCount, 2);
    const MemberEntry* a = Member("A.TXT");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->date, StampOf(when).date);
    EXPECT_EQ(a->time, StampOf(when).time);
}

TEST_F(PkzipAdd, TakesHostPathsAndTheOptionAfterTheArchive) {
    c.Write("notes.txt", "by hand\n");
    // The archive is a relative host path and keeps its lower-case name on disk, while the member
    // made from notes.txt is upper-cased.
    ToolRun run = Pkzip({"./hand.zip", "-a", c.Path("notes.txt")});
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_EQ(InfoZip({"zipinfo", "-1", "hand.zip"}).out, "NOTES.TXT\n");
}

// Files named by host path take the DOS names the folder gives them (its
// listing is read once for all of them): aliases in the folder's order,
// a name of its own upper-cased.
TEST_F(PkzipAdd, HostPathsInOneFolderTakeTheirOwnAliases) {
    c.Write("LONG/longfilename2.txt", "2\n");
    c.Write("LONG/longfilename1.txt", "1\n");
    c.Write("LONG/short.txt", "s\n");
    // The order on the command line is 2, short, 1. The members come out in that order, but the
    // alias numbers do not depend on it: longfilename1.txt still gets ~1.
    ToolRun run = Pkzip({"-a", "C:\\H.ZIP", c.Path("LONG/longfilename2.txt"), c.Path("LONG/short.txt"),
                         c.Path("LONG/longfilename1.txt")});
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_EQ(InfoZip({"zipinfo", "-1", "H.ZIP"}).out, "LONGFI~2.TXT\nSHORT.TXT\nLONGFI~1.TXT\n");
    // Reading the content back proves that the alias was tied to the right file, which the name
    // list alone can't show.
    EXPECT_EQ(InfoZip({"unzip", "-p", "H.ZIP", "LONGFI~1.TXT"}).out, "1\n");
}

TEST_F(PkzipAdd, UpdateReplacesMemberTakesNewTimeAndDropsUtField) {
    c.Write("a.txt", "old\n");
    SetMtime(c.Path("a.txt"), LocalHostTime(2020, 1, 2, 3, 4, 6));
    ASSERT_EQ(InfoZip({"zip", "-q", "OLD.ZIP", "a.txt"}).exitCode, 0);
    // Confirms that zip really wrote the UT field. Without this, the later check that the field is
    // gone would pass for nothing.
    ASSERT_NE(InfoZip({"zipinfo", "-v", "OLD.ZIP"}).out.find("UT extra field"), std::string::npos);
    c.Write("a.txt", "new content\n");
    time_t when = LocalHostTime(2022, 5, 6, 7, 8, 10);
    SetMtime(c.Path("a.txt"), when);
    struct stat before = StatOf(c.Path("OLD.ZIP"));

    ToolRun run = Pkzip({"-a", "C:\\OLD.ZIP", "C:\\A.TXT"});
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_EQ(run.out, "Updating: A.TXT\n");
    // The member stored as "a.txt" is the one replaced; it keeps its name.
    EXPECT_EQ(InfoZip({"zipinfo", "-1", "OLD.ZIP"}).out, "a.txt\n");
    EXPECT_EQ(InfoZip({"unzip", "-p", "OLD.ZIP", "a.txt"}).out, "new content\n");
    // A UT field left behind would still carry the 2020 time, and unzip prefers it to the DOS
    // words when it restores a file.
    EXPECT_EQ(InfoZip({"zipinfo", "-v", "OLD.ZIP"}).out.find("UT extra field"), std::string::npos);
    EXPECT_FALSE(SameMtime(before, StatOf(c.Path("OLD.ZIP"))));
    ASSERT_EQ(ShellRead("C:\\OLD.ZIP"), kZipReadDone);
    // The lookup uses the lower-case stored name, since the update replaced the data but not the
    // name.
    ASSERT_NE(Member("a.txt"), nullptr);
    EXPECT_EQ(Member("a.txt")->time, StampOf(when).time);
    EXPECT_EQ(Member("a.txt")->date, StampOf(when).date);
}

// Gives every member of an archive these DOS words, in its local and its
// central header.
void SetDosStamps(const std::string& path, uint16_t time, uint16_t date) {
    std::string bytes = ReadHostFile(path);
    // ZIP fields are little-endian, so the low byte goes first. The offset is not checked: the
    // caller must point it inside a complete header.
    auto put = [&](size_t at, uint16_t value) {
        bytes[at] = static_cast<char>(value & 0xFF);
        bytes[at + 1] = static_cast<char>(value >> 8);
    };
    // Finds local headers by signature alone, so it suits only small archives whose data can't
    // contain these four bytes. In a local header the time is at offset 10 and the date at 12.
    for (size_t at = bytes.find("PK\x03\x04"); at != std::string::npos; at = bytes.find("PK\x03\x04", at + 4)) {
        put(at + 10, time);
        put(at + 12, date);
    }
    // The central header has one more two-byte version field near its start, so both words sit two
    // bytes further on than in the local header.
    for (size_t at = bytes.find("PK\x01\x02"); at != std::string::npos; at = bytes.find("PK\x01\x02", at + 4)) {
        put(at + 12, time);
        put(at + 14, date);
    }
    WriteHost(path, bytes);
}

// Stamps are local times of the host's zone. libzip turns every member's
// DOS time through mktime and localtime on a rewrite: a time in the hour
// that the spring change skips would come back an hour later.
TEST_F(PkzipAdd, TimesAreLocalAndUntouchedMembersKeepThemAcrossDaylightSaving) {
    // A POSIX zone rule: one hour ahead of UTC in winter, two in summer. Summer time starts on the
    // last Sunday of March at 02:00 and ends on the last Sunday of October at 03:00.
    const char* zone = "CET-1CEST,M3.5.0,M10.5.0/3";
    MakeArchive(c.Path("T.ZIP"), {{"GAP.TXT", "gap", ""}});
    // 02:30 on 28 March 2021, the Sunday on which the clock jumps from 02:00 to 03:00. The words
    // come to 4096 + 960 = 5056 for the time and 20992 + 96 + 28 = 21116 for the date.
    constexpr uint16_t kGapTime = 2 << 11 | 30 << 5, kGapDate = (2021 - 1980) << 9 | 3 << 5 | 28;
    // The words are patched in directly because no host time converts to this local time in that
    // zone.
    SetDosStamps(c.Path("T.ZIP"), kGapTime, kGapDate);
    c.Write("W.TXT", "winter\n");
    c.Write("S.TXT", "summer\n");
    // tm_year counts from 1900 and tm_mon from 0, so 121 and 6 mean July 2021. timegm reads the
    // fields as UTC, which keeps the instants independent of the zone the tests run in.
    struct tm winter {}, summer {};
    winter.tm_year = 121, winter.tm_mon = 0, winter.tm_mday = 15, winter.tm_hour = 8;   // 08:00 UTC = 09:00 CET
    summer.tm_year = 121, summer.tm_mon = 6, summer.tm_mday = 1, summer.tm_hour = 8;    // 08:00 UTC = 10:00 CEST
    SetMtime(c.Path("W.TXT"), timegm(&winter));
    SetMtime(c.Path("S.TXT"), timegm(&summer));
    // The zone is handed to the tool's run, so the expected words below are written out by hand.
    // StampOf would use the tests' own zone instead.
    ToolRun run = Run("pkzip", {"-a", "C:\\T.ZIP", "C:\\W.TXT", "C:\\S.TXT"}, "", false, zone);
    ASSERT_EQ(run.exitCode, 0) << run.out;

    ASSERT_EQ(ShellRead("C:\\T.ZIP"), kZipReadDone);
    ASSERT_EQ(archive.memberCount, 3);
    ASSERT_NE(Member("W.TXT"), nullptr);
    ASSERT_NE(Member("S.TXT"), nullptr);
    EXPECT_EQ(Member("W.TXT")->time, 9 << 11);
    EXPECT_EQ(Member("W.TXT")->date, (2021 - 1980) << 9 | 1 << 5 | 15);
    EXPECT_EQ(Member("S.TXT")->time, 10 << 11);
    EXPECT_EQ(Member("S.TXT")->date, (2021 - 1980) << 9 | 7 << 5 | 1);
    // GAP.TXT was not named on the command line, so its words must pass through the rewrite bit
    // for bit.
    EXPECT_EQ(Member("GAP.TXT")->time, kGapTime);
    EXPECT_EQ(Member("GAP.TXT")->date, kGapDate);

    // Extracted in the same zone, each file gets its own time back.
    run = Run("pkunzip", {"-o", "C:\\T.ZIP", "D:\\"}, "", false, zone);
    ASSERT_EQ(run.exitCode, 0) << run.out;
    // The comparison is in UTC seconds, so an error of one hour in either direction of the
    // conversion would show. Both times fall on a full hour, so the two-second steps cost nothing.
    EXPECT_EQ(StatOf(d.Path("W.TXT")).st_mtim.tv_sec, timegm(&winter));
    EXPECT_EQ(StatOf(d.Path("S.TXT")).st_mtim.tv_sec, timegm(&summer));
}

// The list file as the shell writes it (CR LF) and as hands write it: each
// form names the same two files, and each file goes in once.
TEST_F(PkzipAdd, ListFileLineEndsBlanksAndRepeatsNameEachFileOnce) {
    c.Write("A.TXT", "a\n");
    c.Write("DOCS/b.txt", "b\n");
    // In turn: CR LF throughout; LF with no final line end; a lone CR at the end; blank lines with
    // spaces and tabs around names; and repeats in lower case, as relative paths and as a host
    // path.
    const std::string lists[] = {
        "C:\\A.TXT\r\nC:\\DOCS\\B.TXT\r\n",
        "C:\\A.TXT\nC:\\DOCS\\B.TXT",
        "C:\\A.TXT\r\nC:\\DOCS\\B.TXT\r",
        "\r\n\r\nC:\\A.TXT  \r\n   \r\n\t C:\\DOCS\\B.TXT\t\r\n\r\n",
        "C:\\A.TXT\r\nc:\\docs\\b.txt\r\nC:\\A.TXT\r\nA.TXT\r\nDOCS\\B.TXT\r\n" + c.Path("A.TXT") + "\r\n",
    };
    for (const std::string& list : lists) {
        // Each form must start without an archive, or the tool would report "Updating:" instead of
        // "  Adding: ". On the first pass there is nothing to remove and the failure is ignored.
        unlink(c.Path("X.ZIP").c_str());
        c.Write("LIST", list);
        ToolRun run = Pkzip({"-a", "C:\\X.ZIP", "@LIST"});
        EXPECT_EQ(run.exitCode, 0) << run.out;
        // Repeats collapse into the first mention, so the last form still gives two lines in the
        // order A, B.
        EXPECT_EQ(run.out, "  Adding: A.TXT\n  Adding: B.TXT\n") << list;
        EXPECT_EQ(InfoZip({"zipinfo", "-1", "X.ZIP"}).out, "A.TXT\nB.TXT\n") << list;
    }
}

// A 0-byte file, and a list of 500 files through every operation.
TEST_F(PkzipAdd, EmptyFileAndFiveHundredFiles) {
    // Two lists are needed: full DOS paths to find the sources for -a and -m, and bare member
    // names for extracting and deleting.
    std::string list, names;
    for (int i = 0; i < kMaxMembers; ++i) {
        std::string name = "F" + std::to_string(i) + ".TXT";
        c.Write("S/" + name, i == 0 ? "" : "file " + std::to_string(i) + "\n");
        list += "C:\\S\\" + name + "\r\n";
        names += name + "\r\n";
    }
    c.Write("AL", list);
    c.Write("NL", names);
    ToolRun run = Pkzip({"-a", "C:\\X.ZIP", "@AL"});
    ASSERT_EQ(run.exitCode, 0) << run.out;
    EXPECT_EQ(InfoZip({"unzip", "-tq", "X.ZIP"}).exitCode, 0);
    ASSERT_EQ(ShellRead("C:\\X.ZIP"), kZipReadDone);
    // The count equals kMaxMembers, so this also checks that the shell can read an archive of
    // exactly that many members.
    ASSERT_EQ(archive.memberCount, kMaxMembers);
    ASSERT_NE(Member("F0.TXT"), nullptr);
    EXPECT_EQ(Member("F0.TXT")->size, 0u);

    run = Pkunzip({"-o", "C:\\X.ZIP", "@NL", "D:\\"});
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_EQ(Entries(d.path).size(), static_cast<size_t>(kMaxMembers));
    EXPECT_EQ(ReadHostFile(d.Path("F0.TXT")), "");
    EXPECT_EQ(StatOf(d.Path("F0.TXT")).st_size, 0);
    EXPECT_EQ(ReadHostFile(d.Path("F499.TXT")), "file 499\n");

    // All the members exist already, so this run replaces each one and then removes its source.
    // The tool prints one line per file, and the folder S itself stays, now empty.
    run = Pkzip({"-m", "C:\\X.ZIP", "@AL"});
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_EQ(SplitLines(run.out).size(), static_cast<size_t>(kMaxMembers));
    EXPECT_TRUE(Entries(c.Path("S")).empty());
    run = Pkzip({"-d", "C:\\X.ZIP", "@NL"});
    EXPECT_EQ(run.exitCode, 0) << run.out;
    // 22 bytes is the size of the end record without a comment, so no local or central header is
    // left.
    EXPECT_EQ(StatOf(c.Path("X.ZIP")).st_size, 22);
}

// DOS words hold the years 1980 to 2107: times outside are clamped.
TEST_F(PkzipAdd, TimesOutsideTheDosYearsClamp) {
    // The date and time are the expected DOS words. 1975 becomes 1 January 1980, 00:00:00, so the
    // date is 0 + 32 + 1 = 33. 2110 becomes 31 December 2107, 23:59:58, where the seconds field is
    // 58 / 2 = 29.
    struct Case {
        const char* name;
        time_t when;
        uint16_t date, time;
    } cases[] = {
        {"OLD.TXT", LocalHostTime(1975, 6, 1, 12, 0, 0), 0 << 9 | 1 << 5 | 1, 0},
        {"FAR.TXT", LocalHostTime(2110, 1, 1, 12, 0, 0), 127 << 9 | 12 << 5 | 31, 23 << 11 | 59 << 5 | 29},
    };
    // Each file goes in with a run of its own, so the clamped stamp of the first must also survive
    // the rewrite made for the second.
    for (const Case& k : cases) {
        c.Write(k.name, "x\n");
        SetMtime(c.Path(k.name), k.when);
        ASSERT_EQ(Pkzip({"-a", "C:\\T.ZIP", std::string("C:\\") + k.name}).exitCode, 0) << k.name;
    }
    ASSERT_EQ(ShellRead("C:\\T.ZIP"), kZipReadDone);
    for (const Case& k : cases) {
        ASSERT_NE(Member(k.name), nullptr) << k.name;
        EXPECT_EQ(Member(k.name)->date, k.date) << k.name;
        EXPECT_EQ(Member(k.name)->time, k.time) << k.name;
    }
}

// Sizes from 4 GB - 1 up would need ZIP64 fields: refused before anything
// is read or written (sparse files, so the test costs nothing).
TEST_F(PkzipAdd, FilesOfFourGigabytesRefusedWithoutChange) {
    c.Write("A.TXT", "a\n");
    ASSERT_EQ(Pkzip({"-a", "C:\\X.ZIP", "C:\\A.TXT"}).exitCode, 0);
    std::string bytes = ReadHostFile(c.Path("X.ZIP"));
    // The first size is 1310331 bytes below 0xFFFFFFFF and is expected to be refused as well. The
    // last is 5 GiB; the off_t braces make the shift run in off_t, since 5 << 30 doesn't fit in an
    // int.
    for (off_t size : {off_t{4293656964}, off_t{0xFFFFFFFF}, off_t{5} << 30}) {
        // Starts again from an empty file. truncate then sets the length without writing data.
        c.Write("HUGE.BIN", "");
        ASSERT_EQ(truncate(c.Path("HUGE.BIN").c_str(), size), 0);
        // The run uses -m, so the check of the folder below also proves that a refused file is not
        // removed as a source.
        ToolRun run = Pkzip({"-m", "C:\\X.ZIP", "C:\\HUGE.BIN"});
        EXPECT_NE(run.exitCode, 0);
        EXPECT_NE(run.out.find("C:\\HUGE.BIN: File too large"), std::string::npos) << run.out;
        EXPECT_EQ(ReadHostFile(c.Path("X.ZIP")), bytes);
        EXPECT_EQ(Entries(c.path), (std::set<std::string>{"A.TXT", "HUGE.BIN", "X.ZIP"}));
    }
}

// The shell counts a file as an update when a member is shown under its
// name, an alias included: that member is the one replaced.
TEST_F(PkzipAdd, FileNamedAsAMembersAliasReplacesThatMember) {
    MakeArchive(c.Path("X.ZIP"), {{"longfilename.text", "old", ""}, {"A.TXT", "a", ""}});
    ASSERT_EQ(ShellRead("C:\\X.ZIP"), kZipReadDone);
    // Makes sure the long member is shown under the alias used below; otherwise the test would not
    // reach the case it is for.
    ASSERT_EQ(ShownInDirectoryOrder(), (std::vector<std::string>{"LONGFI~1.TEX", "A.TXT"}));
    c.Write("DOCS/longfilename.text", "new\n");
    ToolRun run = Pkzip({"-a", "C:\\X.ZIP", "C:\\DOCS\\LONGFI~1.TEX"});
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_EQ(run.out, "Updating: LONGFI~1.TEX\n");
    // The replaced member keeps its stored long name and its place before A.TXT.
    EXPECT_EQ(InfoZip({"zipinfo", "-1", "X.ZIP"}).out, "longfilename.text\nA.TXT\n");
    EXPECT_EQ(InfoZip({"unzip", "-p", "X.ZIP", "longfilename.text"}).out, "new\n");
}

TEST_F(PkzipAdd, MoveRemovesSourcesOnlyAfterTheArchiveIsWritten) {
    c.Write("SRC/A.TXT", "a\n");
    c.Write("SRC/B.TXT", "b\n");
    c.Write("L1", "C:\\SRC\\A.TXT\r\nC:\\SRC\\B.TXT\r\n");
    ToolRun run = Pkzip({"-m", "C:\\M.ZIP", "@L1"});
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_EQ(InfoZip({"zipinfo", "-1", "M.ZIP"}).out, "A.TXT\nB.TXT\n");
    EXPECT_TRUE(Entries(c.Path("SRC")).empty());

    // A run that fails leaves every source where it was.
    c.Write("SRC/C.TXT", "c\n");
    // The good file comes before the missing one. A tool that removed sources as it went would
    // have lost C.TXT by the time it met GONE.TXT.
    c.Write("L2", "C:\\SRC\\C.TXT\r\nC:\\SRC\\GONE.TXT\r\n");
    std::string bytes = ReadHostFile(c.Path("M.ZIP"));
    run = Pkzip({"-m", "C:\\M.ZIP", "@L2"});
    EXPECT_NE(run.exitCode, 0);
    EXPECT_NE(run.out.find("C:\\SRC\\GONE.TXT: File not found"), std::string::npos) << run.out;
    EXPECT_EQ(Entries(c.Path("SRC")), std::set<std::string>{"C.TXT"});
    EXPECT_EQ(ReadHostFile(c.Path("M.ZIP")), bytes);
}

TEST_F(PkzipAdd, ArchiveItselfIsSkippedAndNeverRemoved) {
    c.Write("A.TXT", "a\n");
    ASSERT_EQ(Pkzip({"-a", "C:\\SELF.ZIP", "C:\\A.TXT"}).exitCode, 0);
    // The archive is named as its own source under -m, where storing it and then removing the
    // sources would destroy the result. The skip is reported, yet the run still succeeds and moves
    // A.TXT.
    ToolRun run = Pkzip({"-m", "C:\\SELF.ZIP", "C:\\SELF.ZIP", "C:\\A.TXT"});
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_NE(run.out.find("Skipping: C:\\SELF.ZIP"), std::string::npos) << run.out;
    EXPECT_EQ(InfoZip({"zipinfo", "-1", "SELF.ZIP"}).out, "A.TXT\n");
}

// Each bad input fails the whole run before the archive is touched.
TEST_F(PkzipAdd, BadInputFailsAndLeavesArchiveByteIdentical) {
    c.Write("GOOD.TXT", "good\n");
    c.MakeDir("SUB");
    // Opening a pipe for reading blocks while nobody writes to it, so the tool has to see what
    // kind of file this is before it opens it.
    ASSERT_EQ(mkfifo(c.Path("PIPE").c_str(), 0644), 0);
    ASSERT_EQ(Pkzip({"-a", "C:\\KEEP.ZIP", "C:\\GOOD.TXT"}).exitCode, 0);
    // Members are stored without their folder, so this file and C:\GOOD.TXT would both become
    // GOOD.TXT.
    c.Write("TWIN/GOOD.TXT", "twin\n");
    struct Case {
        const char* input;
        const char* message;
    } cases[] = {
        {"C:\\NOPE.TXT", "C:\\NOPE.TXT: File not found"},
        {"C:\\SUB", "C:\\SUB: Is a folder"},
        {"C:\\PIPE", "C:\\PIPE: Not a file"},
        {"C:\\NODIR\\X.TXT", "C:\\NODIR\\X.TXT: Path not found"},
        {"E:\\X.TXT", "E:\\X.TXT: Invalid drive"},
        {"C:\\TWIN\\GOOD.TXT", "C:\\TWIN\\GOOD.TXT: Same name as C:\\GOOD.TXT"},
    };
    std::string bytes = ReadHostFile(c.Path("KEEP.ZIP"));
    struct stat before = StatOf(c.Path("KEEP.ZIP"));
    std::set<std::string> entries = Entries(c.path);
    for (const Case& k : cases) {
        // GOOD.TXT leads the list each time, so a bad line has to stop a run that already had
        // valid work. It is also the file that the TWIN entry clashes with.
        c.Write("LIST", std::string("C:\\GOOD.TXT\r\n") + k.input + "\r\n");
        // LIST is written after the folder was recorded, so it joins the expected names here.
        // Inserting it again on later passes changes nothing.
        entries.insert("LIST");
        ToolRun run = Pkzip({"-a", "C:\\KEEP.ZIP", "@LIST"});
        EXPECT_NE(run.exitCode, 0) << k.input;
        EXPECT_NE(run.out.find(k.message), std::string::npos) << run.out;
        EXPECT_EQ(ReadHostFile(c.Path("KEEP.ZIP")), bytes) << k.input;
        // Equal bytes alone would not reveal a rewrite with the same content; the unchanged
        // modification time does.
        EXPECT_TRUE(SameMtime(before, StatOf(c.Path("KEEP.ZIP")))) << k.input;
        EXPECT_EQ(Entries(c.path), entries) << k.input;
    }
}

TEST_F(PkzipAdd, FileThatIsNoArchiveIsLeftAlone) {
    c.Write("JUNK.ZIP", "this is no archive");
    c.Write("A.TXT", "a\n");
    ToolRun run = Pkzip({"-a", "C:\\JUNK.ZIP", "C:\\A.TXT"});
    EXPECT_NE(run.exitCode, 0);
    EXPECT_NE(run.out.find("Not a ZIP file"), std::string::npos) << run.out;
    EXPECT_EQ(ReadHostFile(c.Path("JUNK.ZIP")), "this is no archive");
    // A failed run must leave no temporary file either.
    EXPECT_EQ(Entries(c.path), (std::set<std::string>{"A.TXT", "JUNK.ZIP"}));
}

TEST_F(PkzipDelete, RemovesListedMembersByShownNameAndKeepsComment) {
    MakeArchive(c.Path("D.ZIP"), {{"A.TXT", "a", ""}, {"docs/readme.txt", "r", ""}, {"B.TXT", "b", ""}});
    // zip -z reads the comment from standard input. The bytes above 0x7F are not valid UTF-8, so
    // any conversion of the text during the delete would show.
    ASSERT_EQ(InfoZip({"zip", "-qz", "D.ZIP"}, "caf\x82 \xb0\n").exitCode, 0);
    ASSERT_EQ(ShellRead("C:\\D.ZIP"), kZipReadDone);
    // docs/readme.txt is shown without its folder and under an alias. The delete list below has to
    // use that shown name.
    ASSERT_EQ(ShownInDirectoryOrder(), (std::vector<std::string>{"A.TXT", "README~1.TXT", "B.TXT"}));
    std::string comment = ShellComment(c.Path("D.ZIP"));
    ASSERT_EQ(comment, "caf\x82 \xb0");

    c.Write("DL", "README~1.TXT\r\nB.TXT\r\n");
    ToolRun run = Pkzip({"-d", "C:\\D.ZIP", "@DL"});
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_EQ(run.out, "Deleting: README~1.TXT\nDeleting: B.TXT\n");
    EXPECT_EQ(InfoZip({"zipinfo", "-1", "D.ZIP"}).out, "A.TXT\n");
    EXPECT_EQ(InfoZip({"unzip", "-tq", "D.ZIP"}).exitCode, 0);
    // The delete rewrote the file, so the archive is read again before its comment is looked up.
    ASSERT_EQ(ShellRead("C:\\D.ZIP"), kZipReadDone);
    EXPECT_EQ(ShellComment(c.Path("D.ZIP")), comment);
}

TEST_F(PkzipDelete, DeletingEveryMemberLeavesTheEndRecordAndComment) {
    MakeArchive(c.Path("E.ZIP"), {{"A.TXT", "a", ""}, {"B.TXT", "b", ""}});
    ASSERT_EQ(Pkzip({"C:\\E.ZIP", "-z"}, "\xc9\xcd\xbb\n").exitCode, 0);
    c.Write("DL", "A.TXT\nB.TXT\n");
    ToolRun run = Pkzip({"-d", "C:\\E.ZIP", "@DL"});
    EXPECT_EQ(run.exitCode, 0) << run.out;
    // The expected file is the end record alone: 4 signature bytes, 16 zero bytes for the disk
    // numbers, entry counts, directory size and offset, a length of 3 in little-endian order, then
    // the comment, 25 bytes in all. The strings holding a zero byte are built with a length, since
    // a plain C string would end there.
    std::string expected("PK\x05\x06", 4);
    expected += std::string(16, '\0') + std::string("\x03\x00", 2) + "\xc9\xcd\xbb";
    EXPECT_EQ(ReadHostFile(c.Path("E.ZIP")), expected);
    EXPECT_EQ(ShellRead("C:\\E.ZIP"), kZipReadDone);
    EXPECT_EQ(archive.memberCount, 0);
    EXPECT_EQ(InfoZip({"unzip", "-tq", "E.ZIP"}).exitCode, 1);  // Info-ZIP: an empty archive

    // The empty archive takes new members and keeps its comment.
    c.Write("N.TXT", "n\n");
    ASSERT_EQ(Pkzip({"-a", "C:\\E.ZIP", "C:\\N.TXT"}).exitCode, 0);
    EXPECT_EQ(InfoZip({"zipinfo", "-1", "E.ZIP"}).out, "N.TXT\n");
    ASSERT_EQ(ShellRead("C:\\E.ZIP"), kZipReadDone);
    EXPECT_EQ(ShellComment(c.Path("E.ZIP")), "\xc9\xcd\xbb");
}

TEST_F(PkzipDelete, ListBlanksAndRepeatsNameEachMemberOnce) {
    MakeArchive(c.Path("B.ZIP"), {{"A.TXT", "a", ""}, {"B.TXT", "b", ""}, {"C.TXT", "c", ""}});
    // Mixes CR LF, LF and a last line with no end. It names A.TXT in both cases and B.TXT twice,
    // so matching must ignore case and drop repeats.
    c.Write("DL", "   \r\nB.TXT  \r\n\r\na.txt\nA.TXT\r\nB.TXT");
    ToolRun run = Pkzip({"-d", "C:\\B.ZIP", "@DL"});
    EXPECT_EQ(run.exitCode, 0) << run.out;
    // The lines follow the order of the archive, not of the list, which names B.TXT first.
    EXPECT_EQ(run.out, "Deleting: A.TXT\nDeleting: B.TXT\n");
    EXPECT_EQ(InfoZip({"zipinfo", "-1", "B.ZIP"}).out, "C.TXT\n");

    // A list that names nothing changes nothing.
    std::string bytes = ReadHostFile(c.Path("B.ZIP"));
    c.Write("DL", "  \r\n\r\n\t\r\n");
    run = Pkzip({"-d", "C:\\B.ZIP", "@DL"});
    EXPECT_NE(run.exitCode, 0);
    EXPECT_NE(run.out.find("No files named"), std::string::npos) << run.out;
    EXPECT_EQ(ReadHostFile(c.Path("B.ZIP")), bytes);
}

TEST_F(PkzipDelete, UnknownNameFailsWithoutChange) {
    MakeArchive(c.Path("U.ZIP"), {{"A.TXT", "a", ""}, {"B.TXT", "b", ""}});
    std::string bytes = ReadHostFile(c.Path("U.ZIP"));
    // A.TXT is valid and comes first, so the names must all be resolved before a member is
    // deleted.
    c.Write("DL", "A.TXT\nNOPE.TXT\n");
    ToolRun run = Pkzip({"-d", "C:\\U.ZIP", "@DL"});
    EXPECT_NE(run.exitCode, 0);
    EXPECT_NE(run.out.find("NOPE.TXT: No such file in ZIP"), std::string::npos) << run.out;
    EXPECT_EQ(ReadHostFile(c.Path("U.ZIP")), bytes);
    EXPECT_EQ(Entries(c.path), (std::set<std::string>{"DL", "U.ZIP"}));
}

TEST_F(PkzipComment, LinesFromStandardInputJoinedWithCrLf) {
    MakeArchive(c.Path("Z.ZIP"), {{"A.TXT", "a", ""}});
    // A final line end adds no empty line, so "one\n" gives "one". A blank line in the middle is
    // kept: "a\n\nb" becomes two CR LF pairs between a and b.
    struct Case {
        std::string input, comment;
    } cases[] = {
        {"one\n", "one"},
        {"one\r\ntwo\r\n", "one\r\ntwo"},
        {"a\n\nb", "a\r\n\r\nb"},
        {"", ""},
    };
    // The cases share one archive, so each comment replaces the one before. The empty input comes
    // last and must therefore clear a comment that is really there.
    for (const Case& k : cases) {
        ToolRun run = Pkzip({"C:\\Z.ZIP", "-z"}, k.input);
        EXPECT_EQ(run.exitCode, 0) << run.out;
        EXPECT_EQ(run.out, "Comment set\n");
        ASSERT_EQ(ShellRead("C:\\Z.ZIP"), kZipReadDone);
        EXPECT_EQ(ShellComment(c.Path("Z.ZIP")), k.comment) << k.input;
        EXPECT_EQ(InfoZip({"unzip", "-tq", "Z.ZIP"}).exitCode, 0);
    }
}

TEST_F(PkzipComment, CodePage437CommentKeptByteForByteAcrossRewrites) {
    c.Write("A.TXT", "a\n");
    c.Write("B.TXT", "b\n");
    ASSERT_EQ(Pkzip({"-a", "C:\\K.ZIP", "C:\\A.TXT"}).exitCode, 0);
    std::string high;
    // The counter is an int because an unsigned char could never exceed 0xFF and the loop would
    // not end. It yields the 128 bytes from 0x80 to 0xFF.
    for (int b = 0x80; b <= 0xFF; ++b) high.push_back(static_cast<char>(b));
    std::string comment = "caf\x82 na\x8bve\r\n" + high + "\r\n\xb0\xb1\xb2\xdb";
    ASSERT_EQ(Pkzip({"C:\\K.ZIP", "-z"}, "caf\x82 na\x8bve\n" + high + "\n\xb0\xb1\xb2\xdb").exitCode, 0);
    ASSERT_EQ(ShellRead("C:\\K.ZIP"), kZipReadDone);
    EXPECT_EQ(ShellComment(c.Path("K.ZIP")), comment);

    c.Write("CL", "A.TXT\n");
    // Adding, commenting a member and deleting each rewrite the archive, and the runs build on
    // each other: B.TXT must be added before the last one can delete it.
    std::vector<std::vector<std::string>> runs = {
        {"-a", "C:\\K.ZIP", "C:\\B.TXT"}, {"C:\\K.ZIP", "-c", "@CL"}, {"-d", "C:\\K.ZIP", "B.TXT"}};
    for (const auto& args : runs) {
        ToolRun run = Pkzip(args, "note\n");
        EXPECT_EQ(run.exitCode, 0) << run.out;
        ASSERT_EQ(ShellRead("C:\\K.ZIP"), kZipReadDone);
        EXPECT_EQ(ShellComment(c.Path("K.ZIP")), comment) << args[0] << " " << args[1];
        EXPECT_EQ(InfoZip({"unzip", "-tq", "K.ZIP"}).exitCode, 0);
    }
}

TEST_F(PkzipComment, CommentOverTheLimitRefused) {
    MakeArchive(c.Path("L.ZIP"), {{"A.TXT", "a", ""}});
    std::string bytes = ReadHostFile(c.Path("L.ZIP"));
    // The length field of the comment has 16 bits, so 65536 is the first length that can't be
    // stored. The run below takes 65535, the largest that can.
    ToolRun run = Pkzip({"C:\\L.ZIP", "-z"}, std::string(65536, 'x'));
    EXPECT_NE(run.exitCode, 0);
    EXPECT_EQ(ReadHostFile(c.Path("L.ZIP")), bytes);

    run = Pkzip({"C:\\L.ZIP", "-z"}, std::string(65535, 'x'));
    EXPECT_EQ(run.exitCode, 0) << run.out;
    ASSERT_EQ(ShellRead("C:\\L.ZIP"), kZipReadDone);
    EXPECT_EQ(archive.zipCommentLength, 65535);
}

TEST_F(PkzipComment, MemberCommentsTakenInCentralDirectoryOrder) {
    MakeArchive(c.Path("M.ZIP"), {{"Z.TXT", "z", ""}, {"A.TXT", "a", ""}, {"M.TXT", "m", "old"}});
    // The list names A.TXT first but Z.TXT comes first in the archive, so the first input line
    // must go to Z.TXT.
    c.Write("CL", "A.TXT\nZ.TXT\n");
    // The comment screen sends each line as a right-aligned record.
    ToolRun run = Pkzip({"C:\\M.ZIP", "-c", "@CL"}, "      first \xb0\nsecond\n");
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_EQ(run.out, " Comment: Z.TXT\n Comment: A.TXT\n");
    ASSERT_EQ(ShellRead("C:\\M.ZIP"), kZipReadDone);
    EXPECT_EQ(ShellMemberComment(c.Path("M.ZIP"), "Z.TXT"), "first \xb0");
    EXPECT_EQ(ShellMemberComment(c.Path("M.ZIP"), "A.TXT"), "second");
    // M.TXT was not listed, so it must keep the comment it was made with.
    EXPECT_EQ(ShellMemberComment(c.Path("M.ZIP"), "M.TXT"), "old");

    // A blank line removes the comment; too few lines change nothing.
    c.Write("CL", "M.TXT\n");
    ASSERT_EQ(Pkzip({"C:\\M.ZIP", "-c", "@CL"}, "           \n").exitCode, 0);
    ASSERT_EQ(ShellRead("C:\\M.ZIP"), kZipReadDone);
    EXPECT_EQ(ShellMemberComment(c.Path("M.ZIP"), "M.TXT"), "");
    std::string bytes = ReadHostFile(c.Path("M.ZIP"));
    c.Write("CL", "A.TXT\nZ.TXT\n");
    // Two members are listed but one line is given. Z.TXT must not receive that line before the
    // shortage is noticed.
    EXPECT_NE(Pkzip({"C:\\M.ZIP", "-c", "@CL"}, "only one\n").exitCode, 0);
    EXPECT_EQ(ReadHostFile(c.Path("M.ZIP")), bytes);
}

// The comment screen's files: the name list holds shown names (aliases
// too), the comment lines are 59-byte right-aligned records ending in LF.
TEST_F(PkzipComment, MemberCommentsByAliasFromFullRecords) {
    MakeArchive(c.Path("R.ZIP"), {{"docs/readme.txt", "r", ""}, {"B.TXT", "b", "old"}});
    ASSERT_EQ(ShellRead("C:\\R.ZIP"), kZipReadDone);
    ASSERT_EQ(ShownInDirectoryOrder(), (std::vector<std::string>{"README~1.TXT", "B.TXT"}));
    c.Write("CN", "B.TXT\nREADME~1.TXT\n");
    // The text is 11 bytes long, with \x82 counting as one, so 48 blanks in front fill the record
    // to 59.
    std::string first = std::string(59 - 11, ' ') + "read \x82 this";
    std::string second = std::string(59, ' ');
    ASSERT_EQ(first.size(), 59u);
    ToolRun run = Pkzip({"C:\\R.ZIP", "-c", "@CN"}, first + "\n" + second + "\n");
    EXPECT_EQ(run.exitCode, 0) << run.out;
    // The first record goes to README~1.TXT, which leads in the archive although the list names it
    // second. The blank record then falls to B.TXT and clears its "old".
    EXPECT_EQ(run.out, " Comment: README~1.TXT\n Comment: B.TXT\n");
    ASSERT_EQ(ShellRead("C:\\R.ZIP"), kZipReadDone);
    EXPECT_EQ(ShellMemberComment(c.Path("R.ZIP"), "README~1.TXT"), "read \x82 this");
    EXPECT_EQ(ShellMemberComment(c.Path("R.ZIP"), "B.TXT"), "");

    // A comment line too long for its 16-bit length changes nothing.
    std::string bytes = ReadHostFile(c.Path("R.ZIP"));
    c.Write("CN", "B.TXT\n");
    // 65536 is one more than the 16-bit field of a member comment can hold. The run must fail
    // without cutting the text short.
    run = Pkzip({"C:\\R.ZIP", "-c", "@CN"}, std::string(65536, 'x') + "\n");
    EXPECT_NE(run.exitCode, 0);
    EXPECT_EQ(ReadHostFile(c.Path("R.ZIP")), bytes);
}

}  // namespace
