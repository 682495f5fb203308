// The ZIP in use (ArchiveState) and its members (MemberTable), the central
// directory reader and the time-stamp snapshot.
#pragma once

#include <array>
#include <cstdint>

constexpr int kMaxMembers = 500;

struct MemberEntry {
    char name[13];
    uint16_t date;
    uint16_t time;
    uint32_t length;            // compressed size
    uint32_t size;              // uncompressed size
    uint32_t commentOffset;     // 0 when no comment
    uint16_t commentLength;
    uint16_t scanIndex;
};

struct ArchiveState {
    char zipPath[81];
    char zipName[13];
    uint16_t zipTimeStamp[2];   // DOS time word, then date word
    int16_t memberCount;
    uint32_t totalLength;
    uint32_t totalSize;
    uint32_t zipCommentOffset;
    uint16_t zipCommentLength;
    uint16_t newZip;
    // Full-resolution snapshot taken with zipTimeStamp.
    int64_t hostMtimeNs;
    int64_t hostSize;
};

extern ArchiveState archive;
extern std::array<MemberEntry, kMaxMembers> memberTable;

// Reads the central directory of archive.zipPath; returns memberCount
// (0 after every failure).
int ReadZipDirectory();
// 1 (refused, message shown) when no ZIP is in use, or needMembers and no
// members; else 0.
int RequireZip(int needMembers);
int SaveZipTimeStamp();
int ZipTimeStampChanged();

// The 12-character name a long or pathed member name is shown and found by:
// the part after the last '/' or '\', then the platform's 8.3 alias rule,
// numbered in central-directory order. `taken` lists the names given so far.
// (Defined with the reader; the archivers use it to find a member again.)
