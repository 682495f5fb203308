// The archive's time-stamp snapshot and the test whether an archiver
// rewrote the archive.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>

#include "catalogue/reader_support.h"

using namespace reader_support;
using ::testing::ElementsAre;

namespace {

// Packs the hour from bit 11, the minute from bit 5 and half the seconds in the low five bits.
// Seconds 30 and 31 both become 15, so an odd second is lost; 10:20:30 gives 20480 + 640 + 15 =
// 21135.
constexpr uint16_t Time(int hour, int minute, int second) {
    return static_cast<uint16_t>(hour << 11 | minute << 5 | second / 2);
}
// Years count from 1980, so an earlier year does not fit. 2023-06-15 gives 43 * 512 + 6 * 32 + 15
// = 22223, with the day alone in the low five bits.
constexpr uint16_t Date(int year, int month, int day) {
    return static_cast<uint16_t>((year - 1980) << 9 | month << 5 | day);
}

// Local time 2023-06-15 10:20:30 plus `seconds` and `ns`.
void SetMtime(const std::string& hostPath, int seconds, long ns = 0) {
    SetHostMtime(hostPath, 2023, 6, 15, 10, 20, 30 + seconds, ns);
}

}  // namespace

// Each case is held against the same first stamp, 2023-06-15 10:20:30. A date counts only through
// its day: 2031-01-15 still matches because both days are 15.
TEST(ZipStamp, DosComparisonCountsTimeAndDayOnly) {
    struct Case {
        const char* what;
        uint16_t newTime, newDate;
        int differs;
    } cases[] = {
        {"same", Time(10, 20, 30), Date(2023, 6, 15), 0},
        {"two seconds", Time(10, 20, 32), Date(2023, 6, 15), 1},
        {"one second (same count)", Time(10, 20, 31), Date(2023, 6, 15), 0},
        {"minute", Time(10, 21, 30), Date(2023, 6, 15), 1},
        {"hour", Time(11, 20, 30), Date(2023, 6, 15), 1},
        {"day", Time(10, 20, 30), Date(2023, 6, 16), 1},
        {"month only", Time(10, 20, 30), Date(2023, 7, 15), 0},
        {"year only", Time(10, 20, 30), Date(2024, 6, 15), 0},
        {"month and year", Time(10, 20, 30), Date(2031, 1, 15), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DosStampsDiffer(Time(10, 20, 30), Date(2023, 6, 15), c.newTime, c.newDate), c.differs) << c.what;
}

// One snapshot serves every check here, so the steps depend on their order. The closing 0 also
// shows that a check leaves the snapshot alone: had an earlier one stored the longer size, the
// restored file would count as changed.
TEST(ZipStamp, ChangedAfterEveryKindOfRewrite) {
    TempDir dir;
    std::string zip = dir.Path("TEST.ZIP");
    dir.Write("TEST.ZIP", "PK\x03\x04 old archive");
    SetMtime(zip, 0);
    HarnessResult r = InArchiveDrive(dir, [&] {
        Result("save", SaveZipTimeStamp());
        Report("stamp %s", archive.zipTimeStamp[0] == Time(10, 20, 30) && archive.zipTimeStamp[1] == Date(2023, 6, 15)
                               ? "ok" : "wrong");
        Result("untouched", ZipTimeStampChanged());
        SetMtime(zip, 2);
        Result("two seconds later", ZipTimeStampChanged());
        // Rewritten within the same two seconds: the DOS stamp is unchanged.
        SetMtime(zip, 0, 500'000'000);
        Result("same two seconds, new host time", ZipTimeStampChanged());
        dir.Write("TEST.ZIP", "PK\x03\x04 new archive, longer");
        // Writing the file moves its time to now, so the time is put back afterwards; only the
        // size is then left to differ.
        SetMtime(zip, 0);
        Result("same time, new size", ZipTimeStampChanged());
        dir.Write("TEST.ZIP", "PK\x03\x04 old archive");
        SetMtime(zip, 0);
        Result("back as it was", ZipTimeStampChanged());
    });
    EXPECT_THAT(Lines(r.report), ElementsAre("save -> 1", "stamp ok", "untouched -> 0", "two seconds later -> 1",
                                             "same two seconds, new host time -> 1", "same time, new size -> 1",
                                             "back as it was -> 0"));
}

TEST(ZipStamp, SnapshotDifferingOnlyInTheDosStamp) {
    // The file stays as it was (host time and size unchanged); only the
    // snapshot's DOS words are moved, so the DOS rule alone decides.
    TempDir dir;
    std::string zip = dir.Path("TEST.ZIP");
    dir.Write("TEST.ZIP", "PK\x03\x04 archive");
    SetMtime(zip, 0);
    HarnessResult r = InArchiveDrive(dir, [] {
        struct Case {
            const char* what;
            uint16_t time, date;
        } cases[] = {
            {"seconds two apart", Time(10, 20, 28), Date(2023, 6, 15)},
            {"minute", Time(10, 19, 30), Date(2023, 6, 15)},
            {"hour", Time(9, 20, 30), Date(2023, 6, 15)},
            {"day", Time(10, 20, 30), Date(2023, 6, 14)},
            {"month only", Time(10, 20, 30), Date(2023, 5, 15)},
            {"year only", Time(10, 20, 30), Date(2022, 6, 15)},
        };
        // Saved once, for the host time and size; the loop then replaces both DOS words on every
        // pass, so no case builds on the one before. Two seconds apart means a count of 14 against
        // the file's 15.
        SaveZipTimeStamp();
        for (const Case& c : cases) {
            archive.zipTimeStamp[0] = c.time;
            archive.zipTimeStamp[1] = c.date;
            Result(c.what, ZipTimeStampChanged());
        }
    });
    EXPECT_THAT(Lines(r.report), ElementsAre("seconds two apart -> 1", "minute -> 1", "hour -> 1", "day -> 1",
                                             "month only -> 0", "year only -> 0"));
}

TEST(ZipStamp, MissingArchive) {
    TempDir dir;
    HarnessResult r = InArchiveDrive(dir, [] {
        // A marker value that shows whether a failed save overwrites the stored time.
        archive.zipTimeStamp[0] = 1234;
        Result("save", SaveZipTimeStamp());
        Report("stamp kept %d", archive.zipTimeStamp[0] == 1234);
        Result("changed", ZipTimeStampChanged());
    });
    // The message stands before the save's result and appears once: the save reports the missing
    // archive, while the check stays silent and answers 0, unchanged.
    EXPECT_THAT(Lines(r.report),
                ElementsAre("message: ERROR OPENING ZIP FILE", "save -> 0", "stamp kept 1", "changed -> 0"));
}
