// The contents view run headless over a member table set up in the body and
// an archive file holding the member comments at their offsets.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "catalogue/archive.h"
#include "catalogue/contents_view.h"
#include "harness/harness.h"
#include "lists/list_support.h"
#include "platform/term/kit.h"

namespace {

using namespace listtest;

// The defaults give a row dated 02/03/01 at 4:05 with a ratio of 50%, so a test sets just the
// fields it cares about. FileInformationRows fills this struct by position, so reordering the
// fields would shift values in its table.
struct Member {
    std::string name;
    int year = 2001, month = 2, day = 3, hour = 4, minute = 5;
    uint64_t size = 100, length = 50;
    std::string comment;   // stored in the archive file
};

// DOS date packing: years since 1980 from bit 9 up, month in bits 5 to 8, day in bits 0 to 4. The
// default 2001-02-03 becomes 21 << 9 | 2 << 5 | 3 = 10819. A year before 1980 has no valid
// encoding.
constexpr uint16_t DosDate(int year, int month, int day) {
    return static_cast<uint16_t>(((year - 1980) << 9) | (month << 5) | day);
}
// Hour from bit 11 up and minute from bit 5; the low five bits, DOS's two-second units, stay zero.
// 4:05 becomes 8192 + 160 = 8352.
constexpr uint16_t DosTime(int hour, int minute) { return static_cast<uint16_t>((hour << 11) | (minute << 5)); }

// Writes T.ZIP with the comments and runs the view over these members.
HarnessResult RunView(const std::vector<Member>& members, const std::vector<ScriptKey>& keys,
                      const char* zipPath = "C:\\T.ZIP") {
    // Declared outside the body so that the directory behind drive C outlives the whole run.
    TempDir drive;
    // These 25 leading bytes also keep the first comment away from offset 0, which the loop below
    // uses for a member without a comment.
    std::string bytes = "PK\x03\x04 stand-in member data";
    std::vector<uint32_t> offsets;
    for (const Member& m : members) {
        // The offset is taken before the comment is appended. Numbered(3) has nine-character
        // comments plus two trailing bytes, which gives offsets 25, 36 and 47.
        offsets.push_back(m.comment.empty() ? 0 : static_cast<uint32_t>(bytes.size()));
        // The two control bytes separate neighbouring comments, so a read beyond commentLength
        // would bring in bytes that no expected row contains.
        bytes += m.comment + "\x01\x02";
    }
    drive.Write("T.ZIP", bytes);
    HarnessSetup setup;
    setup.drives = {{'C', drive.path}};
    setup.keys = keys;
    return RunHeadless(setup, [&] {
        WatchMessages();
        // The file on the drive is T.ZIP whatever zipPath says. Passing another path or an empty
        // one is how the refusal tests reach the view's error branches.
        std::snprintf(archive.zipPath, sizeof archive.zipPath, "%s", zipPath);
        std::snprintf(archive.zipName, sizeof archive.zipName, "T.ZIP");
        for (size_t i = 0; i < members.size(); ++i) {
            const Member& m = members[i];
            // There is no bounds check here: the member list has to fit memberTable, and its count
            // has to fit the int16_t below.
            MemberEntry& e = memberTable[i];
            e = MemberEntry{};
            std::snprintf(e.name, sizeof e.name, "%s", m.name.c_str());
            e.date = DosDate(m.year, m.month, m.day);
            e.time = DosTime(m.hour, m.minute);
            e.size = m.size;
            e.length = m.length;
            e.commentOffset = offsets[i];
            e.commentLength = static_cast<uint16_t>(m.comment.size());
        }
        archive.memberCount = static_cast<int16_t>(members.size());
        ViewZipContents();
        // Reached once the view has come back, so this text proves the return and shows the
        // messages logged on the way.
        Report("returned; messages %s", messageLog.c_str());
    });
}

// Counting from 100 keeps the names eight characters long for up to 900 members, and the name
// gives away the index: M117.TXT is member 17, the eighteenth.
std::vector<Member> Numbered(int count) {
    std::vector<Member> members;
    for (int i = 0; i < count; ++i) {
        Member m;
        m.name = "M" + std::to_string(100 + i) + ".TXT";
        m.comment = "comment " + std::to_string(i);
        members.push_back(m);
    }
    return members;
}

// Covers columns 2 to 79, leaving out the frame in columns 1 and 80.
bool RowBlank(const ScreenShot& s, int row) { return s.Text(row, 2, 78) == std::string(78, ' '); }

TEST(ContentsView, FrameHeaderLegendAndCountsLine) {
    // Snap captures the screen as it stands before its key takes effect, so a snapshot on Esc
    // shows the view still open.
    HarnessResult r = RunView(Numbered(3), {Snap(kKeyEsc)});
    ASSERT_EQ(r.how, HarnessResult::Returned) << r.stdErr;
    EXPECT_EQ(r.report, "returned; messages \n");
    const ScreenShot& s = r.snapshots[0];
    EXPECT_EQ(s.Text(1, 37, 7), "V I E W") << s.Dump();
    EXPECT_EQ(s.Char(2, 1), 0xC9);
    EXPECT_EQ(s.Char(24, 80), 0xBC);
    EXPECT_EQ(s.Char(4, 1), 0xC7);
    EXPECT_EQ(s.Char(22, 1), 0xC7);
    EXPECT_EQ(s.Char(4, 80), 0xB6);
    EXPECT_EQ(s.Char(22, 80), 0xB6);
    EXPECT_EQ(s.Text(4, 2, 78), std::string(78, '\xC4'));
    EXPECT_EQ(s.Text(22, 2, 78), std::string(78, '\xC4'));
    EXPECT_EQ(s.Text(3, 5, 72), "FILENAME          DATE           TIME          SIZE      LENGTH     COMP");
    EXPECT_EQ(s.Text(25, 22, 36), "F1-Help     F9-Comments     ESC-Exit");
    // The trailing blanks are part of the expected text, so stray characters after the count would
    // fail too.
    EXPECT_EQ(s.Text(23, 22, 40), "ZIP:  T.ZIP                Files:  3    ");
    EXPECT_EQ(s.Attr(23, 22), kListAttr);
    EXPECT_EQ(s.Text(5, 4, 12), "M100.TXT    ");
    EXPECT_EQ(s.Text(7, 4, 12), "M102.TXT    ");
    // Members start on row 5, so three of them fill rows 5 to 7 and row 8 is the first empty one.
    EXPECT_TRUE(RowBlank(s, 8));
}

// List rows run from 5 to 21, which makes seventeen. Member counts of 17 and 18 sit on either side
// of the point where a second page appears.
TEST(ContentsView, PagesOfSeventeen) {
    struct Case {
        int members;
        std::vector<ScriptKey> keys;
        std::vector<const char*> row5;   // per snapshot
        std::vector<bool> row6Blank;
    };
    const std::vector<Case> cases = {
        // One page: PgDn does nothing, PgUp redraws the same page.
        {17, {K(kKeyPgDn), Snap(kKeyPgUp), Snap(kKeyEsc)}, {"M100.TXT", "M100.TXT"}, {false, false}},
        // 18: PgDn shows the 18th alone; again nothing; PgUp back to the first.
        {18,
         {Snap(kKeyPgDn), Snap(kKeyPgDn), Snap(kKeyPgUp), Snap(kKeyEsc)},
         {"M100.TXT", "M117.TXT", "M117.TXT", "M100.TXT"},
         {false, true, true, false}},
    };
    for (const Case& c : cases) {
        HarnessResult r = RunView(Numbered(c.members), c.keys);
        ASSERT_EQ(r.how, HarnessResult::Returned) << r.stdErr;
        // Has to stop the test on a mismatch, because the loop below indexes the snapshots by the
        // length of row5.
        ASSERT_EQ(r.snapshots.size(), c.row5.size());
        for (size_t i = 0; i < c.row5.size(); ++i) {
            const ScreenShot& s = r.snapshots[i];
            EXPECT_EQ(s.Text(5, 4, 8), c.row5[i]) << c.members << " #" << i << s.Dump();
            EXPECT_EQ(RowBlank(s, 6), c.row6Blank[i]) << c.members << " #" << i;
            // The pages here are either full or hold a single member. A blank row 6 therefore
            // means that the rest is blank down to 21, and otherwise row 21 shows the seventeenth
            // member, M116.
            if (c.row6Blank[i])
                for (int row = 6; row <= 21; ++row) EXPECT_TRUE(RowBlank(s, row)) << row;
            else
                EXPECT_EQ(s.Text(21, 4, 8), "M116.TXT");
        }
    }
}

TEST(ContentsView, F9OnTheSecondPageKeepsThePage) {
    std::vector<Member> members = Numbered(18);
    members[17].comment = "last one";
    // The first F9 switches to comments unseen. The second one's snapshot catches the comments
    // before it switches back, and the one on Esc catches the file information.
    HarnessResult r = RunView(members, {K(kKeyPgDn), K(KeyF(9)), Snap(KeyF(9)), Snap(kKeyEsc)});
    ASSERT_EQ(r.how, HarnessResult::Returned) << r.stdErr;
    const ScreenShot& comments = r.snapshots[0];
    EXPECT_EQ(comments.Text(5, 4, 12), "M117.TXT    ") << comments.Dump();
    // The comment field is 60 columns wide, 20 to 79: eight characters of text and 52 blanks.
    EXPECT_EQ(comments.Text(5, 20, 60), "last one" + std::string(52, ' '));
    EXPECT_TRUE(RowBlank(comments, 6));
    EXPECT_EQ(comments.Text(3, 5, 73), "FILENAME                               COMMENTS                          ");
    EXPECT_EQ(comments.Text(25, 22, 36), "F1-Help     F9-FileInfo     ESC-Exit");
    const ScreenShot& info = r.snapshots[1];
    EXPECT_EQ(info.Text(5, 4, 12), "M117.TXT    ") << info.Dump();
    EXPECT_EQ(info.Text(5, 21, 8), "02/03/01");
    EXPECT_EQ(info.Text(3, 5, 72), "FILENAME          DATE           TIME          SIZE      LENGTH     COMP");
    EXPECT_EQ(info.Text(25, 22, 36), "F1-Help     F9-Comments     ESC-Exit");
}

// The expected ratios fit 100 - length * 100 / size with the division cut to a whole number first.
// For size 3 and length 2 that is 100 - 66 = 34, not 33. A size of zero shows 0%, and a member
// that grew goes negative: 100 to 150 gives -50%.
TEST(ContentsView, FileInformationRows) {
    struct Case {
        Member m;
        const char* date;
        const char* time;
        const char* size;
        const char* length;
        const char* ratio;   // from column 74 to 79
    };
    const std::vector<Case> cases = {
        {{"NEWYEAR.TXT", 2000, 1, 1, 0, 5, 1000, 1000, ""}, "01/01/00", " 0:05am", "    1000", "    1000", " 0%   "},
        {{"EVE.TXT", 1999, 12, 31, 12, 30, 0, 0, ""}, "12/31/99", "12:30am", "       0", "       0", " 0%   "},
        {{"GREW.TXT", 2010, 6, 15, 13, 0, 100, 150, ""}, "06/15/10", " 1:00pm", "     100", "     150", "-50%  "},
        {{"ZERO.TXT", 1980, 1, 1, 23, 59, 100, 0, ""}, "01/01/80", "11:59pm", "     100", "       0", "100%  "},
        {{"THIRD.TXT", 2020, 2, 29, 1, 0, 3, 2, ""}, "02/29/20", " 1:00am", "       3", "       2", "34%   "},
        // Above 21 MB the product length * 100 no longer fits 32 bits.
        {{"BIG.DAT", 2001, 2, 3, 4, 5, 100000000, 50000000, ""}, "02/03/01", " 4:05am", "100000000", "50000000",
         "50%   "},
        {{"HUGE.DAT", 2001, 2, 3, 4, 5, 4000000000u, 3000000000u, ""}, "02/03/01", " 4:05am", "4000000000",
         "3000000000", "25%   "},
        // A ZIP64 member over 4 GiB: the ratio is taken on the 64-bit sizes
        // (cut to 32 bits the size would be 64 MiB and the ratio 72%).
        {{"OVER4G.DAT", 2001, 2, 3, 4, 5, 4362076160u, 19034629, ""}, "02/03/01", " 4:05am", "4362076160",
         "19034629", "100%  "},
        // Grown far beyond its size (only a damaged archive): held at -9999
        // so that the field ends in column 79, short of the frame.
        {{"BLOWN.DAT", 2001, 2, 3, 4, 5, 1, 4000000000u, ""}, "02/03/01", " 4:05am", "       1", "4000000000",
         "-9999%"},
    };
    std::vector<Member> members;
    for (const Case& c : cases) members.push_back(c.m);
    HarnessResult r = RunView(members, {Snap(kKeyEsc)});
    ASSERT_EQ(r.how, HarnessResult::Returned) << r.stdErr;
    const ScreenShot& s = r.snapshots[0];
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        // One row per case from row 5 down, read from a single snapshot, so the table can hold at
        // most seventeen cases.
        int row = 5 + static_cast<int>(i);
        std::string name = c.m.name;
        EXPECT_EQ(s.Text(row, 4, 12), name + std::string(12 - name.size(), ' ')) << s.Dump();
        EXPECT_EQ(s.Text(row, 21, 8), c.date) << name;
        EXPECT_EQ(s.Text(row, 36, 7), c.time) << name;
        // The compared width follows the expected string, since sizes beyond eight digits extend
        // to the right: 4000000000 covers columns 48 to 57.
        EXPECT_EQ(s.Text(row, 48, static_cast<int>(std::strlen(c.size))), c.size) << name;
        EXPECT_EQ(s.Text(row, 60, static_cast<int>(std::strlen(c.length))), c.length) << name;
        EXPECT_EQ(s.Text(row, 74, 6), c.ratio) << name;
        EXPECT_EQ(s.Char(row, 80), 0xBA) << name;
        // Text running over the right edge could wrap to the start of the next row, so that cell
        // is checked as well.
        EXPECT_EQ(s.Char(row + 1, 2), ' ') << name;
    }
}

// Both members land on row 5 of their page. "100%" ends in column 77 and " 5%" in column 76, so a
// cell that was not cleared would leave a second percent sign.
TEST(ContentsView, RatioCellsLeaveNothingBehindWhenThePageChanges) {
    std::vector<Member> members = Numbered(18);
    members[0].length = 0;     // 100%
    members[17].length = 95;   // 5%
    HarnessResult r = RunView(members, {K(kKeyPgDn), Snap(kKeyEsc)});
    ASSERT_EQ(r.how, HarnessResult::Returned) << r.stdErr;
    EXPECT_EQ(r.snapshots[0].Text(5, 74, 6), " 5%   ") << r.snapshots[0].Dump();
}

TEST(ContentsView, CommentRowsPastTheLastMemberAreClearedToTheFrame) {
    // A 60-character comment reaches column 79; the second page's empty
    // rows must not keep any of it.
    std::vector<Member> members = Numbered(18);
    for (Member& m : members) m.comment = std::string(70, 'x');
    // F9 comes first so that the page change happens while comments are shown; the full first page
    // has then filled the rows that must come out blank.
    HarnessResult r = RunView(members, {K(KeyF(9)), K(kKeyPgDn), Snap(kKeyEsc)});
    ASSERT_EQ(r.how, HarnessResult::Returned) << r.stdErr;
    const ScreenShot& s = r.snapshots[0];
    EXPECT_EQ(s.Text(5, 4, 12), "M117.TXT    ") << s.Dump();
    EXPECT_EQ(s.Text(5, 20, 60), std::string(60, 'x'));
    for (int row = 6; row <= 21; ++row) {
        EXPECT_TRUE(RowBlank(s, row)) << row;
        EXPECT_EQ(s.Char(row, 80), 0xBA) << row;
    }
}

TEST(ContentsView, CommentsUpToTheLineEndAndSixtyCharacters) {
    std::vector<Member> members = Numbered(4);
    std::string longComment;
    // The running alphabet makes a shifted or wrongly cut comment visible, which a repeated single
    // letter would hide.
    for (int i = 0; i < 75; ++i) longComment += static_cast<char>('A' + i % 26);
    members[0].comment = longComment;
    // Both line endings are covered: this text must stop before the CR, and members[3] before a
    // bare LF.
    members[1].comment = "first line\r\nsecond line";
    members[2].comment = "";
    members[3].comment = "unix line\nnext";
    HarnessResult r = RunView(members, {K(KeyF(9)), Snap(kKeyEsc)});
    ASSERT_EQ(r.how, HarnessResult::Returned) << r.stdErr;
    const ScreenShot& s = r.snapshots[0];
    EXPECT_EQ(s.Text(5, 20, 60), longComment.substr(0, 60)) << s.Dump();
    EXPECT_EQ(s.Char(5, 80), 0xBA);
    EXPECT_EQ(s.Text(6, 20, 60), "first line" + std::string(50, ' '));
    EXPECT_EQ(s.Text(7, 20, 60), std::string(60, ' '));
    EXPECT_EQ(s.Text(8, 20, 60), "unix line" + std::string(51, ' '));
    // A member without a comment still keeps its row and its name.
    EXPECT_EQ(s.Text(7, 4, 12), "M102.TXT    ");
}

// No keys are scripted in these three runs: the view has to log its message and return by itself.
TEST(ContentsView, RefusalsAndTheUnreadableArchive) {
    {
        HarnessResult r = RunView(Numbered(2), {}, "C:\\MISSING.ZIP");
        ASSERT_EQ(r.how, HarnessResult::Returned) << r.stdErr;
        EXPECT_EQ(r.report, "returned; messages ERROR READING ZIP;\n");
    }
    {
        // The archive path is valid here, so the member count of zero alone brings the message.
        HarnessResult r = RunView({}, {});
        ASSERT_EQ(r.how, HarnessResult::Returned) << r.stdErr;
        EXPECT_EQ(r.report, "returned; messages ZIP FILE IS EMPTY;\n");
    }
    {
        HarnessResult r = RunView(Numbered(2), {}, "");
        ASSERT_EQ(r.how, HarnessResult::Returned) << r.stdErr;
        EXPECT_EQ(r.report, "returned; messages NO ZIP IN USE;\n");
    }
}

// A plain function, because it is assigned to kitHelpRoutine; it puts the category it receives
// into the report.
void RecordHelp(int category) { Report("help %d", category); }

// Sets the globals up by itself instead of calling RunView, since the help routine must be in
// place before the view starts.
TEST(ContentsView, HelpCategory4100) {
    HarnessSetup setup;
    setup.keys = {K(kKeyF1), K(kKeyEsc)};
    TempDir drive;
    drive.Write("T.ZIP", "PK\x03\x04");
    setup.drives = {{'C', drive.path}};
    HarnessResult r = RunHeadless(setup, [] {
        kitHelpRoutine = RecordHelp;
        std::snprintf(archive.zipPath, sizeof archive.zipPath, "C:\\T.ZIP");
        std::snprintf(archive.zipName, sizeof archive.zipName, "T.ZIP");
        // 13 bytes hold an 8.3 name of twelve characters and its terminating zero.
        std::snprintf(memberTable[0].name, 13, "A.TXT");
        archive.memberCount = 1;
        ViewZipContents();
    });
    ASSERT_EQ(r.how, HarnessResult::Returned) << r.stdErr;
    EXPECT_EQ(r.report, "help 4100\n");
}

}  // namespace
