// The help compiler: the file layout it writes, and the sources it refuses
// without writing anything.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "help/help_file.h"
#include "help/help_support.h"
#include "tools/archiver_support.h"

namespace {

using archiver_support::RunTool;
using archiver_support::ToolEnv;
using archiver_support::ToolRun;

const std::string kHelpc = std::string(TULVEX_BIN_DIR) + "/helpc";

// Puts the source in help.txt and asks for OUT.HLP beside it. The exit code is handed back
// unchecked, and the caller owns the folder, so a test can plant an OUT.HLP beforehand and look at
// what remains afterwards.
ToolRun Compile(const TempDir& dir, const std::string& source) {
    dir.Write("help.txt", source);
    return RunTool({kHelpc, dir.Path("help.txt"), dir.Path("OUT.HLP")}, ToolEnv{});
}

TEST(HelpCompiler, WritesTheHelpFileLayout) {
    TempDir dir;
    // Sixty columns is the widest line accepted; the refusal cases below use 61.
    std::string sixty(60, 'w');
    // One source gathers the forms that must be normalised: a comment and a blank line before the
    // first topic, LF mixed with CRLF, spaces around a topic name, blank lines before *P and at
    // the end of a topic, and the escapes.
    ToolRun run = Compile(dir,
                          "# a comment line\n"
                          "\n"
                          "@topic 10 First topic\n"
                          "line one, see ^second^\n" +
                              sixty +
                              "\n"
                              "\n"
                              "*P\n"
                              "second page\r\n"
                              "@topic 65535  Second \n"
                              "\\eIbold\\eI\\tA\\x80 \\\\ ^^\n"
                              "\n"
                              "\n");
    ASSERT_EQ(run.exitCode, 0) << run.out;
    // Every line now ends in CRLF, the blank lines are gone and the name is trimmed to "Second".
    // \e, \t and \x80 have become single bytes and the doubled backslash one, while ^^ stays
    // doubled.
    std::string expected = BuildHelpFile(
        {
            {10, "First topic", "line one, see ^second^\r\n" + sixty + "\r\n*P\r\nsecond page\r\n"},
            {65535, "Second", "\x1bIbold\x1bI\tA\x80 \\ ^^\r\n"},
        },
        "*I TULVEX help file\r\n");
    std::string file = ReadHostFile(dir.Path("OUT.HLP"));
    EXPECT_EQ(file, expected);
    // The reader finds both topics by number and by name.
    HelpImage image{reinterpret_cast<const uint8_t*>(file.data()), file.size()};
    size_t first = 0, second = 0, byName = 0;
    ASSERT_TRUE(HelpFindCategory(image, 10, nullptr, first));
    ASSERT_TRUE(HelpFindCategory(image, 65535, nullptr, second));
    // The name lookup must ignore case: "SECOND" has to give the same offset as number 65535,
    // whose topic is named "Second".
    ASSERT_TRUE(HelpFindCategory(image, 0, "SECOND", byName));
    EXPECT_EQ(byName, second);
    // The offset found is that of the topic's text, not of its heading.
    EXPECT_EQ(file.substr(first, 10), "line one, ");
    EXPECT_EQ(ReadHostFile(dir.Path("OUT.HLP.tmp")), "");
}

TEST(HelpCompiler, RefusesWhatTheWindowCannotShow) {
    std::string page15;
    for (int i = 0; i < 15; ++i) page15 += "line\n";
    struct Case {
        const char* what;
        std::string body;      // after "@topic 1 One"
        const char* message;   // part of the complaint, with its line number
    };
    // Widths are counted as displayed: a TAB at the line start takes 8 columns, so 8 + 53 = 61,
    // and \eD repeats x 0x3d = 61 times. The byte limit counts the commands too: 20 + 3 + 27 + 3 +
    // 27 = 80.
    const Case cases[] = {
        {"61 columns", std::string(61, 'x') + "\n", ":2: line is 61 columns wide; the help window shows 60"},
        {"61 columns after a TAB", "\\t" + std::string(53, 'x') + "\n", ":2: line is 61 columns"},
        {"61 columns by D", "\\eDx\\x3d\n", ":2: line is 61 columns"},
        {"more bytes than the reader takes", std::string(20, ' ') + "\\eC\\x01" + std::string(27, 'x') + "\\eC\\x01" +
                                                 std::string(27, 'y') + "\n",
         ":2: line holds 80 bytes"},
        {"15 lines on a page", page15, ":16: page has 15 lines; the help window shows 14"},
        {"link to no topic", "see ^Nowhere^\n", ":2: cross-reference to no topic: \"Nowhere\""},
        {"link left open", "see ^One\n", ":2: cross-reference not closed"},
        {"text read as a topic end", "*end\n", ":2: a text line beginning *P or *E"},
        {"text read as a page end", "*page\n", ":2: a text line beginning *P or *E"},
        {"unknown escape", "a\\q\n", ":2: unknown escape \\q"},
        {"line feed as a byte", "a\\x0a\n", ":2: bytes 00, 0A and 0D"},
        {"non-ASCII", "caf\xc3\xa9\n", ":2: only printable ASCII"},
        {"unknown command", "\\eQ\n", ":2: unknown display command"},
        {"command without operand", "\\eA\n", ":2: display command without its operands"},
        {"E without L, S or W", "\\eEQ\n", ":2: \\eE is followed by L, S or W"},
        {"number given twice", "x\n@topic 1 Other\n", ":3: topic number 1 given twice"},
        {"name given twice", "x\n@topic 2 ONE\n", ":3: topic name \"ONE\" given twice"},
        {"name too long", "x\n@topic 2 " + std::string(30, 'n') + "\n", ":3: a topic name is 1-29 characters"},
        {"number out of range", "x\n@topic 65536 Big\n", ":3: a topic line is"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        // Planted so that an output file emptied, replaced or removed by a refused run shows up.
        dir.Write("OUT.HLP", "old");
        ToolRun run = Compile(dir, "@topic 1 One\n" + c.body);
        EXPECT_EQ(run.exitCode, 1) << c.what;
        EXPECT_NE(run.out.find(c.message), std::string::npos) << c.what << ": " << run.out;
        // Nothing written: the old file stays whole, no partial one is left.
        EXPECT_EQ(ReadHostFile(dir.Path("OUT.HLP")), "old") << c.what;
        EXPECT_EQ(ReadHostFile(dir.Path("OUT.HLP.tmp")), "") << c.what;
    }
    // Text before any topic, and no topic at all.
    TempDir dir;
    EXPECT_EQ(Compile(dir, "stray\n").exitCode, 1);
    EXPECT_EQ(Compile(dir, "# only a comment\n").exitCode, 1);
    // No OUT.HLP was planted in this folder, so this one check covers both refused runs above.
    EXPECT_EQ(ReadHostFile(dir.Path("OUT.HLP")), "");
}

}  // namespace
