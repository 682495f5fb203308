// pkunzip with its members inflated on worker threads: what the main thread
// keeps (the decisions about each member, linking files in, the report
// lines and the exit code, in archive order) comes out as one member after
// another would have it, and a stop signal gives up the members on their
// way without leaving anything of them.
#include <sys/resource.h>
#include <zlib.h>

#include <filesystem>

#include "tools/archiver_support.h"

using namespace archiver_support;

namespace {

class PkunzipParallel : public ArchiverTest {};

// Large members (the workers' share) mixed with small ones (inflated on
// the main thread), with every decision the main thread takes among them:
// a name a member on its way takes (refused, naming the first), a hidden
// file in the way (never replaced), a damaged large member (reported in its
// place, its target left alone). The lines come in archive order, every
// written file is whole, and the run ends with 1.
TEST_F(PkunzipParallel, ReportsAndDecisionsInArchiveOrder) {
    std::vector<FixtureMember> members;
    std::vector<std::string> expected;
    for (int i = 0; i < 12; ++i) {
        std::string name = "M" + std::to_string(i) + ".BIN";
        // Sizes falling and rising, so that later members finish first.
        size_t size = i % 3 == 0 ? (600000 - static_cast<size_t>(i) * 30000) : static_cast<size_t>(100 + i);
        members.push_back({name, NoiseBytes(size, static_cast<uint32_t>(i + 1)).substr(0, size / 2) +
                                     std::string(size - size / 2, 'x'), ""});
        expected.push_back(" Inflating: " + name);
    }
    members.insert(members.begin() + 3, {"a.txt", std::string(200000, 'a'), ""});
    expected.insert(expected.begin() + 3, " Inflating: a.txt");
    members.insert(members.begin() + 4, {"A.TXT", std::string(300000, 'b'), ""});
    expected.insert(expected.begin() + 4, "A.TXT: Same file as a.txt (not written)");
    members.insert(members.begin() + 6, {"BASHRC~1", std::string(100000, 'c'), ""});
    expected.insert(expected.begin() + 6, "BASHRC~1: Access denied");
    members.insert(members.begin() + 8, {"BAD.BIN", std::string(400000, 'd'), ""});
    expected.insert(expected.begin() + 8, "BAD.BIN: CRC error");
    MakeArchive(c.Path("P.ZIP"), members, false);
    // The damaged member: its CRC in both headers no longer its data's.
    std::string bytes = ReadHostFile(c.Path("P.ZIP"));
    for (size_t at = bytes.find("BAD.BIN"); at != std::string::npos; at = bytes.find("BAD.BIN", at + 1)) {
        size_t crcAt = bytes.compare(at - 30, 4, "PK\x03\x04") == 0 ? at - 30 + 14 : at - 46 + 16;
        bytes[crcAt] = static_cast<char>(bytes[crcAt] ^ 0x5A);
    }
    WriteHost(c.Path("P.ZIP"), bytes);
    d.Write("OUT/.bashrc", "keep");
    d.Write("OUT/BAD.BIN", "old");

    ToolRun run = Pkunzip({"-o", "C:\\P.ZIP", "D:\\OUT"});
    EXPECT_EQ(run.exitCode, 1) << run.out;
    EXPECT_EQ(SplitLines(run.out), expected);
    for (const FixtureMember& m : members) {
        if (m.name[0] == 'M') {
            EXPECT_TRUE(ReadHostFile(d.Path("OUT/" + m.name)) == m.data) << m.name;
        }
    }
    EXPECT_TRUE(ReadHostFile(d.Path("OUT/A.TXT")) == members[3].data);
    EXPECT_EQ(ReadHostFile(d.Path("OUT/.bashrc")), "keep");
    EXPECT_EQ(ReadHostFile(d.Path("OUT/BAD.BIN")), "old");
    EXPECT_EQ(Entries(d.Path("OUT")).size(), 12u + 3u);
}

// A member of a method the workers do not take (bzip2) goes through
// libzip, loaded for it, on the main thread, in its place among the
// others; pkunzip itself needs no libzip to start.
TEST_F(PkunzipParallel, OtherMethodsReadThroughLibzipInTheirPlace) {
    if (zip_compression_method_supported(ZIP_CM_BZIP2, 1) == 0) GTEST_SKIP() << "libzip without bzip2";
    const std::string big(300000, 'a'), other = NoiseBytes(5000, 3) + std::string(90000, 'b'), small = "small";
    int error = 0;
    zip_t* za = zip_open(c.Path("M.ZIP").c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(za, nullptr);
    int method[] = {ZIP_CM_DEFLATE, ZIP_CM_BZIP2, ZIP_CM_STORE};
    const std::string* data[] = {&big, &other, &small};
    const char* names[] = {"A.TXT", "B.TXT", "C.TXT"};
    for (int i = 0; i < 3; ++i) {
        zip_source_t* source = zip_source_buffer(za, data[i]->data(), data[i]->size(), 0);
        zip_int64_t index = zip_file_add(za, names[i], source, 0);
        ASSERT_GE(index, 0);
        zip_set_file_compression(za, static_cast<zip_uint64_t>(index), method[i], 0);
    }
    ASSERT_EQ(zip_close(za), 0);
    ToolRun run = Pkunzip({"-o", "C:\\M.ZIP", "D:\\"});
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_EQ(run.out, " Inflating: A.TXT\n Inflating: B.TXT\nExtracting: C.TXT\n");
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(ReadHostFile(d.Path(names[i])) == *data[i]) << names[i];
}

// An archive of `count` members of `size` zero bytes each, deflated once
// and written `count` times.
void WriteZeroMembers(const std::string& path, int count, size_t size) {
    std::string zeros(size, '\0');
    uLongf room = compressBound(static_cast<uLong>(size));
    std::string packed(room, '\0');
    z_stream z{};
    ASSERT_EQ(deflateInit2(&z, 1, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    z.next_in = reinterpret_cast<Bytef*>(zeros.data());
    z.avail_in = static_cast<uInt>(size);
    z.next_out = reinterpret_cast<Bytef*>(packed.data());
    z.avail_out = static_cast<uInt>(room);
    ASSERT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    packed.resize(z.total_out);
    deflateEnd(&z);
    uint32_t crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(zeros.data()), static_cast<uInt>(size)));
    auto put16 = [](std::string& s, unsigned v) { s += static_cast<char>(v & 0xFF), s += static_cast<char>(v >> 8); };
    auto put32 = [&](std::string& s, uint32_t v) { put16(s, v & 0xFFFF), put16(s, v >> 16); };
    std::string file, directory;
    for (int i = 0; i < count; ++i) {
        std::string name = "Z" + std::to_string(i) + ".BIN";
        uint32_t at = static_cast<uint32_t>(file.size());
        for (std::string* record : {&file, &directory}) {
            bool central = record == &directory;
            put32(*record, central ? 0x02014B50 : 0x04034B50);
            if (central) put16(*record, 20);
            put16(*record, 20), put16(*record, 0), put16(*record, 8), put16(*record, 0), put16(*record, 0x21);
            put32(*record, crc), put32(*record, static_cast<uint32_t>(packed.size())), put32(*record, static_cast<uint32_t>(size));
            put16(*record, static_cast<unsigned>(name.size())), put16(*record, 0);
            if (central) put16(*record, 0), put16(*record, 0), put16(*record, 0), put32(*record, 0), put32(*record, at);
            *record += name;
        }
        file += packed;
    }
    uint32_t directoryAt = static_cast<uint32_t>(file.size());
    file += directory;
    put32(file, 0x06054B50), put16(file, 0), put16(file, 0), put16(file, static_cast<unsigned>(count));
    put16(file, static_cast<unsigned>(count)), put32(file, static_cast<uint32_t>(directory.size()));
    put32(file, directoryAt), put16(file, 0);
    WriteHost(path, file);
}

// A stop signal (here SIGXCPU, which the shell passes on like the others,
// sent by the kernel once the run has used a second of processor time,
// long before its members are all written) ends the run on the main
// thread: the members on their way are given up, none is left cut short,
// no file of the run's own is left, and the run says so and fails.
TEST_F(PkunzipParallel, StopSignalGivesUpTheMembersOnTheirWay) {
    constexpr int kMembers = 200;
    constexpr size_t kSize = 64 << 20;
    WriteZeroMembers(c.Path("Z.ZIP"), kMembers, kSize);
    d.MakeDir("OUT");
    std::vector<std::string> args = {"sh", "-c", "ulimit -S -t 1 && exec \"$0\" -o C:\\\\Z.ZIP D:\\\\OUT",
                                     Program("pkunzip")};
    ToolEnv env;
    env.drives = Drives();
    env.cwd = c.path;
    ToolRun run = RunTool(args, env);
    EXPECT_EQ(run.exitCode, 1) << run.out;
    std::vector<std::string> lines = SplitLines(run.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().rfind("Stopped: ", 0), 0u) << run.out;
    std::set<std::string> written = Entries(d.Path("OUT"));
    EXPECT_LT(written.size(), static_cast<size_t>(kMembers));
    EXPECT_EQ(lines.back(), "Stopped: " + std::to_string(written.size()) + " of " + std::to_string(kMembers) +
                                " files written");
    for (const std::string& name : written) {
        EXPECT_EQ(name[0], 'Z') << name;
        EXPECT_EQ(std::filesystem::file_size(d.Path("OUT/" + name)), kSize) << name;
    }
}

}  // namespace
