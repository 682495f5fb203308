// pkunzip -o and the entries DOS never replaces: a member named like a
// hidden (dot) file's alias, or like a system entry, is refused; a visible
// long-named file reached through its alias is replaced as before.
#include <sys/stat.h>
#include <unistd.h>

#include "tools/archiver_support.h"

using namespace archiver_support;

namespace {

class PkunzipHidden : public ArchiverTest {};

TEST_F(PkunzipHidden, HiddenAndSystemEntriesNeverReplacedTheOthersAre) {
    d.Write(".bashrc", "my shell setup");                    // BASHRC~1, hidden
    d.Write("My Important Notes.txt", "old notes");          // MYIMPO~1.TXT, visible
    d.Write("target", "linked to");
    ASSERT_EQ(symlink("target", d.Path(".profile").c_str()), 0);   // PROFIL~1, hidden link
    ASSERT_EQ(mkfifo(d.Path("PIPE").c_str(), 0644), 0);           // system
    d.Write("A.TXT", "old a");
    MakeArchive(c.Path("X.ZIP"), {{"BASHRC~1", "rm -rf ~", ""},
                                  {"MYIMPO~1.TXT", "new notes", ""},
                                  {"PROFIL~1", "hostile", ""},
                                  {"PIPE", "into the pipe", ""},
                                  {"A.TXT", "new a", ""}});
    ToolRun run = Pkunzip({"-o", "C:\\X.ZIP", "D:\\"});
    EXPECT_EQ(run.exitCode, 1) << run.out;
    EXPECT_EQ(run.out,
              "BASHRC~1: Access denied\nExtracting: MYIMPO~1.TXT\nPROFIL~1: Access denied\n"
              "PIPE: Access denied\nExtracting: A.TXT\n");
    EXPECT_EQ(ReadHostFile(d.Path(".bashrc")), "my shell setup");
    EXPECT_EQ(ReadHostFile(d.Path("target")), "linked to");
    struct stat st {};
    ASSERT_EQ(lstat(d.Path(".profile").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(lstat(d.Path("PIPE").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(ReadHostFile(d.Path("My Important Notes.txt")), "new notes");
    EXPECT_EQ(ReadHostFile(d.Path("A.TXT")), "new a");
    EXPECT_EQ(Entries(d.path), (std::set<std::string>{".bashrc", ".profile", "A.TXT", "My Important Notes.txt",
                                                      "PIPE", "target"}));

    // Without -o a hidden file is an existing file like any other: left alone.
    run = Pkunzip({"C:\\X.ZIP", "D:\\"});
    EXPECT_NE(run.out.find("Skipping: BASHRC~1 (exists)"), std::string::npos) << run.out;
    EXPECT_EQ(ReadHostFile(d.Path(".bashrc")), "my shell setup");
}

}  // namespace
