// A walk over the folders of a drive, each folder opened and listed once:
// its sub-folders come in the order, and under the DOS names, that a search
// for "*.*" with the directory attribute gives, and entering one costs no
// path resolution from the root. Also the look at a folder by its DOS name
// in a folder already found, one host look when the name is its host
// spelling.
#pragma once

#include <string>
#include <vector>

#include "platform/disk/dir_identity.h"

// A folder found on a drive; open (a descriptor held) while it is walked.
// Closes itself.
struct DosFolder {
    int drive = 0;
    std::string host;           // its host path
    int fd = -1;                // open while walked or looked into
    DirIdentity identity;       // host device and inode (open folders)
    // The folder's DOS names, read on the first look-up that needs them.
    bool named = false;
    std::vector<std::pair<std::string, std::string>> names;   // (DOS, host)

    DosFolder() = default;
    ~DosFolder();
    DosFolder(const DosFolder&) = delete;
    DosFolder& operator=(const DosFolder&) = delete;
    DosFolder(DosFolder&& other) noexcept;
    DosFolder& operator=(DosFolder&& other) noexcept;
};

// One sub-folder of a listing.
struct DosSubFolder {
    char name[13];              // its DOS name
    std::string hostName;
};

// Opens the root of drive `drive` (0 = A) for a walk, after the drive's
// not-ready check. Returns 0, kDosInvalidDrive, kDosPathNotFound, or
// kDosCriticalFail (the critical-error handler has run).
int DosOpenDriveRoot(int drive, DosFolder& root);

// The sub-folders of open folder `folder` that a directory search returns:
// neither hidden entries nor links whose target is missing, in byte order
// of the host names, named as the search names them. Returns 0,
// kDosPathNotFound, or kDosCriticalFail after a device-class failure.
int DosListSubFolders(const DosFolder& folder, std::vector<DosSubFolder>& out);

// Opens sub-folder `sub` of open folder `parent` as changing into it would:
// only a folder that can be listed and entered opens. Returns 0,
// kDosPathNotFound, or kDosCriticalFail after a device-class failure.
int DosOpenSubFolder(const DosFolder& parent, const DosSubFolder& sub, DosFolder& out);

// Quietly (no not-ready check, no critical-error handler): true when the
// root of drive `drive`, or the folder whose DOS name is `dosName` in
// `parent`, is a folder there now. The root, and with `out` the sub-folder,
// is held open to look into (not to list); the root's identity is set.
// One host look a folder when the DOS name is its host spelling; any other
// name reads `parent`'s names once for all its look-ups.
bool DosLookAtDriveRoot(int drive, DosFolder& root);
bool DosLookAtSubFolder(DosFolder& parent, const char* dosName, DosFolder* out);
