// pkunzip on archives other programs made, hostile and damaged ones among
// them: what unzip, Python's zipfile and 7z read is written, what they
// refuse is refused before anything is written, and every member lands
// under a host name that reads back as the name it was shown under.
#include <sys/stat.h>

#include "tools/archiver_support.h"

using namespace archiver_support;

namespace {

class PkunzipPeers : public ArchiverTest {
protected:
    // Runs a Python script in C:'s folder with record builders at hand:
    // local(name, data, ...), central(name, data, at, ...), end(count, cd,
    // at), each as bytes.
    void Python(const std::string& script) {
        static const char* const kBuilders =
            "import struct, zlib, zipfile\n"
            "def local(name, data, method=0, comp=None, extra=b'', sig=0x04034B50):\n"
            "    comp = data if comp is None else comp\n"
            "    return struct.pack('<IHHHHHIIIHH', sig, 20, 0, method, 0, 33, zlib.crc32(data), len(comp), "
            "len(data), len(name), len(extra)) + name + extra + comp\n"
            "def central(name, data, at, method=0, comp=None, extra=b''):\n"
            "    comp = data if comp is None else comp\n"
            "    return struct.pack('<IHHHHHHIIIHHHHHII', 0x02014B50, 20, 20, 0, method, 0, 33, zlib.crc32(data), "
            "len(comp), len(data), len(name), len(extra), 0, 0, 0, 0, at) + name + extra\n"
            "def end(count, cd, at):\n"
            "    return struct.pack('<IHHHHIIH', 0x06054B50, 0, 0, count, count, len(cd), at, 0)\n";
        ToolRun made = InfoZip({"python3", "-c", std::string(kBuilders) + script});
        ASSERT_EQ(made.exitCode, 0) << made.out;
    }
};

// Damage every peer refuses, and members whose data overlap (300 records
// of one deflate stream would write it 300 times): refused with pkzip's
// message before a byte is written.
TEST_F(PkunzipPeers, DamagedAndOverlappingArchivesRefusedBeforeWriting) {
    Python("data = b'x' * 65536\n"
           "comp = zlib.compress(data)[2:-4]\n"
           "body = local(b'A.TXT', data, 8, comp)\n"
           "cd = b''.join(central(b'A.TXT' if i == 0 else b'B%03d.TXT' % i, data, 0, 8, comp) for i in range(300))\n"
           "open('BOMB.ZIP', 'wb').write(body + cd + end(300, cd, len(body)))\n"
           "cd = b''.join(central(b'A.TXT', data, 0, 8, comp) for i in range(300))\n"
           "open('SAME.ZIP', 'wb').write(body + cd + end(300, cd, len(body)))\n"
           "body = local(b'A.TXT', b'a', sig=0x04034B51) + local(b'B.TXT', b'b')\n"
           "cd = central(b'A.TXT', b'a', 0) + central(b'B.TXT', b'b', 31)\n"
           "open('SIG.ZIP', 'wb').write(body + cd + end(2, cd, len(body)))\n"
           "body = local(b'A.TXT', b'a')\n"
           "cd = central(b'A.TXT', b'a', 0)\n"
           "open('GAP.ZIP', 'wb').write(body + cd + b'JUNKJUNK' + end(1, cd, len(body)))\n");
    for (const char* name : {"BOMB.ZIP", "SAME.ZIP", "SIG.ZIP", "GAP.ZIP"}) {
        EXPECT_NE(InfoZip({"unzip", "-tq", name}).exitCode, 0) << name;
        TempDir out;
        ToolRun run = Pkunzip({"-o", std::string("C:\\") + name, out.path});
        EXPECT_EQ(run.exitCode, 1) << name;
        EXPECT_EQ(run.out, std::string("C:\\") + name + ": Zip archive inconsistent\n") << name;
        EXPECT_TRUE(Entries(out.path).empty()) << name;
    }
    ToolRun pkzip = Pkzip({"C:\\SIG.ZIP", "-z"}, "comment\n");
    EXPECT_NE(pkzip.out.find("C:\\SIG.ZIP: Zip archive inconsistent"), std::string::npos) << pkzip.out;
}

// What the format allows and the peers read: junk in front of the first
// member that its offsets do not count, and extra fields padded for
// alignment (1-3 bytes after the last whole field, zeros or not).
TEST_F(PkunzipPeers, FrontJunkAndPaddedExtraFieldsRead) {
    Python("b1 = local(b'A.TXT', b'alpha')\n"
           "b2 = local(b'B.TXT', b'beta')\n"
           "cd = central(b'A.TXT', b'alpha', 0) + central(b'B.TXT', b'beta', len(b1))\n"
           "open('FRONT.ZIP', 'wb').write(b'JUNK' * 10 + b1 + b2 + cd + end(2, cd, len(b1) + len(b2)))\n"
           "field = struct.pack('<HH', 0xCAFE, 2) + b'ab'\n"
           "for tag, extra in [('Z1', b'\\0'), ('Z3', b'\\0\\0\\0'), ('F1', b'\\xff'), ('F2', b'\\xff\\xff'),\n"
           "                   ('FZ', field + b'\\0\\0'), ('FF', field + b'\\xff\\xff\\xff')]:\n"
           "    b1 = local(b'A.TXT', b'alpha', extra=extra)\n"
           "    b2 = local(b'B.TXT', b'beta', extra=extra)\n"
           "    cd = central(b'A.TXT', b'alpha', 0, extra=extra) + central(b'B.TXT', b'beta', len(b1), extra=extra)\n"
           "    open(tag + '.ZIP', 'wb').write(b1 + b2 + cd + end(2, cd, len(b1) + len(b2)))\n");
    const char* const names[] = {"FRONT.ZIP", "Z1.ZIP", "Z3.ZIP", "F1.ZIP", "F2.ZIP", "FZ.ZIP", "FF.ZIP"};
    ToolRun peer = InfoZip({"python3", "-c",
                            "import zipfile\n"
                            "for n in ['FRONT', 'Z1', 'Z3', 'F1', 'F2', 'FZ', 'FF']:\n"
                            "    print(zipfile.ZipFile(n + '.ZIP').read('B.TXT').decode())\n"});
    EXPECT_EQ(peer.out, "beta\nbeta\nbeta\nbeta\nbeta\nbeta\nbeta\n");
    for (const char* name : names) {
        TempDir out;
        ToolRun run = Pkunzip({"-o", std::string("C:\\") + name, out.path});
        EXPECT_EQ(run.exitCode, 0) << name << run.out;
        EXPECT_EQ(ReadHostFile(out.Path("A.TXT")), "alpha") << name;
        EXPECT_EQ(ReadHostFile(out.Path("B.TXT")), "beta") << name;
    }
    // An extra field cut short is damage (Python and unzip refuse it too).
    Python("extra = struct.pack('<HH', 0xCAFE, 4) + b'ab'\n"
           "b1 = local(b'A.TXT', b'alpha', extra=extra)\n"
           "cd = central(b'A.TXT', b'alpha', 0, extra=extra)\n"
           "open('CUT.ZIP', 'wb').write(b1 + cd + end(1, cd, len(b1)))\n");
    TempDir out;
    EXPECT_EQ(Pkunzip({"-o", "C:\\CUT.ZIP", out.path}).exitCode, 1);
    EXPECT_TRUE(Entries(out.path).empty());
}

// Folder entries, as zip -r and 7z write them, have nothing to write in a
// flat extraction: passed over as done, the run ends with 0.
TEST_F(PkunzipPeers, FolderEntriesPassedOverAsDone) {
    c.Write("A.TXT", "alpha\n");
    c.Write("docs/sub/readme.txt", "readme\n");
    ASSERT_EQ(InfoZip({"zip", "-qr", "Z.ZIP", "A.TXT", "docs"}).exitCode, 0);
    ASSERT_EQ(InfoZip({"7z", "a", "-tzip", "S.ZIP", "A.TXT", "docs"}).exitCode, 0);
    for (const char* name : {"Z.ZIP", "S.ZIP"}) {
        TempDir out;
        ToolRun run = Pkunzip({"-o", std::string("C:\\") + name, out.path});
        EXPECT_EQ(run.exitCode, 0) << name << run.out;
        EXPECT_NE(run.out.find("Skipping: DOCS~1 (a folder: nothing to write)"), std::string::npos) << run.out;
        EXPECT_EQ(Entries(out.path), (std::set<std::string>{"A.TXT", "README~1.TXT"})) << name;
        EXPECT_EQ(ReadHostFile(out.Path("README~1.TXT")), "readme\n") << name;
    }
}

// Two members whose shown names met two alias rules (a 12-character name
// kept as it stands, whose folder alias is the other member's shown name):
// both are written, each under a name that finds it again.
TEST_F(PkunzipPeers, MembersNeverMeetThroughTheFoldersAliases) {
    Python("z = zipfile.ZipFile('CLASH.ZIP', 'w')\n"
           "z.writestr('firstsecond', 'one')\n"
           "z.writestr('firstsecondstored', 'two')\n"
           "z.close()\n");
    ASSERT_EQ(ShellRead("C:\\CLASH.ZIP"), kZipReadDone);
    ASSERT_EQ(ShownInDirectoryOrder(), (std::vector<std::string>{"firstsecond", "FIRSTS~1"}));
    d.MakeDir("OUT");
    ToolRun run = Pkunzip({"-o", "C:\\CLASH.ZIP", "D:\\OUT"});
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_EQ(ReadHostFile(d.Path("OUT/firstsecond")), "one");
    EXPECT_EQ(ReadHostFile(d.Path("OUT/FIRSTS~1")), "two");
    // Read back by shown name: each name reaches its own file.
    for (const auto& [shown, host] : {std::pair<std::string, std::string>{"FIRSTS~1", "FIRSTS~1"},
                                      std::pair<std::string, std::string>{"firstsecond", "firstsecond"}}) {
        d.Write("OUT/firstsecond", "old");
        d.Write("OUT/FIRSTS~1", "old");
        c.Write("UL", shown + "\r\n");
        run = Pkunzip({"-o", "C:\\CLASH.ZIP", "@UL", "D:\\OUT"});
        EXPECT_EQ(run.exitCode, 0) << run.out;
        EXPECT_EQ(ReadHostFile(d.Path("OUT/" + host)), host == "FIRSTS~1" ? "two" : "one") << shown;
        EXPECT_EQ(Entries(d.Path("OUT")), (std::set<std::string>{"FIRSTS~1", "firstsecond"}));
    }
}

// A UTF-8 name shown in code page 437 becomes a UTF-8 host name; a host
// name in code page 437 bytes that an older run made is still found.
TEST_F(PkunzipPeers, NewHostNamesAreUtf8OldOnesStillFound) {
    Python("z = zipfile.ZipFile('U.ZIP', 'w')\n"
           "z.writestr('caf\\u00e9.txt', 'utf-8 name')\n"
           "z.close()\n"
           "body = local(b'CAF\\x82.TXT', b'cp437 name')\n"
           "cd = central(b'CAF\\x82.TXT', b'cp437 name', 0)\n"
           "open('P.ZIP', 'wb').write(body + cd + end(1, cd, len(body)))\n");
    ASSERT_EQ(ShellRead("C:\\U.ZIP"), kZipReadDone);
    ASSERT_EQ(ShownInDirectoryOrder(), std::vector<std::string>{"caf\x82.txt"});
    ToolRun run = Pkunzip({"-o", "C:\\U.ZIP", "D:\\"});
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_EQ(Entries(d.path), std::set<std::string>{"caf\xC3\xA9.txt"});
    EXPECT_EQ(ReadHostFile(d.Path("caf\xC3\xA9.txt")), "utf-8 name");
    // Again: the same file, not a second one.
    d.Write("caf\xC3\xA9.txt", "old");
    EXPECT_EQ(Pkunzip({"-o", "C:\\U.ZIP", "D:\\"}).exitCode, 0);
    EXPECT_EQ(Entries(d.path), std::set<std::string>{"caf\xC3\xA9.txt"});
    EXPECT_EQ(ReadHostFile(d.Path("caf\xC3\xA9.txt")), "utf-8 name");

    TempDir out;
    WriteHost(out.Path("CAF\x82.TXT"), "older file");
    run = Pkunzip({"-o", "C:\\P.ZIP", out.path});
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_EQ(Entries(out.path), std::set<std::string>{"CAF\x82.TXT"});
    EXPECT_EQ(ReadHostFile(out.Path("CAF\x82.TXT")), "cp437 name");
}

// Archives whose end record is not simply the last one: a whole ZIP in the
// archive comment (its end record ends the file), a ZIP64 end record whose
// classic count holds the 0xFFFF marker (as 3MF files have), and junk in
// front of the first member. The shell, pkunzip and pkzip -d/-z all take
// the same members, and pkzip keeps the comment bytes as they were.
TEST_F(PkunzipPeers, ShellAndArchiversAgreeOnTheEndRecord) {
    Python("import io\n"
           "def archive(members, comment=b''):\n"
           "    out = io.BytesIO()\n"
           "    with zipfile.ZipFile(out, 'w') as z:\n"
           "        for name, data in members: z.writestr(name, data)\n"
           "        z.comment = comment\n"
           "    return out.getvalue()\n"
           // The inner archive's offsets count its place in the file.
           "members = [('testfile.txt', b''), ('second.txt', b'two')]\n"
           "innerAt = len(archive(members))\n"
           "body = local(b'test', b'hello')\n"
           "cd = central(b'test', b'hello', innerAt)\n"
           "inner = body + cd + end(1, cd, innerAt + len(body))\n"
           "open('PLACED.BIN', 'wb').write(inner)\n"
           "open('PLACED.ZIP', 'wb').write(archive(members, inner))\n"
           // Offsets from its own start: bytes in front of it, as it were.
           "inner = archive([('test', b'hello')])\n"
           "open('INNER.BIN', 'wb').write(inner)\n"
           "open('COMMENT.ZIP', 'wb').write(archive(members, inner))\n"
           "open('FRONT.ZIP', 'wb').write(b'JUNK' * 10 + archive([('A.TXT', b'alpha'), ('B.TXT', b'beta')]))\n"
           "b1 = local(b'A.TXT', b'alpha')\n"
           "b2 = local(b'B.TXT', b'beta')\n"
           "cd = central(b'A.TXT', b'alpha', 0) + central(b'B.TXT', b'beta', len(b1))\n"
           "at = len(b1) + len(b2)\n"
           "z64 = struct.pack('<IQHHIIQQQQ', 0x06064B50, 44, 45, 45, 0, 0, 2, 2, len(cd), at)\n"
           "locator = struct.pack('<IIQI', 0x07064B50, 0, at + len(cd), 1)\n"
           "marked = struct.pack('<IHHHHIIH', 0x06054B50, 0, 0, 0xFFFF, 0xFFFF, len(cd), at, 0)\n"
           "open('MODEL.ZIP', 'wb').write(b1 + b2 + cd + z64 + locator + marked)\n");
    const std::string inner = ReadHostFile(c.Path("INNER.BIN")), placed = ReadHostFile(c.Path("PLACED.BIN"));
    struct Case {
        const char* name;
        std::vector<std::string> shown;         // central-directory order
        std::set<std::string> written;
        const char* firstFile;                  // the first member's file and data
        std::string firstData;
        std::string comment;                    // the archive comment
    } cases[] = {
        {"COMMENT.ZIP", {"testfile.txt", "second.txt"}, {"TESTFILE.TXT", "SECOND.TXT"}, "TESTFILE.TXT", "", inner},
        {"PLACED.ZIP", {"testfile.txt", "second.txt"}, {"TESTFILE.TXT", "SECOND.TXT"}, "TESTFILE.TXT", "", placed},
        {"MODEL.ZIP", {"A.TXT", "B.TXT"}, {"A.TXT", "B.TXT"}, "A.TXT", "alpha", ""},
        {"FRONT.ZIP", {"A.TXT", "B.TXT"}, {"A.TXT", "B.TXT"}, "A.TXT", "alpha", ""},
    };
    for (const Case& k : cases) {
        const std::string dos = std::string("C:\\") + k.name;
        ASSERT_EQ(ShellRead(dos.c_str()), kZipReadDone) << k.name;
        EXPECT_EQ(ShownInDirectoryOrder(), k.shown) << k.name;
        TempDir out;
        ToolRun run = Pkunzip({"-o", dos, out.path});
        EXPECT_EQ(run.exitCode, 0) << k.name << run.out;
        EXPECT_EQ(Entries(out.path), k.written) << k.name;
        EXPECT_EQ(ReadHostFile(out.Path(k.firstFile)), k.firstData) << k.name;
        // Removing the first member leaves the others and the comment.
        run = Pkzip({"-d", dos, k.shown[0]});
        EXPECT_EQ(run.exitCode, 0) << k.name << run.out;
        const std::vector<std::string> rest(k.shown.begin() + 1, k.shown.end());
        ASSERT_EQ(ShellRead(dos.c_str()), kZipReadDone) << k.name;
        EXPECT_EQ(ShownInDirectoryOrder(), rest) << k.name;
        EXPECT_EQ(ShellComment(c.Path(k.name)), k.comment) << k.name;
        // A new comment leaves the members.
        run = Pkzip({dos, "-z"}, "new comment\n");
        EXPECT_EQ(run.exitCode, 0) << k.name << run.out;
        ASSERT_EQ(ShellRead(dos.c_str()), kZipReadDone) << k.name;
        EXPECT_EQ(ShownInDirectoryOrder(), rest) << k.name;
        EXPECT_NE(ShellComment(c.Path(k.name)).find("new comment"), std::string::npos) << k.name;
    }
}

}  // namespace
