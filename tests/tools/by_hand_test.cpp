// pkzip and pkunzip run by hand, the way a user types them: started in a
// folder that lies on no drive and outside the home folder, naming files by
// their host names, relative and absolute; DOS paths as the shell gives
// them still work beside them. And the usage each prints.
#include <sys/stat.h>

#include <set>
#include <string>
#include <vector>

#include "tools/archiver_support.h"

using namespace archiver_support;

namespace {

// C: on a folder of its own, a home of its own, and the start folder on
// neither.
struct ByHand {
    TempDir c, home, start;
    ToolRun Run(const char* program, std::vector<std::string> args, const std::string& cwd = "") {
        args.insert(args.begin(), Program(program));
        ToolEnv env{"C=" + c.path, cwd.empty() ? start.path : cwd, "", false, "", 0,
                    {{"HOME", home.path}, {"XDG_CACHE_HOME", home.Path("cache")}}};
        return RunTool(args, env);
    }
};

std::set<std::string> EntriesOf(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.insert(entry.path().filename().string());
    return names;
}

TEST(ArchiversByHand, HostNamesOfTheStartFolderAreTheFilesTheyName) {
    ByHand hand;
    hand.start.Write("h.txt", "hello\n");
    hand.start.Write("my notes.txt", "notes\n");
    hand.start.MakeDir("out");
    hand.start.MakeDir("dest");

    // Bare names and ./ names of existing files; a new archive keeps the
    // name as given, bare or with a folder.
    ToolRun add = hand.Run("pkzip", {"-a", "./new.zip", "h.txt", "my notes.txt"});
    EXPECT_EQ(add.exitCode, 0) << add.out;
    EXPECT_EQ(add.out, "  Adding: H.TXT\n  Adding: MYNOTE~1.TXT\n");
    add = hand.Run("pkzip", {"-a", "plain.zip", "./h.txt"});
    EXPECT_EQ(add.exitCode, 0) << add.out;
    EXPECT_EQ(EntriesOf(hand.start.path),
              (std::set<std::string>{"h.txt", "my notes.txt", "new.zip", "plain.zip", "out", "dest"}));
    std::filesystem::copy_file(hand.start.Path("new.zip"), hand.start.Path("guide.epub"));

    // A long-named archive and a folder by their host names.
    ToolRun extract = hand.Run("pkunzip", {"guide.epub", "out"});
    EXPECT_EQ(extract.exitCode, 0) << extract.out;
    EXPECT_EQ(ReadHostFile(hand.start.Path("out/H.TXT")), "hello\n");
    EXPECT_EQ(ReadHostFile(hand.start.Path("out/MYNOTE~1.TXT")), "notes\n");

    // Without an output folder the files go where the program was started
    // (its folder is a drive of its own), never into the root of C:.
    extract = hand.Run("pkunzip", {hand.start.Path("new.zip")}, hand.start.Path("dest"));
    EXPECT_EQ(extract.exitCode, 0) << extract.out;
    EXPECT_EQ(EntriesOf(hand.start.Path("dest")), (std::set<std::string>{"H.TXT", "MYNOTE~1.TXT"}));
    extract = hand.Run("pkunzip", {"-o", "../plain.zip"}, hand.start.Path("dest"));
    EXPECT_EQ(extract.exitCode, 0) << extract.out;

    // DOS paths on the drive table, as the shell gives them.
    add = hand.Run("pkzip", {"-a", "C:\\DOS.ZIP", "h.txt"});
    EXPECT_EQ(add.exitCode, 0) << add.out;
    extract = hand.Run("pkunzip", {"C:\\DOS.ZIP", "C:\\"});
    EXPECT_EQ(extract.exitCode, 0) << extract.out;
    EXPECT_EQ(EntriesOf(hand.c.path), (std::set<std::string>{"DOS.ZIP", "H.TXT"}));
    EXPECT_TRUE(EntriesOf(hand.home.path).empty());

    // A name that is neither a host entry nor a DOS one is still refused.
    extract = hand.Run("pkunzip", {"missing.zip", "out"});
    EXPECT_EQ(extract.exitCode, 1);
    EXPECT_EQ(extract.out, "missing.zip: File not found\n");
}

// -h prints the usage on standard output with 0; a wrong call prints it on
// standard error with 1 and nothing on standard output. The text names
// every option and @LIST.
TEST(ArchiversByHand, UsageNamesEveryOption) {
    struct Case {
        const char* program;
        std::vector<std::string> wrong;
        std::vector<std::string> words;
    } cases[] = {
        {"pkzip", {"-x", "a.zip"}, {"-a ", "-m ", "-d ", "-z ", "-c ", "-k ", "-h ", "@LIST "}},
        {"pkzip", {"-a"}, {"Usage: pkzip"}},
        {"pkunzip", {"-q", "a.zip"}, {"-o ", "-h ", "@LIST ", "OUTDIR"}},
        {"pkunzip", {}, {"Usage: pkunzip"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        std::string program = Program(c.program);
        ToolRun help = RunTool({program, "-h"}, ToolEnv{});
        EXPECT_EQ(help.exitCode, 0);
        for (const std::string& word : c.words) EXPECT_NE(help.out.find(word), std::string::npos) << word;
        // Standard output alone, then standard error alone.
        std::vector<std::string> quiet = {"/bin/sh", "-c", "\"$0\" \"$@\" 2>/dev/null", program};
        std::vector<std::string> loud = {"/bin/sh", "-c", "\"$0\" \"$@\" >/dev/null", program};
        quiet.insert(quiet.end(), c.wrong.begin(), c.wrong.end());
        loud.insert(loud.end(), c.wrong.begin(), c.wrong.end());
        ToolRun out = RunTool(quiet, ToolEnv{});
        EXPECT_EQ(out.exitCode, 1);
        EXPECT_EQ(out.out, "");
        ToolRun err = RunTool(loud, ToolEnv{});
        EXPECT_EQ(err.exitCode, 1);
        EXPECT_EQ(err.out, help.out);
    }
}

}  // namespace
