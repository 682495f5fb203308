// pkzip on archives that other programs wrote: after every kind of change
// the archive passes the tests of Info-ZIP's unzip, Python's zipfile and 7z,
// and every member pkzip did not change keeps its two headers as they were
// (the offset in its central record aside).
#include <sys/stat.h>

#include <cctype>
#include <map>

#include "tools/archiver_support.h"

using namespace archiver_support;

namespace {

uint32_t Get16(const std::string& b, size_t at) {
    return static_cast<uint8_t>(b[at]) | static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 8;
}
uint32_t Get32(const std::string& b, size_t at) { return Get16(b, at) | Get16(b, at + 2) << 16; }

// One member's records as they stand in a classic archive: the central
// record with its offset blanked, and the local header with name and extra
// field.
struct Records {
    std::string central, local;
};

// The members of an archive of 32-bit offsets by stored name; empty when
// it is not one (an end record without the directory it names, say).
std::map<std::string, Records> RecordsOf(const std::string& bytes) {
    std::map<std::string, Records> out;
    size_t end = bytes.rfind(std::string("PK\x05\x06", 4));
    if (end == std::string::npos || end + 22 > bytes.size()) return out;
    size_t at = Get32(bytes, end + 16), count = Get16(bytes, end + 10);
    if (count == 0xFFFF && end >= 20 && Get32(bytes, end - 20) == 0x07064B50) {  // the ZIP64 end record's
        size_t record = Get32(bytes, end - 12);
        count = Get32(bytes, record + 32);
        at = Get32(bytes, record + 48);
    }
    for (size_t i = 0; i < count; ++i) {
        if (at + 46 > bytes.size() || Get32(bytes, at) != 0x02014B50) return {};
        size_t length = 46 + Get16(bytes, at + 28) + Get16(bytes, at + 30) + Get16(bytes, at + 32);
        Records r;
        r.central = bytes.substr(at, length);
        size_t localAt = Get32(bytes, at + 42);
        r.central.replace(42, 4, 4, '\0');
        if (localAt + 30 > bytes.size()) return {};
        r.local = bytes.substr(localAt, 30 + Get16(bytes, localAt + 26) + Get16(bytes, localAt + 28));
        out[bytes.substr(at + 46, Get16(bytes, at + 28))] = r;
        at += length;
    }
    return out;
}

bool HaveTool(const char* name) {
    return RunTool({"sh", "-c", std::string("command -v ") + name + " >/dev/null"}, ToolEnv{}).exitCode == 0;
}

// How each writer makes its archive in C:'s folder, from the folder SRC.
struct Writer {
    const char* what;
    std::vector<std::string> command;  // makes J.ZIP
    bool zip64;                        // writes ZIP64 fields, which pkzip drops
};

const Writer kWriters[] = {
    {"a commons-cli jar", {"cp", "/usr/share/java/commons-cli.jar", "J.ZIP"}, false},
    {"a commons-lang3 jar", {"cp", "/usr/share/java/commons-lang3.jar", "J.ZIP"}, false},
    {"zip -r", {"zip", "-qr", "J.ZIP", "SRC"}, false},
    {"7z a -tzip", {"7z", "a", "-tzip", "-bd", "-bso0", "J.ZIP", "SRC"}, false},
    {"python3 zipfile",
     {"python3", "-c",
      "import zipfile, os\n"
      "with zipfile.ZipFile('J.ZIP', 'w', zipfile.ZIP_DEFLATED) as z:\n"
      "    z.writestr('SRC/', b'')\n"
      "    for n in sorted(os.listdir('SRC')):\n"
      "        if os.path.isfile('SRC/' + n): z.write('SRC/' + n)\n"
      "    z.writestr('caf\\u00e9.txt', b'utf-8 name\\n')\n"},
     false},
    {"python3 zipfile force_zip64",
     {"python3", "-c",
      "import zipfile\n"
      "with zipfile.ZipFile('J.ZIP', 'w', zipfile.ZIP_DEFLATED) as z:\n"
      "    for n in ['a.txt', 'b.txt', 'c.txt']:\n"
      "        info = zipfile.ZipInfo(n)\n"
      "        info.compress_type = zipfile.ZIP_DEFLATED\n"
      "        info.comment = b'member comment of ' + n.encode()\n"
      "        with z.open(info, 'w', force_zip64=True) as f: f.write(open('SRC/' + n, 'rb').read())\n"},
     true},
    {"ZIP64 end record",
     {"python3", "-c",
      "import struct, zipfile\n"
      "with zipfile.ZipFile('J.ZIP', 'w') as z:\n"
      "    for n in ['a.txt', 'b.txt', 'c.txt']: z.write('SRC/' + n, n)\n"
      "b = open('J.ZIP', 'rb').read()\n"
      "e = b.rfind(b'PK\\x05\\x06')\n"
      "count, size, at = struct.unpack('<HII', b[e + 10:e + 20])\n"
      "z64 = struct.pack('<IQHHIIQQQQ', 0x06064B50, 44, 45, 45, 0, 0, count, count, size, at)\n"
      "locator = struct.pack('<IIQI', 0x07064B50, 0, e, 1)\n"
      "end = struct.pack('<IHHHHIIH', 0x06054B50, 0, 0, 0xFFFF, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0)\n"
      "open('J.ZIP', 'wb').write(b[:e] + z64 + locator + end)\n"},
     false},
    // Its member "-" has a ZIP64 field and a 24-byte data descriptor;
    // zipfile appends two more.
    {"zip to a pipe",
     {"sh", "-c",
      "cat SRC/a.txt | zip -q - - | cat > J.ZIP && python3 -c \"import zipfile; z = zipfile.ZipFile('J.ZIP', 'a'); "
      "z.write('SRC/b.txt'); z.write('SRC/c.txt'); z.close()\""},
     true},
};

void PrintTo(const Writer& writer, std::ostream* out) { *out << writer.what; }

class PkzipInterop : public ArchiverTest {
protected:
    void SetUp() override {
        ArchiverTest::SetUp();
        c.Write("SRC/a.txt", "first member, first member, first member\n");
        c.Write("SRC/b.txt", NoiseBytes(3000, 3));
        c.Write("SRC/c.txt", "third\n");
        c.Write("SRC/longer name.text", "a name that needs an alias\n");
        c.Write("NEW.TXT", "added by pkzip\n");
    }

    // unzip -t, python3 -m zipfile -t and 7z t on J.ZIP; "" when all pass.
    std::string Readers() {
        std::string failed;
        ToolRun run = InfoZip({"unzip", "-tq", "J.ZIP"});
        if (run.exitCode != 0) failed += "unzip: " + run.out;
        run = InfoZip({"python3", "-m", "zipfile", "-t", "J.ZIP"});
        if (run.exitCode != 0 || run.out.find("Done testing") == std::string::npos) failed += "zipfile: " + run.out;
        run = InfoZip({"7z", "t", "-bd", "J.ZIP"});
        if (run.exitCode != 0 || run.out.find("Everything is Ok") == std::string::npos) failed += "7z: " + run.out;
        return failed;
    }
};

class PkzipInteropWriters : public PkzipInterop, public testing::WithParamInterface<Writer> {};

// Delete one member, set the archive comment, add a file: each on a fresh
// archive of the writer.
TEST_P(PkzipInteropWriters, EveryChangeLeavesAnArchiveEveryReaderAccepts) {
    if (!HaveTool("7z")) GTEST_SKIP() << "needs 7z (p7zip-full)";
    const Writer& writer = GetParam();
    if (writer.command[0] == "cp" && access(writer.command[1].c_str(), R_OK) != 0)
        FAIL() << writer.command[1] << " missing (scripts/setup test installs it)";
    {
        for (int change = 0; change < 3; ++change) {
            SCOPED_TRACE(std::string(writer.what) + ", change " + std::to_string(change));
            unlink(c.Path("J.ZIP").c_str());
            ToolRun made = InfoZip(writer.command);
            ASSERT_EQ(made.exitCode, 0) << made.out;
            if (change == 0) {
                ASSERT_EQ(Readers(), "") << "as written";
            }
            std::string before = ReadHostFile(c.Path("J.ZIP"));
            // Shown names as the shell lists them; the stored ones where
            // it does not read the archive (short names, shown as stored).
            std::vector<std::string> shown = SplitLines(InfoZip({"zipinfo", "-1", "J.ZIP"}).out);
            if (ShellRead("C:\\J.ZIP") == kZipReadDone) shown = ShownInDirectoryOrder();
            ASSERT_GE(shown.size(), 2u);
            std::map<std::string, Records> old = RecordsOf(before);
            ToolRun run;
            if (change == 0) {
                run = Pkzip({"-d", "C:\\J.ZIP", shown[1]});
            } else if (change == 1) {
                run = Pkzip({"C:\\J.ZIP", "-z"}, "a note\nfrom pkzip\n");
            } else {
                run = Pkzip({"-a", "C:\\J.ZIP", "C:\\NEW.TXT"});
            }
            ASSERT_EQ(run.exitCode, 0) << run.out;
            EXPECT_EQ(Readers(), "");
            std::string after = ReadHostFile(c.Path("J.ZIP"));
            EXPECT_EQ(after.find(std::string("PK\x06\x06", 4)), std::string::npos) << "a ZIP64 end record is left";
            std::map<std::string, Records> now = RecordsOf(after);
            ASSERT_FALSE(now.empty());
            size_t expected = change == 0 ? old.size() - 1 : change == 2 ? old.size() + 1 : old.size();
            EXPECT_EQ(now.size(), expected) << "members";
            for (const auto& [name, records] : now) {
                auto was = old.find(name);
                if (was == old.end()) continue;
                if (writer.zip64) {
                    // Written again as classic members: no local sizes of all
                    // ones, headers that agree on the flags.
                    EXPECT_NE(Get32(records.local, 18), 0xFFFFFFFFu) << name;
                    EXPECT_EQ(Get16(records.local, 6), Get16(records.central, 8)) << name;
                } else {
                    EXPECT_EQ(records.central, was->second.central) << name;
                    EXPECT_EQ(records.local, was->second.local) << name;
                }
            }
            if (change == 1) {
                EXPECT_EQ(InfoZip({"unzip", "-qz", "J.ZIP"}).out, "a note\nfrom pkzip\n");
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Writers, PkzipInteropWriters, testing::ValuesIn(kWriters),
                         [](const testing::TestParamInfo<Writer>& info) {
                             std::string name;
                             for (const char* p = info.param.what; *p; ++p)
                                 if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                             return name;
                         });

// A comment run changes the comment and nothing else: names holding a NUL
// byte, UTF-8 names and flags, code page 437 names, extra fields (padded
// ones too) and data descriptors stay byte for byte, so the file is the old
// one up to the end record.
TEST_F(PkzipInterop, CommentRunTouchesNoMember) {
    ToolRun made = InfoZip({"python3", "-c",
                            "import struct, zlib\n"
                            "body = b''; cd = b''\n"
                            "def member(name, data, flags, extra=b'', descriptor=False):\n"
                            "    global body, cd\n"
                            "    crc = zlib.crc32(data)\n"
                            "    sizes = (0, 0, 0) if descriptor else (crc, len(data), len(data))\n"
                            "    local = struct.pack('<IHHHHHIIIHH', 0x04034B50, 20, flags | (8 if descriptor else 0), 0, 0, 33,"
                            " *sizes, len(name), len(extra)) + name + extra + data\n"
                            "    if descriptor: local += struct.pack('<IIII', 0x08074B50, crc, len(data), len(data))\n"
                            "    cd += struct.pack('<IHHHHHHIIIHHHHHII', 0x02014B50, 0x314, 20, flags | (8 if descriptor else 0),"
                            " 0, 0, 33, crc, len(data), len(data), len(name), len(extra), 0, 0, 0, 0o100644 << 16, len(body))"
                            " + name + extra\n"
                            "    body += local\n"
                            "member(b'te\\x00t', b'nul in the name\\n', 0)\n"
                            "member('caf\\u00e9.txt'.encode(), b'utf-8 name\\n', 0x800, extra=b'\\x55\\x54\\x05\\x00\\x01\\x00\\x00\\x00\\x00')\n"
                            "member(b'\\x82t\\x82.txt', b'code page 437 name\\n', 0, descriptor=True)\n"
                            "member(b'padded.txt', b'extra field padded\\n', 0, extra=b'\\xfe\\xca\\x00\\x00\\x01\\x02')\n"
                            "end = struct.pack('<IHHHHIIH', 0x06054B50, 0, 0, 4, 4, len(cd), len(body), 4) + b'old!'\n"
                            "open('N.ZIP', 'wb').write(body + cd + end)\n"});
    ASSERT_EQ(made.exitCode, 0) << made.out;
    std::string before = ReadHostFile(c.Path("N.ZIP"));
    ToolRun run = Pkzip({"C:\\N.ZIP", "-z"}, "new comment\n");
    ASSERT_EQ(run.exitCode, 0) << run.out;
    std::string after = ReadHostFile(c.Path("N.ZIP"));
    std::string expected = before.substr(0, before.size() - 6);
    expected += std::string("\x0B\x00", 2) + "new comment";
    EXPECT_EQ(after, expected);

    // Deleting one keeps the others as they were (offsets aside).
    ASSERT_EQ(ShellRead("C:\\N.ZIP"), kZipReadDone);
    std::vector<std::string> shown = ShownInDirectoryOrder();
    ASSERT_EQ(shown.size(), 4u);
    run = Pkzip({"-d", "C:\\N.ZIP", shown[0]});
    ASSERT_EQ(run.exitCode, 0) << run.out;
    std::map<std::string, Records> old = RecordsOf(before), now = RecordsOf(ReadHostFile(c.Path("N.ZIP")));
    ASSERT_EQ(now.size(), 3u);
    for (const auto& [name, records] : now) {
        ASSERT_EQ(old.count(name), 1u) << name;
        EXPECT_EQ(records.central, old[name].central) << name;
        EXPECT_EQ(records.local, old[name].local) << name;
    }
    EXPECT_EQ(InfoZip({"unzip", "-tq", "N.ZIP"}).exitCode, 0);
}

}  // namespace
