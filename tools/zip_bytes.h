// The byte-level pieces the archivers' check and writer share: the fixed
// sizes and signatures of the ZIP records they read and write, little-endian
// stores and loads, and whole reads and writes at an offset.
#pragma once

#include <cstddef>
#include <cstdint>

#include "catalogue/zip_scan.h"  // ZipGet16, ZipGet32

constexpr size_t kEndRecordSize = 22;
constexpr size_t kCentralFixed = 46;
constexpr size_t kLocalFixed = 30;
constexpr uint32_t kLocalSignature = 0x04034B50;
constexpr uint32_t kCentralSignature = 0x02014B50;
constexpr uint32_t kEndSignature = 0x06054B50;
constexpr uint32_t kZip64EndSignature = 0x06064B50;
constexpr uint32_t kZip64LocatorSignature = 0x07064B50;
constexpr uint16_t kDataDescriptorFlag = 0x0008;
constexpr uint16_t kUtf8Flag = 0x0800;
constexpr uint16_t kZip64Field = 0x0001;
constexpr uint32_t kAllOnes32 = 0xFFFFFFFF;

inline uint64_t ZipGet64(const uint8_t* b) { return ZipGet32(b) | static_cast<uint64_t>(ZipGet32(b + 4)) << 32; }

inline void PutLittle16(uint8_t* at, size_t value) {
    at[0] = static_cast<uint8_t>(value & 0xFF);
    at[1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

inline void PutLittle32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// Reads exactly `length` bytes at `at` (a short file is a failure). False
// on any failure.
bool ReadFully(int fd, void* out, size_t length, int64_t at);
// Writes all of `data` at `at`. Returns 0, or the errno of the failure.
int PwriteAll(int fd, const void* data, size_t length, int64_t at);
