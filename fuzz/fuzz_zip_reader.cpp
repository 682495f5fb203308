// Fuzzes the central directory reader: each input becomes the archive file
// C:\FUZZ.ZIP on a drive mapped to a temporary folder, and the listing the
// reader fills must describe bytes that lie inside that file, and no read
// may ask for bytes past its end.
//
// An input whose first byte is odd is the file as it is. Otherwise the file
// starts with a local header signature and the rest is expanded: byte 0xF1
// stands for a central header signature and 0xF5 for an end record
// signature, so that records are one mutation away, and 0xF0 k for 8 (k + 1)
// zero bytes, so that files of several blocks are too.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "catalogue/zip/zip_scan.h"
#include "platform/disk/drives.h"

namespace {

std::string folder;
std::string archivePath;

void RemoveFolder() {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
}

[[noreturn]] void Broken(const char* what) {
    std::fprintf(stderr, "fuzz_zip_reader: %s\n", what);
    RemoveFolder();
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char pattern[] = "/tmp/tulvex-fuzz-XXXXXX";
    if (!mkdtemp(pattern)) Broken("no temporary folder");
    folder = pattern;
    archivePath = folder + "/FUZZ.ZIP";
    std::atexit(RemoveFolder);
    std::string drives = "C=" + folder;
    std::string error;
    if (DrivesInit(drives.c_str(), folder + "/TULVEX", error) != 0) Broken(error.c_str());
    return 0;
}

namespace {

std::string Expand(const uint8_t* data, size_t size) {
    if (size == 0) return "";
    if (data[0] & 1) return std::string(reinterpret_cast<const char*>(data + 1), size - 1);
    std::string bytes = "PK\x03\x04";
    for (size_t i = 1; i < size; ++i) {
        if (data[i] == 0xF0 && i + 1 < size)
            bytes.append(8 * (size_t{data[++i]} + 1), '\0');
        else if (data[i] == 0xF1)
            bytes += "PK\x01\x02";
        else if (data[i] == 0xF5)
            bytes += "PK\x05\x06";
        else
            bytes.push_back(static_cast<char>(data[i]));
    }
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t inputSize) {
    std::string bytes = Expand(data, inputSize);
    size_t size = bytes.size();
    FILE* file = std::fopen(archivePath.c_str(), "wb");
    if (!file) Broken("cannot write the archive");
    if (size && std::fwrite(bytes.data(), 1, size, file) != size) Broken("short write");
    std::fclose(file);

    static ZipListing listing;
    ZipScanResult result = ScanZipDirectory("C:\\FUZZ.ZIP", listing);
    int status = result.status;
    int count = listing.memberCount;
    if (status < kZipReadDone || status > kZipSplitArchive || listing.status != status) Broken("status");
    if (status != kZipReadDone && count != 0) Broken("members with no ZIP in use");
    if (count < 0 || count > kMaxMembers) Broken("member count");
    if (listing.commentLength && listing.commentOffset + uint64_t{listing.commentLength} > size)
        Broken("archive comment beyond the end");
    for (int i = 0; i < count; ++i) {
        const MemberEntry& m = listing.members[static_cast<size_t>(i)];
        if (std::memchr(m.name, '\0', sizeof m.name) == nullptr) Broken("name not terminated");
        if (m.scanIndex >= count) Broken("scan index");
        uint32_t header = listing.headerOffset[static_cast<size_t>(i)];
        if (header + uint64_t{46} > size) Broken("header beyond the end");
        if (m.commentLength && m.commentOffset + uint64_t{m.commentLength} > size) Broken("comment beyond the end");
        if (i > 0 && std::strcmp(listing.members[static_cast<size_t>(i - 1)].name, m.name) > 0) Broken("not sorted");
        std::string stored;
        if (!ReadStoredName("C:\\FUZZ.ZIP", header, stored)) Broken("stored name not found again");
    }
    // The file stays as written, so any short read asked for bytes past its end.
    if (result.shortReads != 0) Broken("read past the end of the file");
    return 0;
}
