// The central directory reader on an archive of 500 members and over 1 GB,
// beside libzip's open and stat of every entry, and Info-ZIP's listing for
// scale. Prints the bytes the reader read: the central directory, the
// comment and two blocks at most.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "catalogue/archive.h"
#include "platform/term/platform.h"

namespace {

// Makes a large archive of stored members once, keeps it for later runs, and times three readers
// on it. main maps drive C: onto the archive's folder, so the shell's reader finds it by its DOS
// name while libzip and zipinfo take the host path. One timed run of each is printed first, then
// Google Benchmark repeats the first two. The size constants describe the file byte for byte: they
// decide whether an existing archive is reused and how much the reader may read, so they must
// agree with what MakeArchive writes.
constexpr const char* kFolder = "/tmp/tulvex-bench";
constexpr const char* kArchive = "/tmp/tulvex-bench/big.zip";
constexpr const char* kDosArchive = "C:\\BIG.ZIP";
constexpr int kMembers = 500;
constexpr size_t kMemberBytes = 2'150'000;  // 500 of them: just over 1 GB
constexpr size_t kNameLength = 16;          // "data/file000.bin"
constexpr size_t kCentralExtra = 9;         // extended time stamp, as Info-ZIP writes it
// With its 22 fixed bytes the end record starts 1,022 bytes before the end of the file, so it is
// not simply the last 22 bytes.
constexpr size_t kCommentLength = 1000;
// 500 x (46 + 16 + 9) = 35,500 bytes.
constexpr size_t kCentralBytes = kMembers * (46 + kNameLength + kCentralExtra);
// 500 x 2,150,046 + 35,500 + 22 + 1,000 = 1,075,059,522 bytes. That is below 4 GB, so the 32-bit
// sizes and offsets of the plain ZIP format are enough.
constexpr uint64_t kArchiveBytes =
    uint64_t{kMembers} * (30 + kNameLength + kMemberBytes) + kCentralBytes + 22 + kCommentLength;

// Low byte first, as ZIP stores numbers; bits above the sixteenth are dropped. 0x031E becomes 1E
// 03.
void Put16(std::string& out, uint32_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8 & 0xFF));
}
void Put32(std::string& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

std::string MemberName(int i) {
    char name[32];
    // Three digits keep each name at kNameLength, 16 characters, for members 0 to 499. A longer
    // name would break the lengths in the headers and the expected size.
    std::snprintf(name, sizeof name, "data/file%03d.bin", i);
    return name;
}

// Writes the archive under a temporary name and renames it, so that an
// interrupted run never leaves a half archive behind as the real one.
bool MakeArchive() {
    mkdir(kFolder, 0755);
    std::string part = std::string(kArchive) + ".part";
    FILE* out = std::fopen(part.c_str(), "wb");
    if (!out) return false;
    std::vector<unsigned char> data(kMemberBytes);
    // A fixed seed gives the same bytes on each run. It must not be zero, because these shifts and
    // XORs would then yield nothing but zeros.
    uint64_t state = 0x9E3779B97F4A7C15ull;
    for (size_t i = 0; i < data.size(); ++i) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        data[i] = static_cast<unsigned char>(state >> 32);
    }
    // DOS time and date packed into bit fields: 12:30:00 on 17 May 2024.
    const uint16_t time = 12 << 11 | 30 << 5, date = (2024 - 1980) << 9 | 5 << 5 | 17;
    std::string central;
    uint32_t offset = 0;
    bool ok = true;
    for (int i = 0; i < kMembers && ok; ++i) {
        // Only the first four bytes change, but the CRC covers the whole member and so has to be
        // computed again each time.
        std::memcpy(data.data(), &i, sizeof i);  // every member's bytes differ
        uint32_t crc = static_cast<uint32_t>(crc32(0, data.data(), static_cast<uInt>(data.size())));
        std::string name = MemberName(i);
        std::string local = "PK\x03\x04";
        Put16(local, 10);
        Put16(local, 0);
        Put16(local, 0);
        Put16(local, time);
        Put16(local, date);
        Put32(local, crc);
        // Packed and unpacked size are the same because the method written above is 0, stored.
        Put32(local, kMemberBytes);
        Put32(local, kMemberBytes);
        Put16(local, kNameLength);
        Put16(local, 0);
        local += name;
        ok = std::fwrite(local.data(), 1, local.size(), out) == local.size() &&
             std::fwrite(data.data(), 1, data.size(), out) == data.size();
        central += "PK\x01\x02";
        Put16(central, 0x031E);  // made on Unix
        Put16(central, 10);
        Put16(central, 0);
        Put16(central, 0);
        Put16(central, time);
        Put16(central, date);
        Put32(central, crc);
        Put32(central, kMemberBytes);
        Put32(central, kMemberBytes);
        Put16(central, kNameLength);
        Put16(central, kCentralExtra);
        Put16(central, 0);
        Put16(central, 0);
        Put16(central, 0);
        // The Unix mode goes in the upper half: a regular file with rw-r--r--, 0x81A4, written as
        // 00 00 A4 81.
        Put32(central, 0100644u << 16);
        Put32(central, offset);
        central += name;
        // Two bytes of tag, two of length, one of flags and four of time make the 9 of
        // kCentralExtra. The time is the same 12:30 on 17 May 2024, in UTC.
        Put16(central, 0x5455);
        Put16(central, 5);
        central.push_back(1);
        Put32(central, 1715949000);
        // Each member takes 46 + 2,150,000 bytes, so the second starts at 2,150,046. After the
        // last one, offset is where the central directory begins, which the end record needs.
        offset += static_cast<uint32_t>(local.size() + data.size());
    }
    std::string end = "PK\x05\x06";
    Put16(end, 0);
    Put16(end, 0);
    Put16(end, kMembers);
    Put16(end, kMembers);
    Put32(end, static_cast<uint32_t>(central.size()));
    Put32(end, offset);
    Put16(end, kCommentLength);
    end += std::string(kCommentLength, '=');
    ok = ok && std::fwrite(central.data(), 1, central.size(), out) == central.size() &&
         std::fwrite(end.data(), 1, end.size(), out) == end.size();
    // fclose comes first so that the file is closed even after a failed write; its own result
    // counts too, since buffered data may fail only here.
    ok = std::fclose(out) == 0 && ok;
    if (ok) ok = std::rename(part.c_str(), kArchive) == 0;
    if (!ok) std::remove(part.c_str());
    return ok;
}

bool ArchiveReady() {
    struct stat st;
    // Only the size is compared. An archive changed in content but not in length is reused until
    // it is deleted.
    if (stat(kArchive, &st) == 0 && static_cast<uint64_t>(st.st_size) == kArchiveBytes) return true;
    std::printf("making %s (%.2f GB) ...\n", kArchive, static_cast<double>(kArchiveBytes) / 1e9);
    std::fflush(stdout);
    return MakeArchive();
}

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// One reading as the shell makes it: the scan, then its listing made the
// ZIP in use. `bytesRead`, when given, receives what the scan read.
int ReadOnce(uint64_t* bytesRead = nullptr) {
    static ZipListing listing;
    ZipScanResult result = ScanZipDirectory(kDosArchive, listing);
    if (bytesRead != nullptr) *bytesRead = result.bytesRead;
    std::snprintf(archive.zipPath, sizeof archive.zipPath, "%s", kDosArchive);
    std::snprintf(archive.zipName, sizeof archive.zipName, "BIG.ZIP");
    UseZipListing(listing);
    // Callers take this value as the number of members; main compares it with kMembers.
    return ShowZipReadStatus(result.status);
}

int LibzipOnce() {
    int error = 0;
    zip_t* za = zip_open(kArchive, ZIP_RDONLY, &error);
    if (!za) return -1;
    zip_int64_t count = zip_get_num_entries(za, 0);
    int statted = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        if (zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st) == 0) ++statted;
    }
    // Closes the archive without writing anything back.
    zip_discard(za);
    return statted;
}

// Whole-process time of `zipinfo -1` on the archive, output discarded.
double ZipinfoSeconds() {
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execlp("zipinfo", "zipinfo", "-1", kArchive, static_cast<char*>(nullptr));
        // Reached only when zipinfo cannot be started. _exit leaves the output buffers copied from
        // the parent unflushed, and the parent turns the 127 into -1.
        _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return Seconds(start);
}

void BM_ReadZipDirectory(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(ReadOnce());
}
BENCHMARK(BM_ReadZipDirectory)->Unit(benchmark::kMicrosecond);

void BM_LibzipOpenAndStat(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(LibzipOnce());
}
BENCHMARK(BM_LibzipOpenAndStat)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    if (!ArchiveReady()) {
        std::fprintf(stderr, "cannot make %s\n", kArchive);
        return 1;
    }
    PlatformConfig config;
    config.backend = Backend::Headless;
    std::string drives = std::string("C=") + kFolder;
    config.drivesEnv = drives.c_str();
    config.programHostPath = argv[0];
    std::string error;
    if (PlatformInit(config, error) != 0) {
        std::fprintf(stderr, "platform: %s\n", error.c_str());
        return 1;
    }

    uint64_t bytesRead = 0;
    auto start = std::chrono::steady_clock::now();
    int members = ReadOnce(&bytesRead);
    double readerSeconds = Seconds(start);
    start = std::chrono::steady_clock::now();
    int statted = LibzipOnce();
    double libzipSeconds = Seconds(start);
    double zipinfoSeconds = ZipinfoSeconds();
    // 35,500 + 22 + 1,000 + 2,008 + 4 = 38,534 bytes, out of more than a billion in the file.
    constexpr uint64_t kBound = kCentralBytes + 22 + kCommentLength + 2 * 1004 + 4;

    std::printf("archive           %s, %llu bytes, %d members\n", kArchive,
                static_cast<unsigned long long>(kArchiveBytes), kMembers);
    std::printf("ReadZipDirectory  %d members, %.1f us, read %llu bytes (bound %llu: %s)\n", members,
                readerSeconds * 1e6, static_cast<unsigned long long>(bytesRead),
                static_cast<unsigned long long>(kBound), bytesRead <= kBound ? "within" : "EXCEEDED");
    std::printf("libzip open+stat  %d entries, %.1f us, libzip/reader %.2f (one run)\n", statted, libzipSeconds * 1e6,
                readerSeconds > 0 ? libzipSeconds / readerSeconds : 0.0);
    std::printf("zipinfo -1        %.1f ms whole process\n", zipinfoSeconds * 1e3);
    std::fflush(stdout);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The times do not affect the exit status; only a wrong member count or too many bytes read
    // fails the run.
    return members == kMembers && bytesRead <= kBound ? 0 : 1;
}
