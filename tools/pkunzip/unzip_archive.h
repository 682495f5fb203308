// The archive pkunzip reads: opened and checked before anything is
// written (archive_check.h), its members as the check read them, kept
// small (the check's layout is let go once they are taken), their shown
// names, and libzip's view of exactly the checked bytes, opened only for a
// member the workers' inflate does not take (another method) or for an
// archive the check does not read member by member (ZIP64).
#pragma once

#include <sys/stat.h>
#include <zip.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/shared/member_map.h"

// A member as the checked central record gives it.
struct UnzipMember {
    uint64_t dataAt = 0, compSize = 0, size = 0;
    uint32_t crc = 0;
    uint16_t method = 0, flags = 0;
    uint16_t dosDate = 0, dosTime = 0;
    uint8_t attributes = 0;     // the DOS attributes (the external attributes' low byte)
    bool folder = false;        // its stored name ends in '/' or '\'
};

struct ArchiveSource;

struct UnzipArchive {
    const char* shown = "";     // the archive's name as given
    int fd = -1;
    struct stat st {};
    int check = 0;              // the check's result (archive_check.h)
    // In central-directory order; empty for a ZIP64 archive, whose members
    // libzip lists.
    std::vector<UnzipMember> members;
    // libzip's view, made when a member needs it.
    std::unique_ptr<ArchiveSource, void (*)(ArchiveSource*)> source{nullptr, nullptr};
    zip_t* za = nullptr;
    bool libraryFailed = false;
    UnzipArchive() = default;
    UnzipArchive(const UnzipArchive&) = delete;
    UnzipArchive& operator=(const UnzipArchive&) = delete;
    ~UnzipArchive();
};

// Opens `hostPath` and checks it: a regular file, the one the shell read
// when it said which (TULVEX_EXPECT_ZIP), that passes the check for
// reading. Fills `archive` (its members, and libzip's view where one may
// be needed) and `members` (the shown names). False after a message.
bool OpenCheckedArchive(const std::string& hostPath, const std::string& dosPath, UnzipArchive& archive,
                        std::vector<ShownMember>& members);

// libzip's reading of the archive, opened on the first call and checked to
// list exactly the checked directory. Null after a message (once).
zip_t* LibraryArchive(UnzipArchive& archive);

// Whether the member at `index` is written by the workers' inflate (its
// data read at the checked offsets): stored or deflated, not encrypted, in
// an archive checked member by member.
bool InflatedByWorkers(const UnzipArchive& archive, uint64_t index);
