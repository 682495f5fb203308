// pkunzip on damaged and unusual archives: it writes exactly the members of
// the directory the shell lists (the one its check read), under the names
// the shell shows, and says plainly what it cannot read. Archives are made
// at test time, by Info-ZIP, 7z or as bytes.
#include <sys/stat.h>

#include "tools/archiver_support.h"

using namespace archiver_support;

namespace {

class PkunzipDamaged : public ArchiverTest {
protected:
    // Runs a Python script in C:'s folder with record builders at hand:
    // local(name, data, ...), central(name, data, at, ...), end(count, cd,
    // at, comment), each as bytes; `time` is the DOS time word.
    void Python(const std::string& script) {
        static const char* const kBuilders =
            "import struct, zlib, zipfile\n"
            "def local(name, data, time=0, flags=0):\n"
            "    return struct.pack('<IHHHHHIIIHH', 0x04034B50, 20, flags, 0, time, 33, zlib.crc32(data), len(data), "
            "len(data), len(name), 0) + name + data\n"
            "def central(name, data, at, flags=0, external=0):\n"
            "    return struct.pack('<IHHHHHHIIIHHHHHII', 0x02014B50, 20, 20, flags, 0, 0, 33, zlib.crc32(data), "
            "len(data), len(data), len(name), 0, 0, 0, 0, external, at) + name\n"
            "def end(count, cd, at, comment=b''):\n"
            "    return struct.pack('<IHHHHIIH', 0x06054B50, 0, 0, count, count, len(cd), at, len(comment)) + comment\n";
        ToolRun made = InfoZip({"python3", "-c", std::string(kBuilders) + script});
        ASSERT_EQ(made.exitCode, 0) << made.out;
    }

    // Python's zipfile's names of an archive in C:, one a line.
    std::string PythonNames(const char* name) {
        return InfoZip({"python3", "-c", std::string("import zipfile\nfor n in zipfile.ZipFile('") + name +
                                             "').namelist(): print(n)\n"})
            .out;
    }
};

// Other archives in the file than the one the end record names, which
// libzip would pick by its own scoring: 200 members whose data overlap
// (each runs to the end of the bomb's data) followed by a one-member
// archive whose local header stamps another time than its central record
// (libzip then judges the bomb the better directory); a shadow directory
// naming a 57,200-byte README.TXT before the real one naming 9 bytes; two
// members followed by an end record of none. The shell, Python and
// pkunzip read the directory the last end record names, and only it.
TEST_F(PkunzipDamaged, ExtractsExactlyTheDirectoryItChecked) {
    Python("names = [b'B%03d.TXT' % i for i in range(200)]\n"
           "starts, pos = [], 0\n"
           "for n in names:\n"
           "    starts.append(pos); pos += 30 + len(n)\n"
           "whole = bytearray(pos) + b'k' * 1000\n"
           "for i in reversed(range(200)):\n"
           "    h = local(names[i], bytes(whole[starts[i] + 30 + len(names[i]):]))\n"
           "    whole[starts[i]:starts[i] + 30 + len(names[i])] = h[:30 + len(names[i])]\n"
           "cd = b''.join(central(n, bytes(whole[s + 30 + len(n):]), s) for n, s in zip(names, starts))\n"
           "bomb = bytes(whole) + cd + end(200, cd, len(whole))\n"
           "at = len(bomb)\n"
           "b = local(b'README.TXT', b'123456789', time=0x1111)\n"
           "cd = central(b'README.TXT', b'123456789', at)\n"
           "open('BOMB.ZIP', 'wb').write(bomb + b + cd + end(1, cd, at + len(b)))\n"
           "big, small = local(b'README.TXT', b'S' * 57200), local(b'README.TXT', b'123456789')\n"
           "shadow = central(b'README.TXT', b'S' * 57200, 0)\n"
           "shadow += end(1, shadow, len(big) + len(small))\n"
           "real = central(b'README.TXT', b'123456789', len(big))\n"
           "at = len(big) + len(small) + len(shadow)\n"
           "open('SHADOW.ZIP', 'wb').write(big + small + shadow + real + end(1, real, at))\n"
           "a, b = local(b'A.TXT', b'a'), local(b'B.TXT', b'b')\n"
           "cd = central(b'A.TXT', b'a', 0) + central(b'B.TXT', b'b', len(a))\n"
           "open('TWOEND.ZIP', 'wb').write(a + b + cd + end(2, cd, len(a + b)) + end(0, b'', 0))\n");
    ASSERT_LT(StatOf(c.Path("BOMB.ZIP")).st_size, 20000);
    struct Case {
        const char* name;
        std::vector<std::string> shown;
    } cases[] = {{"BOMB.ZIP", {"README.TXT"}}, {"SHADOW.ZIP", {"README.TXT"}}, {"TWOEND.ZIP", {}}};
    for (const Case& k : cases) {
        const std::string dos = std::string("C:\\") + k.name;
        ASSERT_EQ(ShellRead(dos.c_str()), kZipReadDone) << k.name;
        EXPECT_EQ(ShownInDirectoryOrder(), k.shown) << k.name;
        EXPECT_EQ(PythonNames(k.name), k.shown.empty() ? "" : "README.TXT\n") << k.name;
        TempDir out;
        ToolRun run = Pkunzip({"-o", dos, out.path});
        EXPECT_EQ(run.exitCode, 0) << k.name << run.out;
        EXPECT_EQ(Entries(out.path), std::set<std::string>(k.shown.begin(), k.shown.end())) << k.name << run.out;
        if (!k.shown.empty()) {
            EXPECT_EQ(ReadHostFile(out.Path("README.TXT")), "123456789") << k.name;
        }
    }
}

// A NUL byte in a stored name: the shell shows an alias, and pkunzip
// writes and finds the member under that alias, not under the name libzip
// reads (the NUL as a blank).
TEST_F(PkunzipDamaged, NameWithANulIsTheShellsName) {
    Python("b = local(b'A\\0B.TXT', b'nul')\n"
           "cd = central(b'A\\0B.TXT', b'nul', 0)\n"
           "open('NUL.ZIP', 'wb').write(b + cd + end(1, cd, len(b)))\n");
    ASSERT_EQ(ShellRead("C:\\NUL.ZIP"), kZipReadDone);
    ASSERT_EQ(ShownInDirectoryOrder(), std::vector<std::string>{"AB~1.TXT"});
    c.Write("LIST", "AB~1.TXT\n");
    for (bool listed : {false, true}) {
        TempDir out;
        std::vector<std::string> args = {"-o", "C:\\NUL.ZIP", out.path};
        if (listed) args.insert(args.begin() + 2, "@C:\\LIST");
        ToolRun run = Pkunzip(args);
        EXPECT_EQ(run.exitCode, 0) << run.out;
        EXPECT_EQ(Entries(out.path), std::set<std::string>{"AB~1.TXT"}) << run.out;
        EXPECT_EQ(ReadHostFile(out.Path("AB~1.TXT")), "nul");
    }
}

// Bytes after the end record's comment are not the archive's: junk
// appended to an Info-ZIP archive, and a comment length shorter than the
// comment. The shell and pkunzip read the members the end record names;
// junk between the directory and the end record stays damage.
TEST_F(PkunzipDamaged, BytesAfterTheEndRecordAreNotTheArchives) {
    c.Write("A.TXT", "alpha\n");
    c.Write("B.TXT", "beta\n");
    ASSERT_EQ(InfoZip({"zip", "-q", "JUNK.ZIP", "A.TXT", "B.TXT"}).exitCode, 0);
    WriteHost(c.Path("JUNK.ZIP"), ReadHostFile(c.Path("JUNK.ZIP")) + "JUNK AT THE END, PK and all");
    Python("a, b = local(b'A.TXT', b'alpha\\n'), local(b'B.TXT', b'beta\\n')\n"
           "cd = central(b'A.TXT', b'alpha\\n', 0) + central(b'B.TXT', b'beta\\n', len(a))\n"
           "open('SHORT.ZIP', 'wb').write(a + b + cd + end(2, cd, len(a + b), b'note') + b' and more')\n"
           "open('GAP.ZIP', 'wb').write(a + b + cd + b'JUNK' + end(2, cd, len(a + b)))\n");
    for (const char* name : {"JUNK.ZIP", "SHORT.ZIP"}) {
        const std::string dos = std::string("C:\\") + name;
        ASSERT_EQ(ShellRead(dos.c_str()), kZipReadDone) << name;
        EXPECT_EQ(ShownInDirectoryOrder(), (std::vector<std::string>{"A.TXT", "B.TXT"})) << name;
        TempDir out;
        ToolRun run = Pkunzip({"-o", dos, out.path});
        EXPECT_EQ(run.exitCode, 0) << name << run.out;
        EXPECT_EQ(ReadHostFile(out.Path("A.TXT")), "alpha\n") << name;
        EXPECT_EQ(ReadHostFile(out.Path("B.TXT")), "beta\n") << name;
    }
    EXPECT_EQ(ShellComment(c.Path("SHORT.ZIP")), "note");
    TempDir out;
    ToolRun gap = Pkunzip({"-o", "C:\\GAP.ZIP", out.path});
    EXPECT_EQ(gap.out, "C:\\GAP.ZIP: Zip archive inconsistent\n");
    EXPECT_TRUE(Entries(out.path).empty());
}

// An archive whose end record is cut off or missing: what the shell lists,
// pkunzip writes (pkzip does not change it); a file with no whole end
// record and no member is no ZIP for both. A cut archive whose last member
// is a stored ZIP is not read as that ZIP; the stray header the shell's
// scan then lists beside the outer ones makes no directory, and pkunzip
// refuses it.
TEST_F(PkunzipDamaged, CutArchiveExtractedAsTheShellListsIt) {
    c.Write("A.TXT", "alpha\n");
    c.Write("B.TXT", "beta\n");
    c.Write("C.TXT", "gamma\n");
    ASSERT_EQ(InfoZip({"zip", "-q", "-0", "INNER.ZIP", "A.TXT"}).exitCode, 0);
    ASSERT_EQ(InfoZip({"zip", "-q", "GOOD.ZIP", "A.TXT", "B.TXT", "C.TXT"}).exitCode, 0);
    ASSERT_EQ(InfoZip({"zip", "-q", "-0", "OUTER.ZIP", "B.TXT", "INNER.ZIP"}).exitCode, 0);
    const std::string good = ReadHostFile(c.Path("GOOD.ZIP")), outer = ReadHostFile(c.Path("OUTER.ZIP"));
    const size_t directory = good.find("PK\x01\x02");
    WriteHost(c.Path("CUT21.ZIP"), good.substr(0, good.size() - 1));
    WriteHost(c.Path("CUTEND.ZIP"), good.substr(0, good.size() - 12));
    // Cut inside the last central header: the whole ones are listed.
    WriteHost(c.Path("CUTDIR.ZIP"), good.substr(0, good.rfind("PK\x01\x02") + 20));
    WriteHost(c.Path("CUTOUTER.ZIP"), outer.substr(0, outer.size() - 1));
    WriteHost(c.Path("NODIR.ZIP"), good.substr(0, directory));
    WriteHost(c.Path("BARE.ZIP"), "PK\x05\x06");
    struct Case {
        const char* name;
        std::set<std::string> written;  // empty: no ZIP
    } cases[] = {
        {"CUT21.ZIP", {"A.TXT", "B.TXT", "C.TXT"}},
        {"CUTEND.ZIP", {"A.TXT", "B.TXT", "C.TXT"}},
        {"CUTDIR.ZIP", {"A.TXT", "B.TXT"}},
        {"NODIR.ZIP", {}},
        {"BARE.ZIP", {}},
    };
    for (const Case& k : cases) {
        const std::string dos = std::string("C:\\") + k.name;
        const int status = ShellRead(dos.c_str());
        TempDir out;
        ToolRun run = Pkunzip({"-o", dos, out.path});
        EXPECT_EQ(Entries(out.path), k.written) << k.name << run.out;
        if (k.written.empty()) {
            EXPECT_EQ(status, kZipNotZip) << k.name;
            EXPECT_EQ(run.exitCode, 1) << k.name;
            EXPECT_EQ(run.out, dos + ": Not a ZIP file\n") << k.name;
            continue;
        }
        ASSERT_EQ(status, kZipReadDone) << k.name;
        const std::vector<std::string> shown = ShownInDirectoryOrder();
        EXPECT_EQ(std::set<std::string>(shown.begin(), shown.end()), k.written) << k.name;
        EXPECT_EQ(run.exitCode, 0) << k.name << run.out;
        EXPECT_NE(run.out.find("Damaged"), std::string::npos) << k.name << run.out;
        if (k.written.count("C.TXT")) {
            EXPECT_EQ(ReadHostFile(out.Path("C.TXT")), "gamma\n") << k.name;
        }
        const std::string before = ReadHostFile(c.Path(k.name));
        ToolRun change = Pkzip({dos, "-z"}, "comment\n");
        EXPECT_EQ(change.exitCode, 1) << k.name;
        EXPECT_NE(change.out.find(dos + ": Damaged (its end record is missing or cut off): not changed; to recover "
                                        "it, extract its members with pkunzip and add them to a new archive\n"),
                  std::string::npos)
            << k.name << change.out;
        EXPECT_EQ(ReadHostFile(c.Path(k.name)), before) << k.name;
    }
    ASSERT_EQ(ShellRead("C:\\CUTOUTER.ZIP"), kZipReadDone);
    EXPECT_EQ(ShownInDirectoryOrder(), (std::vector<std::string>{"A.TXT", "B.TXT", "INNER.ZIP"}));
    TempDir out;
    EXPECT_EQ(Pkunzip({"-o", "C:\\CUTOUTER.ZIP", out.path}).out, "C:\\CUTOUTER.ZIP: Zip archive inconsistent\n");
    EXPECT_TRUE(Entries(out.path).empty());
}

// What pkunzip cannot read is said plainly, naming the archive or the
// member: the parts of a split archive (zip -s; the shell refuses them
// too), an encrypted member, a member deflated with Deflate64 (7z); the
// other members are still written.
TEST_F(PkunzipDamaged, SplitEncryptedAndUnsupportedMethodsNamed) {
    c.Write("R.BIN", NoiseBytes(250000));
    ASSERT_EQ(InfoZip({"zip", "-q", "-s", "100k", "SPLIT.ZIP", "R.BIN"}).exitCode, 0);
    for (const char* name : {"SPLIT.ZIP", "SPLIT.Z01"}) {
        const std::string dos = std::string("C:\\") + name;
        EXPECT_EQ(ShellRead(dos.c_str()), kZipSplitArchive) << name;
        EXPECT_EQ(archive.memberCount, 0) << name;
        TempDir out;
        ToolRun run = Pkunzip({"-o", dos, out.path});
        EXPECT_EQ(run.exitCode, 1) << name;
        EXPECT_EQ(run.out, dos + ": A split archive (not supported)\n") << name;
        EXPECT_NE(Pkzip({dos, "-z"}, "x\n").out.find(dos + ": A split archive (not supported)"), std::string::npos);
    }
    c.Write("A.TXT", "alpha\n");
    std::string lines;
    for (int i = 0; i < 3000; ++i) lines += "line " + std::to_string(i) + "\n";
    c.Write("BIG.TXT", lines);
    ASSERT_EQ(InfoZip({"zip", "-q", "-P", "pw", "ENC.ZIP", "BIG.TXT"}).exitCode, 0);
    ASSERT_EQ(InfoZip({"zip", "-q", "ENC.ZIP", "A.TXT"}).exitCode, 0);
    ASSERT_EQ(InfoZip({"7z", "a", "-tzip", "-mm=Deflate64", "D64.ZIP", "BIG.TXT", "A.TXT"}).exitCode, 0);
    struct Case {
        const char* name;
        const char* message;
    } cases[] = {
        {"ENC.ZIP", "BIG.TXT: Encrypted (a password is needed: not supported)\n"},
        {"D64.ZIP", "BIG.TXT: Compressed with Deflate64 (method 9): not supported\n"},
    };
    for (const Case& k : cases) {
        TempDir out;
        ToolRun run = Pkunzip({"-o", std::string("C:\\") + k.name, out.path});
        EXPECT_EQ(run.exitCode, 1) << k.name;
        EXPECT_NE(run.out.find(k.message), std::string::npos) << k.name << run.out;
        EXPECT_EQ(Entries(out.path), std::set<std::string>{"A.TXT"}) << k.name << run.out;
    }
}

// Folder members stored with `/` (Info-ZIP, 7z) or `\` (Windows tools):
// passed over as folders, never written as an empty file, also not over a
// file of the folder's shown name with -o.
TEST_F(PkunzipDamaged, FolderMembersWithEitherSeparator) {
    Python("for tag, name in [('SLASH', b'DOCS/'), ('BACK', b'DOCS\\\\')]:\n"
           "    f, a = local(name, b''), local(b'A.TXT', b'a')\n"
           "    cd = central(name, b'', 0, external=0x10) + central(b'A.TXT', b'a', len(f))\n"
           "    open(tag + '.ZIP', 'wb').write(f + a + cd + end(2, cd, len(f + a)))\n");
    for (const char* name : {"SLASH.ZIP", "BACK.ZIP"}) {
        const std::string dos = std::string("C:\\") + name;
        ASSERT_EQ(ShellRead(dos.c_str()), kZipReadDone) << name;
        ASSERT_EQ(ShownInDirectoryOrder(), (std::vector<std::string>{"DOCS~1", "A.TXT"})) << name;
        TempDir out;
        WriteHost(out.Path("DOCS~1"), "mine");
        ToolRun run = Pkunzip({"-o", dos, out.path});
        EXPECT_EQ(run.exitCode, 0) << name << run.out;
        EXPECT_NE(run.out.find("Skipping: DOCS~1 (a folder: nothing to write)"), std::string::npos) << run.out;
        EXPECT_EQ(ReadHostFile(out.Path("DOCS~1")), "mine") << name;
        EXPECT_EQ(ReadHostFile(out.Path("A.TXT")), "a") << name;
    }
}

}  // namespace
