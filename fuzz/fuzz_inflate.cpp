// Fuzzes pkunzip's own inflate (tools/pkunzip/parallel_inflate.cpp), whichever
// decoder the build has, against zlib's: each input is a method byte
// (stored when odd), a stated size (4 bytes, little-endian; all ones for
// the size zlib's reading gives) and the member's data. The member must be
// written whole exactly when its data decodes (by zlib) to the stated size
// with the stated CRC, and then byte for byte as zlib decodes it; more
// bytes than stated are refused before they are written.
#include <sys/mman.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/pkunzip/parallel_inflate.h"

namespace {

[[noreturn]] void Broken(const char* what) {
    std::fprintf(stderr, "fuzz_inflate: %s\n", what);
    std::abort();
}

constexpr size_t kMaxOutput = 8 << 20;

// zlib's reading of raw deflate data: true with its output when the
// stream ends within the data and `limit` bytes.
bool ZlibInflate(const std::string& data, std::string& out, size_t limit) {
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return false;
    out.assign(limit + 1, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    int status = inflate(&z, Z_FINISH);
    out.resize(z.total_out);
    inflateEnd(&z);
    return status == Z_STREAM_END && out.size() <= limit;
}

std::string Written(int fd) {
    std::string bytes;
    char buffer[65536];
    ssize_t got;
    off_t at = 0;
    while ((got = pread(fd, buffer, sizeof buffer, at)) > 0) {
        bytes.append(buffer, static_cast<size_t>(got));
        at += got;
    }
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    if (size < 5 || size > (1 << 20)) return -1;
    const bool stored = (input[0] & 1) != 0;
    uint32_t stated = static_cast<uint32_t>(input[1]) | static_cast<uint32_t>(input[2]) << 8 |
                      static_cast<uint32_t>(input[3]) << 16 | static_cast<uint32_t>(input[4]) << 24;
    const std::string data(reinterpret_cast<const char*>(input) + 5, size - 5);
    std::string expected;
    bool decodes = stored ? (expected = data, true) : ZlibInflate(data, expected, kMaxOutput);
    if (stated == 0xFFFFFFFF) stated = static_cast<uint32_t>(expected.size());
    if (stated > kMaxOutput) return -1;
    const uint32_t crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(expected.data()),
                                                     static_cast<uInt>(expected.size())));
    // The archive's bytes and the member's file.
    int archive = memfd_create("archive", 0), out = memfd_create("member", 0);
    if (archive < 0 || out < 0) Broken("no memfd");
    if (write(archive, data.data(), data.size()) != static_cast<ssize_t>(data.size())) Broken("archive not written");
    InflateJob job;
    job.archiveFd = archive;
    job.outFd = out;
    job.dataAt = 0;
    job.compSize = data.size();
    job.size = stated;
    job.crc = crc;
    job.method = stored ? 0 : 8;
    static auto inflater = MakeInflater();
    static std::atomic<bool> stop{false};
    InflateOutcome outcome = InflateMember(job, *inflater, stop);
    std::string written = Written(out);
    close(archive);
    close(out);
    const bool whole = decodes && expected.size() == stated;
    if (outcome.result == kInflateDone && !whole) Broken("a member written whole that is not");
    if (whole && outcome.result != kInflateDone) Broken("a good member refused");
    if (outcome.result == kInflateDone && written != expected) Broken("written bytes differ from zlib's");
    if (written.size() > stated) Broken("more bytes written than stated");
    return 0;
}
