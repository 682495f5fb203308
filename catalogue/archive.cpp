// The reader's messages over the scan, and the archive's time-stamp
// snapshot.
#include "catalogue/archive.h"

#include "platform/dos_file.h"
#include "screen/screen.h"

int ReadZipDirectory() { return ShowZipReadStatus(ScanZipDirectory()); }

int ShowZipReadStatus(int status) {
    switch (status) {
    case kZipOpenFailed:
        MessageBox("ERROR OPENING ZIP FILE");
        return 0;
    case kZipNotZip:
        MessageBox("NOT A ZIP FILE");
        return 0;
    case kZipTooManyMembers:
        MessageBox("NUMBER OF ALLOWABLE FILES EXCEEDED!");
        return 0;
    default:
        return archive.memberCount;
    }
}

int RequireZip(int needMembers) {
    if (archive.zipPath[0] == '\0') {
        MessageBox("NO ZIP IN USE");
        return 1;
    }
    if (needMembers && archive.memberCount == 0) {
        MessageBox("ZIP FILE IS EMPTY");
        return 1;
    }
    return 0;
}

int SaveZipTimeStamp() {
    DosFilePtr file(DosOpen(archive.zipPath, "rb"));
    uint16_t time = 0, date = 0;
    int64_t mtimeNs = 0, size = 0;
    if (!file || DosGetFileStamp(archive.zipPath, time, date) != 0 ||
        DosGetFileHostStamp(archive.zipPath, mtimeNs, size) != 0) {
        file.reset();
        MessageBox("ERROR OPENING ZIP FILE");
        return 0;
    }
    archive.zipTimeStamp[0] = time;
    archive.zipTimeStamp[1] = date;
    archive.hostMtimeNs = mtimeNs;
    archive.hostSize = size;
    return 1;
}

int ZipStillSameFile() {
    if (!archive.zipFileIdKnown || archive.zipPath[0] == '\0') return 0;
    DosFileId now;
    if (DosGetFileId(archive.zipPath, now) != 0) return 0;
    return now == archive.zipFileId ? 1 : 0;
}

int ZipTimeStampChanged() {
    DosFilePtr file(DosOpen(archive.zipPath, "rb"));
    if (!file) return 0;
    uint16_t time = 0, date = 0;
    int64_t mtimeNs = 0, size = 0;
    if (DosGetFileStamp(archive.zipPath, time, date) != 0 || DosGetFileHostStamp(archive.zipPath, mtimeNs, size) != 0)
        return 0;
    if (DosStampsDiffer(archive.zipTimeStamp[0], archive.zipTimeStamp[1], time, date)) return 1;
    // Two-second stamps miss a rewrite within the same two seconds; the
    // host's own time and the size do not.
    return mtimeNs != archive.hostMtimeNs || size != archive.hostSize ? 1 : 0;
}
