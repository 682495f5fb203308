// The help file reader over images in memory, damaged files in the window,
// and the shipped help file against the categories the code sets.
#include "help/help_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "help/help_support.h"
#include "screen/help_topics.h"

namespace {

// The image points into `bytes` and copies nothing, so the string must outlive it. A temporary
// lasts just long enough for a call in the same expression.
HelpImage Image(const std::string& bytes) {
    return HelpImage{reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
}

// HelpReadLine moves `pos` on and returns false at the end of the image. Each line is copied by
// its length, so no NUL is needed after it.
std::vector<std::string> Lines(const std::string& bytes) {
    HelpImage image = Image(bytes);
    std::vector<std::string> lines;
    size_t pos = 0;
    HelpLine line;
    while (HelpReadLine(image, pos, line)) lines.emplace_back(line.text, static_cast<size_t>(line.length));
    return lines;
}

TEST(HelpReader, LinesOfAtMost79Characters) {
    std::string long85(85, 'a');
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<std::string> lines;
    };
    // An 85-character line comes back as 79 and 6. A line end right after the 79th character still
    // belongs to that line, so no empty line appears between the b's and "z".
    const Case cases[] = {
        {"CR LF and LF", "ab\r\ncd\nef", {"ab", "cd", "ef"}},
        {"empty lines", "\r\n\n", {"", ""}},
        {"a lone CR stays", "a\rb\r\n", {"a\rb"}},
        {"cut after 79", long85 + "\r\nz", {std::string(79, 'a'), "aaaaaa", "z"}},
        {"79 and its line end", std::string(79, 'b') + "\r\nz", {std::string(79, 'b'), "z"}},
        {"no line end at the end", "abc", {"abc"}},
    };
    for (const Case& c : cases) EXPECT_EQ(Lines(c.bytes), c.lines) << c.what;
}

TEST(HelpReader, FindsCategoriesOnlyInsideTheFile) {
    std::string good = BuildHelpFile({{1000, "Menu", "a\r\n"}, {2000, "Other Topic", "b\r\n"}});
    // Builds one 36-byte index record: the number in 2 bytes, low byte first, the name in 30 bytes
    // padded with NULs, and the offset in 4 bytes, low byte first. A 30-character name fills its
    // field and leaves no NUL.
    auto record = [](int number, const std::string& name, uint32_t offset) {
        std::string r{static_cast<char>(number & 0xFF), static_cast<char>(number >> 8)};
        std::string field = name;
        field.resize(30, '\0');
        r += field;
        for (int i = 0; i < 4; ++i) r.push_back(static_cast<char>(offset >> (8 * i) & 0xFF));
        return r;
    };
    // The record that closes the index has number 0 and all offset bits set.
    const std::string end = record(0, "", 0xFFFFFFFFu);
    struct Case {
        const char* what;
        std::string bytes;
        int number;
        const char* name;
        bool found;
    };
    // Searches by name pass number 0, searches by number a null name. In the case with offset 1000
    // the file has 3 + 36 + 36 = 75 bytes, so the record matches but its text lies outside. The
    // cut index keeps 35 of 36 bytes, so its number can be read but the record is incomplete.
    // Offsets such as 3 and 4 point into the index itself and are still accepted: the lookup only
    // asks that they lie in the file.
    const Case cases[] = {
        {"by number", good, 2000, nullptr, true},
        {"by name, any case", good, 0, "OTHER topic", true},
        {"lower-case *i", "*i\n" + record(5, "X", 4) + end, 5, nullptr, true},
        {"first line without *I", "I*\r\n" + record(5, "X", 4) + end, 5, nullptr, false},
        {"empty file", "", 5, nullptr, false},
        {"after the end record", "*I\n" + end + record(5, "X", 3), 5, nullptr, false},
        {"no end record, end of file", "*I\n" + record(4, "Y", 3), 5, nullptr, false},
        {"index running off the end", "*I\n" + record(5, "X", 3).substr(0, 35), 5, nullptr, false},
        {"offset past the end", "*I\n" + record(5, "X", 1000) + end, 5, nullptr, false},
        {"offset at the very end", "*I\n" + record(5, "X", 42) + end, 5, nullptr, true},
        {"name field without NUL", "*I\n" + record(5, std::string(30, 'N'), 3) + end, 0,
         "NNNNNNNNNNNNNNNNNNNNNNNNNNNNNN", true},
        {"a longer name does not match", good, 0, "Menus", false},
    };
    for (const Case& c : cases) {
        size_t offset = 0;
        EXPECT_EQ(HelpFindCategory(Image(c.bytes), c.number, c.name, offset), c.found) << c.what;
    }
    // The table above checks only whether a category is found; this checks where. The first line
    // has 9 bytes and the index 3 * 36, so texts start at 117; the first takes 7 with its *E line,
    // which puts topic 2000 at 124.
    size_t offset = 0;
    ASSERT_TRUE(HelpFindCategory(Image(good), 2000, nullptr, offset));
    EXPECT_EQ(good.substr(offset, 3), "b\r\n");
}

TEST(HelpReader, PagesStartAfterTheirMarkers) {
    std::string text = "one\r\n*P\r\ntwo\r\n*p\r\nthree\r\n*E\r\nother\r\n";
    HelpImage image = Image(text);
    // Pages count from 0, and a marker works in either case. The texts start at 0, 9 and 18, each
    // 4-byte marker line being skipped. Three characters are compared, so "three" is checked as
    // "thr".
    const char* starts[] = {"one", "two", "three"};
    for (int page = 0; page < 3; ++page) {
        size_t pos = 0;
        ASSERT_TRUE(HelpPageStart(image, 0, page, pos)) << page;
        EXPECT_EQ(text.substr(pos, 3), std::string(starts[page]).substr(0, 3)) << page;
    }
    size_t pos = 0;
    // Page 3 would need a third marker; "other" after the *E line belongs to no page of this
    // category.
    EXPECT_FALSE(HelpPageStart(image, 0, 3, pos));   // the *E line ends the category
    // One marker gives pages 0 and 1 only, so page 2 does not exist.
    EXPECT_FALSE(HelpPageStart(Image("one\r\n*P"), 0, 2, pos));   // so does the end of the file
}

// Damaged files in the window: a message or text inside it, nothing else.
TEST(HelpWindow, DamagedFilesStayInsideTheWindow) {
    // There is no line end in it, so the *E that BuildHelpFile adds follows the last e and does
    // not start a line.
    std::string endless(300000, 'e');
    std::string binary;
    // 37 and 256 share no factor, so each 256 bytes in a row hold every byte value once, NUL, CR
    // and LF among them.
    for (int i = 0; i < 4000; ++i) binary.push_back(static_cast<char>(i * 37 % 256));
    struct Case {
        const char* what;
        std::string file;
        std::string firstLine;   // inner row 0; empty: not checked
    };
    // In the first case the text would start at 9 + 2 * 36 = 81, but the file is cut at 60: the
    // record for topic 1 is whole and its offset points outside. For the endless line, the window
    // is 60 columns wide inside, so a piece of 79 wraps into 60 and 19; the row expected is such a
    // rest, 19 e's and 41 blanks.
    const Case cases[] = {
        {"offset past the end", BuildHelpFile({{1, "A", "x\r\n"}}).substr(0, 60), "Help category not found:  1"},
        {"index running off the end", "*I\r\n\x01", "Help category not found:  1"},
        // Read in pieces of 79 characters, each wrapped at the right edge.
        {"endless line", BuildHelpFile({{1, "A", endless}}), std::string(19, 'e') + std::string(41, ' ')},
        {"offset into the index", BuildHelpFile({{1, "A", ""}}).replace(38, 4, std::string("\x05\0\0\0", 4)), ""},
        {"binary text", BuildHelpFile({{1, "A", binary}}), ""},
    };
    for (const Case& c : cases) {
        HelpRunResult run = RunHelp(c.file, 1, {Snap(kKeyPgDn), K(kKeyEnter), K(kKeyEsc), K(kKeyEsc)});
        // Checked before the snapshot is used, since a run that ended in another way may not have
        // taken one.
        ASSERT_EQ(run.harness.how, HarnessResult::Returned) << c.what << run.harness.stdErr;
        ASSERT_EQ(run.harness.snapshots.size(), 1u) << c.what;
        const ScreenShot& s = run.harness.snapshots[0];
        if (!c.firstLine.empty()) {
            EXPECT_EQ(s.Text(kInnerTop, kInnerLeft, static_cast<int>(c.firstLine.size())), c.firstLine)
                << c.what << "\n" << s.Dump();
        }
        // The frame is whole, so nothing was written over it.
        EXPECT_EQ(s.Char(kHelpTop, kHelpLeft), 0xC9) << c.what;
        EXPECT_EQ(s.Char(kHelpBottom, kHelpRight), 0xBC) << c.what;
        // Both sides are checked on each inner row, where a line one column too long would show.
        // The top and bottom edges are not compared beyond two corners, as they also carry text
        // such as PgDn.
        for (int row = kHelpTop + 1; row < kHelpBottom; ++row) {
            EXPECT_EQ(s.Char(row, kHelpLeft), 0xBA) << c.what << " row " << row;
            EXPECT_EQ(s.Char(row, kHelpRight), 0xBA) << c.what << " row " << row;
        }
        // The key read went on, the screen back as it was (Esc twice: a
        // damaged index may leave a message needing one key).
        EXPECT_NE(run.harness.report.find("restored 1"), std::string::npos) << c.what << run.harness.report;
    }
}

// The shipped help file and its source.

std::string ReadText(const std::filesystem::path& path) {
    // Binary mode keeps the line ends as they are in the file. A file that cannot be opened gives
    // "".
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Holds three lists together: the topics in the code's table, the @topic lines of the source text
// and the categories in the built file. It works one way only: a topic in the source that the
// table lacks does not fail.
TEST(HelpSource, EveryTopicTheScreensSetIsInTheHelpFile) {
    std::string built = ReadHostFile(std::string(TULVEX_BIN_DIR) + "/TULVEX.HLP");
    ASSERT_FALSE(built.empty()) << "the build writes TULVEX.HLP beside the shell";
    std::string source = ReadText(std::filesystem::path(TULVEX_SOURCE_DIR) / "help" / "tulvex_help.txt");
    std::set<int> topics;
    std::istringstream lines(source);
    // "@topic " has 7 characters, so the number starts at index 7. stoi stops at the first
    // character that is not a digit and throws when there is no number.
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("@topic ", 0) == 0) topics.insert(std::stoi(line.substr(7)));

    // A set drops repeats, so a smaller size than the table's means a number occurs twice.
    std::set<int> table(kHelpTopics.begin(), kHelpTopics.end());
    EXPECT_EQ(table.size(), kHelpTopics.size()) << "a topic listed twice";
    // Menu topics need only be in the table; the loop below then checks them in the source and the
    // built file with the rest.
    for (HelpTopic menu : kMenuTopics) EXPECT_TRUE(table.count(menu)) << menu;
    for (HelpTopic topic : kHelpTopics) {
        EXPECT_TRUE(topics.count(topic)) << "help/tulvex_help.txt has no topic " << topic;
        size_t offset = 0;
        EXPECT_TRUE(HelpFindCategory(Image(built), topic, nullptr, offset)) << "TULVEX.HLP lacks " << topic;
    }
}

}  // namespace
