// pkzip on archives other programs wrote in unusual shapes: encrypted
// members with data descriptors, bytes before the directory that no kept
// member covers, a full classic member count; and the members it writes.
#include "tools/archiver_support.h"

using namespace archiver_support;

namespace {

class PkzipForeign : public ArchiverTest {};

// An encrypted member written to a pipe (ZIP64 field, data descriptor,
// traditional encryption): whatever pkzip changes, every reader still
// takes the password, since flag bit 3 decides which byte its check
// compares.
TEST_F(PkzipForeign, EncryptedMemberStillDecryptsAfterEveryChange) {
    ToolRun made = InfoZip({"sh", "-c", "printf 'hello A\\n' | zip -q -e -P pw - -"});
    ASSERT_EQ(made.exitCode, 0) << made.out;
    ASSERT_EQ(made.out[6] & 0x09, 0x09) << "not encrypted with a data descriptor";
    c.Write("N.TXT", "new member\n");
    c.Write("NL", "N.TXT\r\n");
    struct Case {
        const char* what;
        std::vector<std::vector<std::string>> runs;
        std::string input;
    } cases[] = {
        {"comment", {{"C:\\ENC.ZIP", "-z"}}, "a comment\n"},
        {"add", {{"-a", "C:\\ENC.ZIP", "C:\\N.TXT"}}, ""},
        {"add then delete", {{"-a", "C:\\ENC.ZIP", "C:\\N.TXT"}, {"-d", "C:\\ENC.ZIP", "@NL"}}, ""},
    };
    for (const Case& k : cases) {
        WriteHost(c.Path("ENC.ZIP"), made.out);
        for (const auto& args : k.runs) {
            ToolRun run = Pkzip(args, k.input);
            ASSERT_EQ(run.exitCode, 0) << k.what << ": " << run.out;
        }
        EXPECT_EQ(InfoZip({"unzip", "-P", "pw", "-p", "ENC.ZIP", "-"}).out, "hello A\n") << k.what;
        EXPECT_EQ(InfoZip({"python3", "-c",
                           "import zipfile, sys\n"
                           "sys.stdout.write(zipfile.ZipFile('ENC.ZIP').read('-', pwd=b'pw').decode())\n"})
                      .out,
                  "hello A\n")
            << k.what;
        // 7z writes every member in turn: the encrypted one comes first.
        EXPECT_EQ(InfoZip({"7z", "x", "-ppw", "-so", "ENC.ZIP"}).out.substr(0, 8), "hello A\n") << k.what;
    }
}

// What lies before the directory that was read stays in front of the new
// archive, also when no old member is kept: a program in front of an empty
// archive, members another end record names, a program in front of the
// only member deleted.
TEST_F(PkzipForeign, WhatLiesBeforeTheDirectoryStaysWhenNoMemberIsKept) {
    const std::string stub = "#!/bin/sh\necho a program in front\nexit 0\n";
    const std::string emptyEnd = std::string("PK\x05\x06", 4) + std::string(18, '\0');
    ToolRun twoMembers = InfoZip({"python3", "-c",
                                  "import zipfile, io, sys\n"
                                  "b = io.BytesIO()\n"
                                  "with zipfile.ZipFile(b, 'w') as z:\n"
                                  "    z.writestr('A.TXT', 'alpha')\n"
                                  "    z.writestr('B.TXT', 'beta')\n"
                                  "sys.stdout.buffer.write(b.getvalue())\n"});
    ASSERT_EQ(twoMembers.exitCode, 0);
    MakeArchive(c.Path("ONE.ZIP"), {{"ONLY.TXT", "only", ""}});
    std::string one = stub + ReadHostFile(c.Path("ONE.ZIP"));
    c.Write("N.TXT", "new\n");
    c.Write("OL", "ONLY.TXT\r\n");
    struct Case {
        const char* what;
        std::string archive;
        size_t kept;                    // bytes that must stay in front
        std::vector<std::string> args;
        std::string input;
        const char* listed;             // zipinfo -1 afterwards
    } cases[] = {
        {"stub, empty archive, comment", stub + emptyEnd, stub.size(), {"C:\\H.ZIP", "-z"}, "note\n", ""},
        {"stub, empty archive, add", stub + emptyEnd, stub.size(), {"-a", "C:\\H.ZIP", "C:\\N.TXT"}, "", "N.TXT\n"},
        {"two end records, add", twoMembers.out + emptyEnd, twoMembers.out.size(), {"-a", "C:\\H.ZIP", "C:\\N.TXT"},
         "", "N.TXT\n"},
        {"stub, only member deleted", one, stub.size(), {"-d", "C:\\H.ZIP", "@OL"}, "", ""},
    };
    for (const Case& k : cases) {
        WriteHost(c.Path("H.ZIP"), k.archive);
        ToolRun run = Pkzip(k.args, k.input);
        ASSERT_EQ(run.exitCode, 0) << k.what << ": " << run.out;
        std::string after = ReadHostFile(c.Path("H.ZIP"));
        ASSERT_GE(after.size(), k.kept + 22) << k.what;
        EXPECT_EQ(after.substr(0, k.kept), k.archive.substr(0, k.kept)) << k.what;
        if (*k.listed != '\0') {
            EXPECT_EQ(InfoZip({"zipinfo", "-1", "H.ZIP"}).out, k.listed) << k.what;
        }
    }
}

// An archive whose classic end record counts 65,535 members, with no ZIP64
// records: too many members to change, said as such, and left as it was.
TEST_F(PkzipForeign, FullClassicMemberCountIsRefusedAsTooMany) {
    ToolRun made = InfoZip({"python3", "-c",
                            "import struct, sys\n"
                            "local, central = bytearray(), bytearray()\n"
                            "for i in range(65535):\n"
                            "    name = b'M%05d' % i\n"
                            "    central += struct.pack('<IHHHHHHIIIHHHHHII', 0x02014B50, 20, 10, 0, 0, 0, 0x21,\n"
                            "                           0, 0, 0, len(name), 0, 0, 0, 0, 0, len(local)) + name\n"
                            "    local += struct.pack('<IHHHHHIIIHH', 0x04034B50, 10, 0, 0, 0, 0x21, 0, 0, 0,\n"
                            "                         len(name), 0) + name\n"
                            "end = struct.pack('<IHHHHIIH', 0x06054B50, 0, 0, 65535, 65535, len(central),\n"
                            "                  len(local), 0)\n"
                            "sys.stdout.buffer.write(bytes(local + central + end))\n"});
    ASSERT_EQ(made.exitCode, 0);
    WriteHost(c.Path("MANY.ZIP"), made.out);
    c.Write("N.TXT", "new\n");
    ToolRun run = Pkzip({"-a", "C:\\MANY.ZIP", "C:\\N.TXT"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.out.find("C:\\MANY.ZIP: Too many members to change (65,535 or more)"), std::string::npos)
        << run.out;
    EXPECT_EQ(run.out.find("ZIP64"), std::string::npos) << run.out;
    EXPECT_EQ(ReadHostFile(c.Path("MANY.ZIP")), made.out);
}

// pkzip by hand may make an archive larger than the shell opens: it does,
// and says so; up to the limit it says nothing more.
TEST_F(PkzipForeign, ArchivePastTheShellsLimitIsMadeWithAWarning) {
    std::string list;
    for (int i = 0; i <= kMaxMembers; ++i) {
        std::string name = "F" + std::to_string(i) + ".TXT";
        c.Write("S/" + name, "file\n");
        if (i < kMaxMembers) list += "C:\\S\\" + name + "\r\n";
    }
    c.Write("AL", list);
    ToolRun run = Pkzip({"-a", "C:\\X.ZIP", "@AL"});
    ASSERT_EQ(run.exitCode, 0) << run.out;
    EXPECT_EQ(run.out.find("Warning"), std::string::npos) << run.out;
    run = Pkzip({"-a", "C:\\X.ZIP", "C:\\S\\F500.TXT"});
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_EQ(run.out, "  Adding: F500.TXT\nWarning: C:\\X.ZIP holds 501 members; the shell opens archives of at most 500\n");
    EXPECT_EQ(InfoZip({"unzip", "-tq", "X.ZIP"}).exitCode, 0);
}

}  // namespace
