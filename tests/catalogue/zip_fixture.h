// Hand-built ZIP bytes for reader tests: local headers, central headers and
// the end record, with every field under the test's control.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct FixtureMember {
    std::string name;
    std::string data;
    std::string comment;
    std::string extra;
    uint16_t time = 0;
    uint16_t date = 0;
    uint32_t size = 0;  // uncompressed size written; 0: data.size()
};

inline void Put16(std::string& out, uint32_t value) {
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>((value >> 8) & 0xFF));
}

inline void Put32(std::string& out, uint32_t value) {
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

// The 22-byte end record and its comment.
inline std::string EndRecordBytes(uint32_t total, const std::string& comment, uint32_t cdSize = 0,
                                  uint32_t cdOffset = 0) {
    std::string out = "PK\x05\x06";
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, total);
    Put16(out, total);
    Put32(out, cdSize);
    Put32(out, cdOffset);
    Put16(out, static_cast<uint32_t>(comment.size()));
    return out + comment;
}

inline std::string CentralHeaderBytes(const FixtureMember& m, uint32_t localOffset) {
    std::string out = "PK\x01\x02";
    Put16(out, 20);  // made by
    Put16(out, 20);  // needed
    Put16(out, 0);   // flags
    Put16(out, 0);   // stored
    Put16(out, m.time);
    Put16(out, m.date);
    Put32(out, 0);   // crc, not checked by the reader
    Put32(out, static_cast<uint32_t>(m.data.size()));
    Put32(out, m.size ? m.size : static_cast<uint32_t>(m.data.size()));
    Put16(out, static_cast<uint32_t>(m.name.size()));
    Put16(out, static_cast<uint32_t>(m.extra.size()));
    Put16(out, static_cast<uint32_t>(m.comment.size()));
    Put16(out, 0);   // disk
    Put16(out, 0);   // internal attributes
    Put32(out, 0);   // external attributes
    Put32(out, localOffset);
    return out + m.name + m.extra + m.comment;
}

// A whole archive: local headers with data, the central directory in the
// members' order, the end record. `total` < 0: the real member count.
// `base`: where the archive is to lie in its file (every offset counts it).
inline std::string BuildZip(const std::vector<FixtureMember>& members, const std::string& zipComment = "",
                            long total = -1, uint32_t base = 0) {
    std::string out;
    std::vector<uint32_t> offsets;
    for (const FixtureMember& m : members) {
        offsets.push_back(base + static_cast<uint32_t>(out.size()));
        out += "PK\x03\x04";
        Put16(out, 20);
        Put16(out, 0);
        Put16(out, 0);
        Put16(out, m.time);
        Put16(out, m.date);
        Put32(out, 0);
        Put32(out, static_cast<uint32_t>(m.data.size()));
        Put32(out, static_cast<uint32_t>(m.data.size()));
        Put16(out, static_cast<uint32_t>(m.name.size()));
        Put16(out, 0);
        out += m.name + m.data;
    }
    if (members.empty()) out += "PK\x03\x04";  // keeps the file a ZIP by its first bytes
    uint32_t cdOffset = static_cast<uint32_t>(out.size());
    for (size_t i = 0; i < members.size(); ++i) out += CentralHeaderBytes(members[i], offsets[i]);
    uint32_t cdSize = static_cast<uint32_t>(out.size()) - cdOffset;
    uint32_t count = total < 0 ? static_cast<uint32_t>(members.size()) : static_cast<uint32_t>(total);
    return out + EndRecordBytes(count, zipComment, cdSize, base + cdOffset);
}

inline void Put64(std::string& out, uint64_t value) {
    Put32(out, static_cast<uint32_t>(value));
    Put32(out, static_cast<uint32_t>(value >> 32));
}

// `bytes` (a BuildZip archive at `base`, its comment `commentLength` bytes)
// as a ZIP64 archive: the ZIP64 end record and its locator before the end
// record, whose counts hold their 0xFFFF markers and, with `markAll`, whose
// directory size and offset hold 0xFFFFFFFF too. `zip64Count` < 0: the
// real count goes in the ZIP64 end record.
inline std::string AsZip64(const std::string& bytes, size_t commentLength = 0, bool markAll = false,
                           long zip64Count = -1, uint32_t base = 0) {
    size_t endAt = bytes.size() - commentLength - 22;
    auto field = [&](size_t at, int width) {
        uint32_t value = 0;
        for (int i = width - 1; i >= 0; --i) value = value << 8 | static_cast<uint8_t>(bytes[endAt + at + static_cast<size_t>(i)]);
        return value;
    };
    uint32_t count = zip64Count < 0 ? field(10, 2) : static_cast<uint32_t>(zip64Count);
    uint32_t cdSize = field(12, 4), cdOffset = field(16, 4);
    std::string out = bytes.substr(0, endAt) + "PK\x06\x06";
    Put64(out, 44);
    Put16(out, 45);
    Put16(out, 45);
    Put32(out, 0);
    Put32(out, 0);
    Put64(out, count);
    Put64(out, count);
    Put64(out, cdSize);
    Put64(out, cdOffset);
    out += "PK\x06\x07";
    Put32(out, 0);
    Put64(out, base + endAt);
    Put32(out, 1);
    std::string end = EndRecordBytes(0xFFFF, bytes.substr(bytes.size() - commentLength), markAll ? 0xFFFFFFFF : cdSize,
                                     markAll ? 0xFFFFFFFF : cdOffset);
    return out + end;
}

// `bytes` (an archive whose comment is `commentLength` bytes) with its end
// record's directory offset pointing past the end: no usable end record, so
// the reader falls back to scanning for headers.
inline std::string WithoutUsableEndRecord(std::string bytes, size_t commentLength = 0) {
    size_t at = bytes.size() - commentLength - 22 + 16;
    bytes.replace(at, 4, "\xf0\xff\xff\xff");
    return bytes;
}

