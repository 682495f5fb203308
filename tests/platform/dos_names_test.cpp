// DOS names of host entries and the look-up of DOS paths.
#include "platform/disk/dos_names.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>

#include "platform/disk/dos_error.h"
#include "platform/disk/dos_search.h"
#include "platform/drive_fixture.h"

namespace {

TEST(DosNames, LegalNames) {
    // A legal name has one to eight characters and, if there is a dot, one to three after it.
    // Lower case, spaces, wildcards, a second dot and bytes of the upper half make it illegal.
    struct Case {
        const char* name;
        bool legal;
    } cases[] = {
        {"README.TXT", true},  {"A", true},          {"ABCDEFGH.IJK", true}, {"TMP1.$$$", true},
        {"!#$%&'()", true},    {"-@^_`{}~.~", true}, {"ABCDEFGHI", false},   {"A.ABCD", false},
        {"readme.txt", false}, {"", false},          {".", false},           {"..", false},
        {"A.", false},         {".TXT", false},      {"A.B.C", false},       {"A B", false},
        {"A+B", false},        {"A*", false},        {"A?", false},          {"\xC4\xD6.TXT", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsLegalDosName(c.name), c.legal) << c.name;
}

// Gives the result as a map from host name to DOS name, so the cases compare which name went to
// which entry and not the order of the list.
std::map<std::string, std::string> Names(std::vector<std::string> hostNames) {
    std::map<std::string, std::string> out;
    for (const DosNameEntry& e : AssignDosNames(std::move(hostNames))) out[e.hostName] = e.dosName;
    return out;
}

TEST(DosNames, Assignment) {
    // An alias takes the upper-cased base without its illegal characters, cuts it to six and adds
    // ~1, then up to three characters from after the last dot. "Long File Name.text" becomes
    // LONGFILENAME, then LONGFI~1.TEX. A leading dot starts no extension, so .bashrc gives
    // BASHRC~1.
    struct Case {
        const char* what;
        std::vector<std::string> hosts;
        std::map<std::string, std::string> expected;
    } cases[] = {
        {"fits, upper-cased", {"readme.txt", "Makefile", "A"},
         {{"readme.txt", "README.TXT"}, {"Makefile", "MAKEFILE"}, {"A", "A"}}},
        {"case twins: the upper one keeps the name", {"readme.txt", "README.TXT", "ReadMe.txt"},
         {{"README.TXT", "README.TXT"}, {"ReadMe.txt", "README~1.TXT"}, {"readme.txt", "README~2.TXT"}}},
        {"too long", {"Long File Name.text"}, {{"Long File Name.text", "LONGFI~1.TEX"}}},
        {"last extension", {"archive.tar.gz"}, {{"archive.tar.gz", "ARCHIV~1.GZ"}}},
        {"hidden", {".bashrc", ".config.json"}, {{".bashrc", "BASHRC~1"}, {".config.json", "CONFIG~1.JSO"}}},
        {"illegal characters dropped", {"a+b", "x y.z"}, {{"a+b", "AB~1"}, {"x y.z", "XY~1.Z"}}},
        {"nothing legal", {"\xC3\xA4"}, {{"\xC3\xA4", "~1"}}},
        {"a legal name is never pushed aside by an alias", {"FOOBARBAZ.TXT", "FOOBAR~1.TXT"},
         {{"FOOBAR~1.TXT", "FOOBAR~1.TXT"}, {"FOOBARBAZ.TXT", "FOOBAR~2.TXT"}}},
        {"aliases in byte order", {"longname_b", "longname_a"},
         {{"longname_a", "LONGNA~1"}, {"longname_b", "LONGNA~2"}}},
    };
    // Legal upper-case names are settled before any alias, so FOOBAR~1.TXT keeps its name and
    // FOOBARBAZ.TXT moves on to ~2. Among case twins the rest follow byte order: "ReadMe.txt"
    // sorts before "readme.txt" and gets the lower number.
    for (const Case& c : cases) EXPECT_EQ(Names(c.hosts), c.expected) << c.what;
}

TEST(DosNames, TwoDigitAliasesShortenTheBase) {
    std::vector<std::string> hosts;
    for (int i = 0; i < 12; ++i) hosts.push_back("longname" + std::string(1, static_cast<char>('a' + i)) + ".txt");
    std::map<std::string, std::string> names = Names(hosts);
    EXPECT_EQ(names["longnamea.txt"], "LONGNA~1.TXT");
    EXPECT_EQ(names["longnamei.txt"], "LONGNA~9.TXT");
    // The tenth name needs two digits, so the base drops to five characters: LONGN~10 is again
    // eight long, where LONGNA~10 would be nine and illegal.
    EXPECT_EQ(names["longnamej.txt"], "LONGN~10.TXT");
    EXPECT_EQ(names["longnamel.txt"], "LONGN~12.TXT");
    for (const auto& [host, dos] : names) EXPECT_TRUE(IsLegalDosName(dos)) << dos;
}

TEST(DosNames, StableWhatevertheInputOrder) {
    std::vector<std::string> a = {"zeta file", "Alpha File", "alpha file", "beta.text"};
    std::vector<std::string> b = {"beta.text", "alpha file", "zeta file", "Alpha File"};
    // A host folder lists its entries in no fixed order. If the numbers followed that order, an
    // alias could point to another file at the next listing.
    EXPECT_EQ(Names(a), Names(b));
    std::vector<DosNameEntry> sorted = AssignDosNames(b);
    ASSERT_EQ(sorted.size(), 4u);
    EXPECT_EQ(sorted[0].hostName, "Alpha File");   // byte order: upper case first
    EXPECT_EQ(sorted[3].hostName, "zeta file");
}

// A new file's host name is valid UTF-8: code page 437's upper half as the
// characters it shows (two or three bytes each), ASCII as it stands.
TEST(DosNames, NewHostNamesAreUtf8) {
    struct Case {
        // The case is kept here, as "caf" shows; it is the path look-up that puts a new name in
        // upper case before the file is made.
        const char* dosName;
        const char* hostName;
    } cases[] = {{"A~1.TXT", "A~1.TXT"},
                 {"caf\x82.txt", "caf\xC3\xA9.txt"},
                 {"\x80\xFF", "\xC3\x87\xC2\xA0"},
                 {"\xB0\xE0.X", "\xE2\x96\x91\xCE\xB1.X"}};
    for (const Case& k : cases) EXPECT_EQ(HostNameOfNewFile(k.dosName), k.hostName) << k.dosName;
}

class DosPaths : public DriveFixture {};

TEST_F(DosPaths, LookUp) {
    c.Write("Docs/readme.txt", "r");
    c.Write("Docs/Long File Name.text", "l");
    c.Write("Top.txt", "t");
    c.MakeDir("Docs/Sub");
    d.Write("other.dat", "o");
    Init();
    // Sets the current directory of C:, from which the cases without a leading backslash start,
    // "C:README.TXT" among them. D: has its own, still the root.
    ASSERT_EQ(DosChDir("C:\\DOCS"), kDosOk);
    struct Case {
        const char* dos;
        // A missing last part is "file not found". A missing folder on the way, a file used as a
        // folder, a doubled backslash and an empty path are all "path not found".
        int result;
        std::string host;
    } cases[] = {
        {"C:\\DOCS\\README.TXT", kDosOk, c.Path("Docs/readme.txt")},
        {"c:\\docs\\ReadMe.Txt", kDosOk, c.Path("Docs/readme.txt")},
        {"C:/DOCS/README.TXT", kDosOk, c.Path("Docs/readme.txt")},
        {"C:\\DOCS\\LONGFI~1.TEX", kDosOk, c.Path("Docs/Long File Name.text")},
        {"README.TXT", kDosOk, c.Path("Docs/readme.txt")},
        {"SUB\\..\\README.TXT", kDosOk, c.Path("Docs/readme.txt")},
        {".\\README.TXT", kDosOk, c.Path("Docs/readme.txt")},
        {"..\\TOP.TXT", kDosOk, c.Path("Top.txt")},
        {"..\\..\\..\\TOP.TXT", kDosOk, c.Path("Top.txt")},   // ".." at the root stays there
        {"\\TOP.TXT", kDosOk, c.Path("Top.txt")},
        {"C:TOP.TXT", kDosFileNotFound, ""},                   // C:'s current directory is DOCS
        {"C:README.TXT", kDosOk, c.Path("Docs/readme.txt")},
        {"D:OTHER.DAT", kDosOk, d.Path("other.dat")},
        {"D:\\OTHER.DAT", kDosOk, d.Path("other.dat")},
        {"C:\\", kDosOk, c.path},
        {"C:\\DOCS\\", kDosOk, c.Path("Docs")},
        {"README.TXT.", kDosOk, c.Path("Docs/readme.txt")},   // trailing dots, as DOS reads them
        {"SUB.", kDosOk, c.Path("Docs/Sub")},
        {"NOPE.TXT", kDosFileNotFound, ""},
        {"NOPE\\README.TXT", kDosPathNotFound, ""},
        {"README.TXT\\X", kDosPathNotFound, ""},               // a file is no directory
        {"C:\\DOCS\\\\README.TXT", kDosPathNotFound, ""},
        {"Long File Name.text", kDosFileNotFound, ""},         // host names are not DOS names
        {"E:\\X", kDosInvalidDrive, ""},
        {"1:\\X", kDosInvalidDrive, ""},
        {"", kDosPathNotFound, ""},
    };
    for (const Case& k : cases) {
        std::string host;
        EXPECT_EQ(DosResolvePath(k.dos, host), k.result) << k.dos;
        // The host path is compared only after success, so the cases that fail make no claim about
        // what is left in it.
        if (k.result == kDosOk) { EXPECT_EQ(host, k.host) << k.dos; }
    }
    // None of these failures, an unmapped drive included, means that a drive did not answer, so
    // the handler stays silent.
    EXPECT_TRUE(criticalCalls.empty());
}

TEST_F(DosPaths, NewNames) {
    c.Write("old.txt", "o");
    Init();
    // The third argument of DosResolvePath, true below, lets the last part be missing and gives
    // the host path a new file would get. The folder must still exist and the new name must be
    // legal, otherwise the path is bad.
    struct Case {
        const char* dos;
        int result;
        std::string host;
    } cases[] = {
        {"new.txt", kDosOk, c.Path("NEW.TXT")},             // the DOS name as given, in upper case
        {"OLD.TXT", kDosOk, c.Path("old.txt")},             // an existing entry keeps its host name
        {"TOO LONG.TXT", kDosPathNotFound, ""},
        {"ABCDEFGHI.TXT", kDosPathNotFound, ""},
        {"NODIR\\NEW.TXT", kDosPathNotFound, ""},
    };
    for (const Case& k : cases) {
        std::string host;
        EXPECT_EQ(DosResolvePath(k.dos, host, true), k.result) << k.dos;
        if (k.result == kDosOk) { EXPECT_EQ(host, k.host) << k.dos; }
    }
}

TEST_F(DosPaths, LengthLimits) {
    auto [hostDir, dosDir] = SevenLevels();
    c.MakeDir(hostDir);
    Init();
    std::string host;
    EXPECT_EQ(DosResolvePath(dosDir.c_str(), host), kDosOk);            // directory part of 63
    EXPECT_EQ(DosResolvePath((dosDir + "\\X.TXT").c_str(), host, true), kDosOk);
    // The drive letter and colon, the directory part and the name with its backslash make 2 + 63 +
    // 13 = 78.
    EXPECT_EQ(DosResolvePath((dosDir + "\\ABCDEFGH.TXT").c_str(), host, true), kDosOk);   // 78 in all
    EXPECT_EQ(DosResolvePath((dosDir + "\\ABC\\D.TXT").c_str(), host, true), kDosPathNotFound);  // 67
    // With X present on the host, only the 63 + 2 = 65 characters of the directory part can cause
    // the refusal.
    c.MakeDir(hostDir + "X");
    EXPECT_EQ(DosResolvePath((dosDir + "\\X\\A.TXT").c_str(), host, true), kDosPathNotFound);  // 65
}

TEST_F(DosPaths, FullPath) {
    c.MakeDir("Work");
    Init();
    ASSERT_EQ(DosChDir("WORK"), kDosOk);
    // Parsing works on the text and the current directories alone: no folder X or Y is made for
    // these cases. In "d:x\.\y\..\z" the dot is dropped and ".." takes Y away again, which leaves
    // D:\X\Z. "C:.." climbs from WORK to the root.
    struct Case {
        const char* dos;
        int result;
        const char* full;
    } cases[] = {
        {"a.txt", kDosOk, "C:\\WORK\\A.TXT"},   {"..\\a.txt", kDosOk, "C:\\A.TXT"},
        {"\\", kDosOk, "C:\\"},                  {"d:x\\.\\y\\..\\z", kDosOk, "D:\\X\\Z"},
        {"C:..", kDosOk, "C:\\"},               {"Q:\\A", kDosInvalidDrive, ""},
    };
    for (const Case& k : cases) {
        DosPath path;
        EXPECT_EQ(DosParsePath(k.dos, path), k.result) << k.dos;
        if (k.result == kDosOk) { EXPECT_EQ(DosFormatPath(path), k.full) << k.dos; }
    }
}

TEST_F(DosPaths, FromHost) {
    c.Write("Some Dir/file.txt", "x");
    Init();
    std::string dos;
    EXPECT_EQ(DosPathFromHost(c.Path("Some Dir/file.txt"), dos), kDosOk);
    // "Some Dir" loses its space and is cut to six characters before ~1, and the file keeps its
    // own name in upper case.
    EXPECT_EQ(dos, "C:\\SOMEDI~1\\FILE.TXT");
    EXPECT_EQ(DosPathFromHost(d.path, dos), kDosOk);
    EXPECT_EQ(dos, "D:\\");
    // The folder exists but lies under no mapped drive, so no DOS path leads to it. A missing
    // entry below a drive gives the same error.
    EXPECT_EQ(DosPathFromHost("/proc", dos), kDosPathNotFound);
    EXPECT_EQ(DosPathFromHost(c.Path("missing"), dos), kDosPathNotFound);
}

TEST_F(DosPaths, Attributes) {
    c.Write("plain.txt", "p");
    c.Write(".hidden", "h");
    c.MakeDir("dir");
    ASSERT_EQ(mkfifo(c.Path("pipe").c_str(), 0600), 0);
    ASSERT_EQ(symlink("plain.txt", c.Path("link.txt").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", c.Path("dangling").c_str()), 0);
    c.Write("locked.txt", "l");
    ASSERT_EQ(chmod(c.Path("locked.txt").c_str(), 0444), 0);
    std::vector<DosDirEntry> entries;
    ASSERT_EQ(ListDosDir(c.path, entries), 0);
    std::map<std::string, uint8_t> attrs;
    for (const DosDirEntry& e : entries) attrs[e.dosName] = e.attrib;
    // Asked with count because operator[] would add the absent name to the map and hide that the
    // listing left it out.
    EXPECT_EQ(attrs.count("DANGLING"), 0u);
    EXPECT_EQ(attrs["PLAIN.TXT"], kAttrArchive);
    EXPECT_EQ(attrs["LINK.TXT"], kAttrArchive);   // followed to the file
    EXPECT_EQ(attrs["HIDDEN~1"], kAttrArchive | kAttrHidden);
    EXPECT_EQ(attrs["DIR"], kAttrDirectory);
    EXPECT_EQ(attrs["PIPE"], kAttrSystem);
    // Root can write to a file whatever its mode, so the read-only bit is checked for other users
    // only.
    if (geteuid() != 0) { EXPECT_EQ(attrs["LOCKED.TXT"], kAttrArchive | kAttrReadOnly); }
    // Seven entries were made, and the dangling link is the one left out.
    ASSERT_EQ(entries.size(), 6u);
    EXPECT_EQ(entries[0].hostName, ".hidden");   // byte order of host names
}

TEST_F(DosPaths, NotReadyDriveRunsTheHandler) {
    c.Write("a.txt", "a");
    std::string gone = d.path + "/gone";
    // The new drive list has no D:, so that letter is an invalid drive further down. E: is listed
    // but its folder is missing, so only the two look-ups on E: reach the handler, and C: goes on
    // working.
    Init("C=" + c.path + ";E=" + gone);
    std::string host;
    EXPECT_EQ(DosResolvePath("E:\\A.TXT", host), kDosCriticalFail);
    EXPECT_EQ(DosResolvePath("E:A.TXT", host, true), kDosCriticalFail);
    EXPECT_EQ(DosResolvePath("D:\\A.TXT", host), kDosInvalidDrive);
    ASSERT_EQ(criticalCalls.size(), 2u);
    EXPECT_EQ(criticalCalls[0], std::make_pair(4, 0));
    EXPECT_EQ(DosResolvePath("C:\\A.TXT", host), kDosOk);
    EXPECT_EQ(criticalCalls.size(), 2u);
}

}  // namespace

TEST(DosNames, OneEntryLookUpsAgreeWithTheWholeListing) {
    // Case twins in every order, lower-case legal names, names that need an
    // alias, a host name that looks like an alias, a link whose target is
    // missing beside a twin, and names no entry has; in a small folder (read
    // in one pass) and in one grown past kDosSmallFolderBytes (each case
    // spelling looked up).
    for (bool large : {false, true}) {
        TempDir dir;
        for (const char* name : {"work", "WORK", "Work", "readme.txt", "Notes.Doc", "long file name.txt",
                                 "LONGFI~1.TXT", "long file name.txx", "a+b", "mixed", "MIXEd", "solo",
                                 "abcdefgh.ijk", "ABCDefgh.ijk", "abcdefgh.ijK"})
            dir.Write(name, "x");
        // The link holds the legal upper-case spelling, but its target is missing, so it does not
        // count as an entry. The folder "dangle" therefore gets the name DANGLE, and a look-up
        // that counted the link would give it an alias instead.
        ASSERT_EQ(symlink("nowhere", dir.Path("DANGLE").c_str()), 0);
        dir.MakeDir("dangle");
        struct stat st;
        // Adds entries until the folder's own size passes the limit; for the small folder the
        // condition is false at once. The bound of 20000 ends the test on a file system where a
        // folder's size does not grow with its entries.
        for (int i = 0; large && stat(dir.path.c_str(), &st) == 0 && st.st_size <= kDosSmallFolderBytes; ++i) {
            ASSERT_LT(i, 20000);
            dir.Write("padding entry with a long name " + std::to_string(i), "");
        }
        std::vector<DosNameEntry> all;
        ASSERT_EQ(ListDosNames(dir.path, all), 0);
        // Fifteen files and the folder "dangle"; the link is not counted. The large folder has its
        // padding on top, hence "at least".
        ASSERT_GE(all.size(), 16u);
        // Each name is looked up both ways and compared with the full listing. A shortcut that
        // missed a twin or a taken alias would lead to a different file than the one the listing
        // shows under that name.
        for (const DosNameEntry& e : all) {
            // The padding is there only for the folder's size, so its entries are not looked up
            // one by one.
            if (e.hostName.rfind("padding", 0) == 0) continue;
            std::string dosName, hostName;
            EXPECT_EQ(DosNameOfHostEntry(dir.path, e.hostName, dosName), 0) << e.hostName << " large " << large;
            EXPECT_EQ(dosName, e.dosName) << e.hostName << " large " << large;
            EXPECT_EQ(HostEntryOfDosName(dir.path, e.dosName, hostName), 0) << e.dosName << " large " << large;
            EXPECT_EQ(hostName, e.hostName) << e.dosName << " large " << large;
        }
        std::string out;
        // LONGFI~9.TXT has the form of an alias, but no entry was given that number, so the form
        // alone must not match the nearest long name.
        for (const char* missing : {"NONE.TXT", "LONGFI~9.TXT", "LONG~1"})
            EXPECT_EQ(HostEntryOfDosName(dir.path, missing, out), ENOENT) << missing << " large " << large;
        EXPECT_EQ(DosNameOfHostEntry(dir.path, "DANGLE", out), ENOENT);
        EXPECT_EQ(DosNameOfHostEntry(dir.path, "absent", out), ENOENT);
    }
}
