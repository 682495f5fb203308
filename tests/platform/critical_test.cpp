// Critical errors: the device class, injected errors, not-ready drives.
#include "platform/disk/critical.h"

#include <gtest/gtest.h>

#include "platform/disk/dos_error.h"
#include "platform/disk/dos_file.h"
#include "platform/disk/dos_names.h"
#include "platform/disk/dos_search.h"
#include "platform/drive_fixture.h"

namespace {

TEST(Critical, DeviceClass) {
    // Errors about one file or its rights, such as ENOENT and EACCES, stay out of the class, and
    // so does a full disk.
    for (int e : {EIO, ENXIO, ENODEV, ENOMEDIUM, EROFS, ESTALE, ETIMEDOUT}) EXPECT_TRUE(IsDeviceError(e)) << e;
    for (int e : {0, ENOENT, EACCES, EPERM, ENOTDIR, EEXIST, ENOSPC, EMFILE}) EXPECT_FALSE(IsDeviceError(e)) << e;
}

class CriticalErrors : public DriveFixture {};

TEST_F(CriticalErrors, InjectedErrorsMeetTheNextOperations) {
    c.Write("a.txt", "a");
    d.Write("b.txt", "b");
    Init();
    // Drive 2 is C: counted from 0, and 3 is how many of its operations fail. The resolve, the
    // find and the stamp of A.TXT on the current drive use them up; the call on D: takes none.
    InjectCriticalErrors(2, 3);
    std::string host;
    DosFind find;
    uint16_t time, date;
    EXPECT_EQ(DosResolvePath("C:\\A.TXT", host), kDosCriticalFail);
    EXPECT_EQ(DosResolvePath("D:\\B.TXT", host), kDosOk);   // other drives go on
    EXPECT_EQ(DosFindFirst("C:\\*.*", 0, find), kDosCriticalFail);
    EXPECT_EQ(DosGetFileStamp("A.TXT", time, date), kDosCriticalFail);
    // The program's retry after three failures succeeds.
    EXPECT_EQ(DosGetFileStamp("A.TXT", time, date), kDosOk);
    EXPECT_TRUE(DosFilePtr(DosOpen("C:\\A.TXT", "rb")));
    ASSERT_EQ(criticalCalls.size(), 3u);
    for (const auto& call : criticalCalls) EXPECT_EQ(call, std::make_pair(2, 0));

    InjectCriticalErrors(3, 1);
    EXPECT_EQ(DosRemove("D:\\B.TXT"), kDosCriticalFail);   // one operation, one error
    // Succeeds only because the failed call before it left the file in place.
    EXPECT_EQ(DosRemove("D:\\B.TXT"), kDosOk);
    EXPECT_EQ(criticalCalls.size(), 4u);

    InjectCriticalErrors(2, 2);
    // A count of 0 replaces the two errors still pending, so the next look-up passes and the
    // handler is not called again.
    InjectCriticalErrors(2, 0);                                         // withdrawn
    EXPECT_EQ(DosResolvePath("C:\\A.TXT", host), kDosOk);
    EXPECT_EQ(criticalCalls.size(), 4u);
}

TEST_F(CriticalErrors, WithoutAHandlerTheOperationStillFails) {
    Init();
    // The handler is only told of the error. Without one the operation still fails, and the
    // injected error is still used up, so the second look-up succeeds.
    SetCriticalHandler(nullptr);
    InjectCriticalErrors(2, 1);
    std::string host;
    EXPECT_EQ(DosResolvePath("C:\\", host), kDosCriticalFail);
    EXPECT_EQ(DosResolvePath("C:\\", host), kDosOk);
}

TEST_F(CriticalErrors, UnreadableDriveIsNotReady) {
    if (geteuid() == 0) GTEST_SKIP() << "root reads every directory";
    // The folder is made and mapped while it can still be read; it loses its rights only after
    // Init.
    c.MakeDir("locked");
    Init("C=" + c.path + ";E=" + c.Path("locked"));
    ASSERT_EQ(chmod(c.Path("locked").c_str(), 0), 0);
    char dir[65];
    // This call counts drives from 1, so 5 is E:, while the handler receives 4 for the same drive.
    EXPECT_EQ(DosGetCurDir(5, dir), kDosCriticalFail);
    ASSERT_EQ(criticalCalls.size(), 1u);
    EXPECT_EQ(criticalCalls[0], std::make_pair(4, 0));
    // Once the folder can be read again the same call succeeds, with no new Init in between.
    ASSERT_EQ(chmod(c.Path("locked").c_str(), 0700), 0);
    EXPECT_EQ(DosGetCurDir(5, dir), kDosOk);
}

TEST_F(CriticalErrors, UnmappedDriveIsAnOrdinaryError) {
    Init();
    std::string host;
    DosFind find;
    EXPECT_EQ(DosResolvePath("F:\\A.TXT", host), kDosInvalidDrive);
    EXPECT_EQ(DosFindFirst("F:\\*.*", 0, find), kDosInvalidDrive);
    // DosOpen reports failure only as a null pointer, so the reason is fetched from DosLastError
    // right after it.
    EXPECT_EQ(DosOpen("F:\\A.TXT", "wb"), nullptr);
    EXPECT_EQ(DosLastError(), kDosInvalidDrive);
    EXPECT_TRUE(criticalCalls.empty());
}

}  // namespace
