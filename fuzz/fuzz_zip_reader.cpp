// Fuzzes the central directory reader: each input becomes the archive file
// C:\FUZZ.ZIP on a drive mapped to a temporary folder, and the table the
// reader leaves must describe bytes that lie inside that file.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "catalogue/archive.h"
#include "platform/drives.h"

namespace {

std::string folder;
std::string archivePath;

void RemoveFolder() {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
}

[[noreturn]] void Broken(const char* what) {
    std::fprintf(stderr, "fuzz_zip_reader: %s\n", what);
    std::abort();
}

}  // namespace

// Messages have no screen here; the reader's state is what is checked.
void MessageBox(const char*) {}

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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FILE* file = std::fopen(archivePath.c_str(), "wb");
    if (!file) Broken("cannot write the archive");
    if (size && std::fwrite(data, 1, size, file) != size) Broken("short write");
    std::fclose(file);

    std::snprintf(archive.zipPath, sizeof archive.zipPath, "C:\\FUZZ.ZIP");
    std::snprintf(archive.zipName, sizeof archive.zipName, "FUZZ.ZIP");
    int count = ReadZipDirectory();
    if (count != archive.memberCount || count < 0 || count > kMaxMembers) Broken("member count");
    if (archive.zipCommentLength && archive.zipCommentOffset + uint64_t{archive.zipCommentLength} > size)
        Broken("archive comment beyond the end");
    for (int i = 0; i < count; ++i) {
        const MemberEntry& m = memberTable[static_cast<size_t>(i)];
        if (std::memchr(m.name, '\0', sizeof m.name) == nullptr) Broken("name not terminated");
        if (m.scanIndex >= count) Broken("scan index");
        if (memberHeaderOffset[static_cast<size_t>(i)] + uint64_t{46} > size) Broken("header beyond the end");
        if (m.commentLength && m.commentOffset + uint64_t{m.commentLength} > size) Broken("comment beyond the end");
        if (i > 0 && std::strcmp(memberTable[static_cast<size_t>(i - 1)].name, m.name) > 0) Broken("not sorted");
        std::string stored;
        if (!MemberStoredName(i, stored)) Broken("stored name not found again");
    }
    return 0;
}
