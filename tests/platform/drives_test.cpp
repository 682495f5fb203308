// The drive table: TULVEX_DRIVES, the start drive, current directories, the
// program's own path.
#include "platform/disk/drive_table.h"
#include "platform/disk/drives.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "platform/disk/dos_error.h"
#include "platform/drive_fixture.h"

namespace {

// Resolves links, because getcwd returns the resolved path while a temporary folder's name may
// lead through a link. A path that cannot be resolved comes back unchanged, so the comparison then
// fails with a readable name.
std::string Real(const std::string& path) {
    char real[PATH_MAX];
    return realpath(path.c_str(), real) ? real : path;
}

// Here drives count from 1 for A:, with 0 for the current one, whereas DosGetDrive, DosSetDrive
// and DosDriveMapped count A: as 0. C: is therefore 3 here and 2 there. The text has no drive
// letter or leading backslash, so a root gives an empty string; a failure gives "error" and its
// number.
std::string CurDir(int driveNumber) {
    char dir[65];
    int result = DosGetCurDir(driveNumber, dir);
    return result == kDosOk ? std::string(dir) : "error " + std::to_string(result);
}

class Drives : public DriveFixture {};

TEST_F(Drives, GoodTables) {
    struct Case {
        std::string env;
        std::string expected;   // DosDrivesEnv afterwards
    } cases[] = {
        {"C=" + c.path, "C=" + c.path},
        {"C=" + c.path + ";D=" + d.path, "C=" + c.path + ";D=" + d.path},
        {"d=" + d.path + ";c=" + c.path + "/", "C=" + c.path + ";D=" + d.path},   // lower case, trailing slash
        {"C=" + c.path + ";", "C=" + c.path},                                    // empty entries pass
        {"C=" + c.path + "/./x/..", "C=" + c.path},
        {"E=/no/such/dir", "E=/no/such/dir;Z=" + c.path},                         // mapped, not ready
    };
    ASSERT_EQ(chdir(c.path.c_str()), 0);
    for (const Case& k : cases) {
        std::string error;
        EXPECT_EQ(DrivesInit(k.env.c_str(), "", error), 0) << k.env << ": " << error;
        EXPECT_EQ(DosDrivesEnv(), k.expected) << k.env;
    }
}

// A bad table returns 1 with a message that must fit on one line. The empty string is an error
// too, unlike a null table, which selects the default.
TEST_F(Drives, MalformedTables) {
    const char* cases[] = {
        "",                 // nothing
        ";",                // no drive
        "C",                // no '='
        "C:/tmp",           // ':' for '='
        "C=tmp",            // relative
        "C=",               // no directory
        "CD=/tmp",          // two letters
        "1=/tmp",           // no letter
        "C=/tmp;C=/var",    // twice
        "C=/tmp;D",
    };
    for (const char* env : cases) {
        std::string error;
        EXPECT_EQ(DrivesInit(env, "", error), 1) << env;
        EXPECT_FALSE(error.empty()) << env;
        EXPECT_EQ(error.find('\n'), std::string::npos) << env;
    }
    std::string error;
    // The line break is part of the input here, so the message must not repeat it as it stands.
    DrivesInit("C\n=/tmp", "", error);
    EXPECT_EQ(error.find('\n'), std::string::npos) << "control characters are not echoed";
}

// Without TULVEX_DRIVES, C: is the user's home folder; the host root only
// when HOME names no folder. Started in the home folder, the program is at
// the root of C:; elsewhere (here "/") the start folder has a drive of its
// own.
TEST_F(Drives, DefaultTableIsTheHomeFolder) {
    TempDir home;
    home.Write("a file", "x");
    std::string saved = std::getenv("HOME") ? std::getenv("HOME") : "";
    struct Case {
        const char* what;
        std::string home;   // "-" unsets HOME
        std::string drive;
    } cases[] = {
        {"a home folder", home.path, home.path},
        {"with a trailing slash and a dot", home.path + "/./", home.path},
        {"unset", "-", "/"},
        {"empty", "", "/"},
        {"relative", "tmp", "/"},
        {"missing", home.Path("gone"), "/"},
        {"a file", home.Path("a file"), "/"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        if (k.home == "-") unsetenv("HOME"); else setenv("HOME", k.home.c_str(), 1);
        ASSERT_EQ(chdir(k.drive.c_str()), 0);
        std::string error;
        ASSERT_EQ(DrivesInit(nullptr, "", error), 0);
        EXPECT_EQ(DosDrivesEnv(), "C=" + k.drive);
        EXPECT_EQ(DosGetDrive(), 2);
        EXPECT_EQ(CurDir(0), "");
    }
    setenv("HOME", home.path.c_str(), 1);
    ASSERT_EQ(chdir("/"), 0);
    std::string error;
    ASSERT_EQ(DrivesInit(nullptr, "", error), 0);
    EXPECT_EQ(DosDrivesEnv(), "C=" + home.path + ";Z=/");
    EXPECT_EQ(DosGetDrive(), 25);
    EXPECT_EQ(Cwd(), "/");
    setenv("HOME", saved.c_str(), 1);
}

// The start folder lies under both C: and D:. D: wins because its folder is the longer prefix, and
// the rest of the path becomes its current directory in DOS names.
TEST_F(Drives, StartDriveIsTheLongestPrefix) {
    c.MakeDir("inner/deep dir/x");
    std::string inner = c.Path("inner");
    Init("C=" + c.path + ";D=" + inner, c.Path("inner/deep dir/x"));
    EXPECT_EQ(DosGetDrive(), 3);
    EXPECT_EQ(CurDir(0), "DEEPDI~1\\X");
    EXPECT_EQ(CurDir(3), "");            // C: starts at its root
    EXPECT_EQ(Cwd(), Real(c.Path("inner/deep dir/x")));

    Init("C=" + c.path + ";D=" + d.path, d.path);
    EXPECT_EQ(DosGetDrive(), 3);
}

// A start folder on no drive is the root of a drive of its own, after the
// program's (from Z: down), for every table; the process stays there.
TEST_F(Drives, StartOutsideEveryDriveGetsADriveOfItsOwn) {
    TempDir outside, bin;
    outside.MakeDir("Work Dir");
    bin.Write("tulvex", "#!");
    Init("C=" + c.path + ";D=" + d.path, outside.Path("Work Dir"));
    EXPECT_EQ(DosGetDrive(), 25);
    EXPECT_EQ(CurDir(0), "");
    EXPECT_EQ(DosDriveHostRoot(25), Real(outside.Path("Work Dir")));
    EXPECT_EQ(Cwd(), Real(outside.Path("Work Dir")));
    EXPECT_EQ(CurDir(3), "");   // C: keeps its root

    Init("C=" + c.path + ";Z=" + d.path, outside.path, bin.Path("tulvex"));
    EXPECT_STREQ(DosProgramPath(), "Y:\\TULVEX");
    EXPECT_EQ(DosGetDrive(), 23);
    EXPECT_EQ(DosDriveHostRoot(23), Real(outside.path));
}

TEST_F(Drives, CurrentDirectoryPerDrive) {
    c.MakeDir("one/two");
    d.MakeDir("Other");
    Init();
    EXPECT_EQ(DosChDir("one"), kDosOk);
    EXPECT_EQ(DosChDir("TWO"), kDosOk);
    EXPECT_EQ(Cwd(), Real(c.Path("one/two")));
    EXPECT_EQ(DosChDir("D:\\OTHER"), kDosOk);   // another drive: no host chdir
    EXPECT_EQ(Cwd(), Real(c.Path("one/two")));
    EXPECT_EQ(CurDir(0), "ONE\\TWO");
    EXPECT_EQ(CurDir(4), "OTHER");
    // The return value is the number of drive letters, 26, whatever the argument, so success has
    // to be checked with DosGetDrive.
    EXPECT_EQ(DosSetDrive(3), 26);
    EXPECT_EQ(DosGetDrive(), 3);
    EXPECT_EQ(Cwd(), Real(d.Path("Other")));
    EXPECT_EQ(DosChDir(".."), kDosOk);
    EXPECT_EQ(Cwd(), Real(d.path));
    EXPECT_EQ(DosSetDrive(2), 26);
    // C: kept its own directory while D: was current, and selecting it again moves the process
    // back there.
    EXPECT_EQ(Cwd(), Real(c.Path("one/two")));

    EXPECT_EQ(DosSetDrive(7), 26);              // unmapped H: changes nothing
    EXPECT_EQ(DosSetDrive(-1), 26);
    EXPECT_EQ(DosSetDrive(26), 26);
    EXPECT_EQ(DosGetDrive(), 2);

    EXPECT_EQ(DosChDir("NOPE"), kDosPathNotFound);
    c.Write("one/two/file.txt", "f");
    EXPECT_EQ(DosChDir("FILE.TXT"), kDosPathNotFound);
    EXPECT_EQ(DosChDir("H:\\"), kDosInvalidDrive);
    EXPECT_EQ(DosChDir(""), kDosPathNotFound);
    EXPECT_EQ(CurDir(8), "error 15");
    // None of the failed changes above has disturbed the current directory.
    EXPECT_EQ(CurDir(0), "ONE\\TWO");
}

TEST_F(Drives, CurrentDirectoryLimit) {
    DeepPath deep = SevenLevels();
    std::string host = deep.host + "HHHHHHHH";
    c.MakeDir(host);
    Init();
    EXPECT_EQ(DosChDir(deep.dos.c_str()), kDosOk);  // 63 characters
    EXPECT_EQ(DosChDir("HHHHHHHH"), kDosPathNotFound);
    EXPECT_EQ(CurDir(0).size(), 62u);

    // A start directory too deep for DOS is the root of a drive of its own.
    Init("", c.Path(host));
    EXPECT_EQ(DosGetDrive(), 25);
    EXPECT_EQ(CurDir(0), "");
    EXPECT_EQ(Cwd(), Real(c.Path(host)));
}

// A program inside a mapped folder is named through that drive, and the table gets no extra entry.
TEST_F(Drives, ProgramOnADrive) {
    c.Write("util/tulvex", "#!");
    Init("", "", c.Path("util/tulvex"));
    EXPECT_STREQ(DosProgramPath(), "C:\\UTIL\\TULVEX");
    EXPECT_EQ(DosDrivesEnv(), "C=" + c.path + ";D=" + d.path);
}

TEST_F(Drives, ProgramElsewhereIsDriveZ) {
    TempDir bin;
    bin.Write("My Tulvex", "#!");
    Init("", "", bin.Path("My Tulvex"));
    EXPECT_STREQ(DosProgramPath(), "Z:\\MYTULV~1");
    // The folder added for the program is stored with links resolved, unlike the folders of the
    // table, which are kept as given.
    EXPECT_EQ(DosDriveHostRoot(25), Real(bin.path));
    EXPECT_EQ(DosDrivesEnv(), "C=" + c.path + ";D=" + d.path + ";Z=" + Real(bin.path));

    // Z: taken by the table: the program's drive is the last free letter.
    Init("C=" + c.path + ";Z=" + d.path, "", bin.Path("My Tulvex"));
    EXPECT_STREQ(DosProgramPath(), "Y:\\MYTULV~1");
    EXPECT_EQ(DosDriveHostRoot(25), d.path);

    // A relative program path is taken against the working directory.
    Init("", bin.path, "./My Tulvex");
    EXPECT_STREQ(DosProgramPath(), "Z:\\MYTULV~1");

    // A ';' in the directory cannot be passed on: children get the rest of
    // the table, still well-formed.
    bin.Write("a;b/tulvex", "#!");
    Init("", "", bin.Path("a;b/tulvex"));
    EXPECT_STREQ(DosProgramPath(), "Z:\\TULVEX");
    EXPECT_EQ(DosDrivesEnv(), "C=" + c.path + ";D=" + d.path);
    // Feeds the reported table back in, as a child would, to prove that it still parses.
    std::string error;
    EXPECT_EQ(DrivesInit(DosDrivesEnv().c_str(), "", error), 0) << error;
}

TEST_F(Drives, InitStartsAfresh) {
    c.MakeDir("sub");
    Init();
    ASSERT_EQ(DosChDir("D:\\"), kDosOk);
    ASSERT_EQ(DosChDir("SUB"), kDosOk);
    // Leaves failures waiting on C:. Init has to discard them, or CurDir below would fail and the
    // handler would be called.
    InjectCriticalErrors(2, 5);
    Init("C=" + c.path);
    EXPECT_FALSE(DosDriveMapped(3));
    EXPECT_EQ(CurDir(0), "");
    EXPECT_TRUE(criticalCalls.empty());
}

TEST_F(Drives, NotReadyDrive) {
    std::string gone = d.Path("gone");
    Init("C=" + c.path + ";E=" + gone);
    EXPECT_TRUE(DosDriveMapped(4));
    EXPECT_EQ(CurDir(5), "error 83");
    EXPECT_EQ(DosChDir("E:\\"), kDosCriticalFail);
    EXPECT_EQ(DosSetDrive(4), 26);             // selecting touches no disk
    EXPECT_EQ(DosGetDrive(), 4);
    // One call from CurDir and one from DosChDir; selecting the drive added none.
    EXPECT_EQ(criticalCalls.size(), 2u);
    d.MakeDir("gone");                          // the disk is put in
    // The same drive works as soon as its folder appears, without a new Init: readiness is tested
    // on each use and not remembered.
    EXPECT_EQ(CurDir(0), "");
    EXPECT_EQ(DosChDir("E:\\"), kDosOk);
    EXPECT_EQ(Cwd(), Real(gone));
}

TEST(DrivesHeadless, HarnessStartsOnTheDriveOfItsFolder) {
    TempDir c, d;
    d.MakeDir("Work Dir");
    HarnessSetup setup;
    setup.drives = {{'C', c.path}, {'D', d.path}};
    setup.startDir = d.Path("Work Dir");
    setup.startUp = false;
    // The callback only reports text, and the checks follow once the run has returned, so the
    // order of the Report calls is part of what is compared.
    HarnessResult result = RunHeadless(setup, [] {
        char dir[65];
        DosGetCurDir(0, dir);
        char cwd[PATH_MAX];
        Report("drive %c: dir %s program %s", 'A' + DosGetDrive(), dir, DosProgramPath());
        Report("cwd %s", getcwd(cwd, sizeof cwd) ? cwd : "?");
        Report("env %s", DosDrivesEnv().c_str());
    });
    ASSERT_EQ(result.how, HarnessResult::Returned) << result.stdErr;
    // The program lies outside both folders, so its own directory, with links resolved, is
    // expected as drive Z:.
    std::string bin = Real(TULVEX_BIN_DIR);
    EXPECT_EQ(result.report, "drive D: dir WORKDI~1 program Z:\\TULVEX\n"
                             "cwd " + Real(d.Path("Work Dir")) + "\n"
                             "env C=" + c.path + ";D=" + d.path + ";Z=" + bin + "\n");
}

}  // namespace
