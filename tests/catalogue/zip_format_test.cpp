// The central header decoder against an archive libzip wrote: every field
// of the fixed part, and where the name, extra field and comment lie.
#include "catalogue/zip/zip_format.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <string>

#include "harness/harness.h"

namespace {

// Writes a one-member archive with known field values through libzip, then decodes its central
// header from the raw bytes, so the expected values don't come from the decoder.
TEST(ZipFormat, CentralHeaderDecodesEveryField) {
    TempDir dir;
    const std::string path = dir.Path("one.zip");
    const std::string data = "stored bytes, not deflated";
    int error = 0;
    zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(za, nullptr);
    // The last argument 0 leaves the buffer with the caller; libzip reads it as late as zip_close,
    // so `data` must live until then.
    zip_source_t* source = zip_source_buffer(za, data.data(), data.size(), 0);
    zip_int64_t index = zip_file_add(za, "NOTES.TXT", source, ZIP_FL_ENC_CP437);
    ASSERT_GE(index, 0);
    // Stored, both sizes are the 26 bytes of `data`.
    ASSERT_EQ(zip_set_file_compression(za, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0), 0);
    ASSERT_EQ(zip_file_set_dostime(za, static_cast<zip_uint64_t>(index), 0x6A21, 0x5A3C, 0), 0);
    ASSERT_EQ(zip_file_set_external_attributes(za, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_DOS, 0x21), 0);
    ASSERT_EQ(zip_file_set_comment(za, static_cast<zip_uint64_t>(index), "a comment", 9, 0), 0);
    // The archive is written to disk only here.
    ASSERT_EQ(zip_close(za), 0);

    // The CRC as libzip reads it back.
    za = zip_open(path.c_str(), ZIP_RDONLY, &error);
    ASSERT_NE(za, nullptr);
    zip_stat_t st;
    ASSERT_EQ(zip_stat_index(za, 0, 0, &st), 0);
    zip_close(za);

    std::string bytes = ReadHostFile(path);
    // With one member, the last central signature is its header.
    size_t at = bytes.rfind("PK\x01\x02");
    ASSERT_NE(at, std::string::npos);
    // The decoder gets a bare pointer and no length, so the whole fixed part must be present.
    ASSERT_GE(bytes.size(), at + ZipCentral::kFixed);
    const auto* h = reinterpret_cast<const uint8_t*>(bytes.data() + at);
    const ZipCentralFields f = ZipDecodeCentral(h);

    EXPECT_EQ(f.madeBy >> 8, ZIP_OPSYS_DOS);
    EXPECT_GE(f.version, 10);
    EXPECT_EQ(f.flags & kZipFlagEncrypted, 0);
    EXPECT_EQ(f.method, kZipMethodStore);
    EXPECT_EQ(f.time, 0x6A21);
    EXPECT_EQ(f.date, 0x5A3C);
    EXPECT_EQ(f.crc, st.crc);
    EXPECT_EQ(f.compressedSize, data.size());
    EXPECT_EQ(f.size, data.size());
    // Name and comment are both 9 bytes, so swapped lengths would pass here.
    EXPECT_EQ(f.nameLength, 9);
    EXPECT_EQ(f.commentLength, 9);
    EXPECT_EQ(f.startDisk, 0);
    EXPECT_EQ(f.external, 0x21u);
    EXPECT_EQ(f.localOffset, 0u);
    EXPECT_EQ(bytes.substr(at + f.NameAt(), f.nameLength), "NOTES.TXT");
    // The comment follows the name and any extra field, so its place depends on both lengths.
    EXPECT_EQ(bytes.substr(at + f.CommentAt(), f.commentLength), "a comment");
    // The record ends where the end record starts.
    EXPECT_EQ(bytes.compare(at + f.RecordLength(), 4, "PK\x05\x06"), 0);
    EXPECT_EQ(ZipCentralRecordLength(h), static_cast<int64_t>(f.RecordLength()));
}

}  // namespace
