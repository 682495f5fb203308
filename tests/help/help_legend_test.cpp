// The shipped help topics against the screens they describe: every key a
// screen's legend (row 25) names is in its topic's key table, every
// function key the table names is on the screen's legend, and the bar
// keys the drive list's topic names move its bar.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "archiver/delete_screen.h"
#include "catalogue/archive.h"
#include "catalogue/contents_view.h"
#include "comments/comments.h"
#include "harness/harness.h"
#include "platform/term/headless.h"
#include "platform/term/kit.h"
#include "screen/keycode.h"
#include "tools/archiver_support.h"
#include "tree/add_screen.h"
#include "tree/extract_screen.h"

namespace {

using Keys = std::set<std::string>;

// The text of topic `number` in help/tulvex_help.txt, up to the next one.
std::string TopicText(int number) {
    std::string source = ReadHostFile(std::string(TULVEX_SOURCE_DIR) + "/help/tulvex_help.txt");
    std::string head = "@topic " + std::to_string(number) + " ";
    size_t start = source.find(head);
    if (start == std::string::npos) return "";
    size_t end = source.find("\n@topic ", start + 1);
    return source.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::string Upper(std::string text) {
    for (char& ch : text) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return text;
}

// The key column of a topic's key tables: the lines that start with two
// blanks and a key, the column ending at the next two blanks, its names
// split at ", " ("Up, Down" is Up and Down), each its first word ("Cursor
// keys" is Cursor; "PgUp, PgDn previous ..." is PgUp and PgDn),
// upper-cased.
Keys TopicKeys(int number) {
    Keys keys;
    std::istringstream lines(TopicText(number));
    for (std::string line; std::getline(lines, line);) {
        if (line.size() < 3 || line.compare(0, 2, "  ") != 0 || line[2] == ' ') continue;
        std::string column = line.substr(2, line.find("  ", 2) - 2);
        for (size_t at = 0;;) {
            size_t comma = column.find(", ", at);
            std::string name = column.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
            keys.insert(Upper(name.substr(0, name.find(' '))));
            if (comma == std::string::npos) break;
            at = comma + 2;
        }
    }
    return keys;
}

// The keys a legend names: "F10-Add", "ENTER - Select", "ESC-Exit".
Keys LegendKeys(const std::string& row) {
    Keys keys;
    static const std::regex key("(F[0-9]+|ENTER|ESC) ?-");
    for (std::sregex_iterator it(row.begin(), row.end(), key), end; it != end; ++it) keys.insert((*it)[1].str());
    return keys;
}

std::string Show(const Keys& keys) {
    std::string text;
    for (const std::string& k : keys) text += k + " ";
    return text;
}

// The help topic set when each snapshot was taken.
std::string categoriesSeen;
void (*harnessSnapshot)() = nullptr;
void RecordCategory() {
    categoriesSeen += std::to_string(KitHelpCategory()) + " ";
    harnessSnapshot();
}

// C: holds T.ZIP (two members, a comment) and A.TXT; D: is empty. Runs the
// screen and gives each snapshot with the topic set at that moment.
struct Screens {
    TempDir c, d, program;
    Screens() {
        c.Write("A.TXT", "alpha\n");
        archiver_support::MakeArchive(c.Path("T.ZIP"), {{"A.TXT", "a", ""}, {"B.TXT", "b", "note"}});
        program.Write("tulvex", "");
    }
    std::vector<std::pair<int, ScreenShot>> Run(const std::vector<ScriptKey>& keys,
                                                const std::function<void()>& screen) {
        HarnessSetup setup;
        setup.drives = {{'C', c.path}, {'D', d.path}};
        setup.programHostPath = program.Path("tulvex");
        setup.keys = keys;
        // Enough Esc keys to leave whatever is still open.
        for (int i = 0; i < 6; ++i) setup.keys.push_back(K(kKeyEsc));
        HarnessResult result = RunHeadless(setup, [screen] {
            std::snprintf(archive.zipPath, sizeof archive.zipPath, "C:\\T.ZIP");
            std::snprintf(archive.zipName, sizeof archive.zipName, "T.ZIP");
            ReadZipDirectory();
            categoriesSeen.clear();
            harnessSnapshot = headlessSnapshotHook;
            headlessSnapshotHook = RecordCategory;
            screen();
            Report("%s", categoriesSeen.c_str());
        });
        EXPECT_EQ(result.how, HarnessResult::Returned) << result.screen.Dump();
        std::vector<std::pair<int, ScreenShot>> shots;
        std::istringstream topics(result.report);
        for (const ScreenShot& shot : result.snapshots) {
            int topic = 0;
            topics >> topic;
            shots.emplace_back(topic, shot);
        }
        return shots;
    }
};

TEST(HelpLegends, TopicKeysAgreeWithTheirScreens) {
    Screens screens;
    struct Case {
        const char* what;
        std::vector<ScriptKey> keys;   // a snapshot on every screen to check
        std::function<void()> screen;
        std::vector<int> topics;       // the topics the snapshots show, in order
    } cases[] = {
        // The tree, its file list, and the list showing only tagged files.
        {"add", {Snap(kKeyEnter), Snap(kKeyEnter), K(KeyF(9)), Snap(KeyF(9))}, AddScreen, {2100, 2105, 2105}},
        {"extract", {Snap(kKeyEnter), Snap(kKeyEsc)}, ExtractScreen, {2100, 3100}},
        {"delete", {Snap(kKeyEsc)}, DeleteScreen, {3200}},
        {"zip comment", {Snap(kKeyEsc)}, [] { CommentScreen(kArchiveCommentEdit); }, {2210}},
        {"file comments", {Snap(kKeyEsc)}, [] { CommentScreen(kMemberComments); }, {2220}},
        {"comment view", {Snap(kKeyEsc)}, [] { CommentScreen(kArchiveCommentView); }, {4200}},
        {"contents", {Snap(KeyF(9)), Snap(kKeyEsc)}, ViewZipContents, {4100, 4100}},
    };
    std::map<int, Keys> legends;   // every legend key each topic's screens show
    for (const Case& k : cases) {
        std::vector<std::pair<int, ScreenShot>> shots = screens.Run(k.keys, k.screen);
        ASSERT_EQ(shots.size(), k.topics.size()) << k.what;
        for (size_t i = 0; i < shots.size(); ++i) {
            const auto& [topic, shot] = shots[i];
            ASSERT_EQ(topic, k.topics[i]) << k.what << shot.Dump();
            Keys named = TopicKeys(topic);
            Keys shown = LegendKeys(shot.Row(25));
            ASSERT_FALSE(shown.empty()) << k.what << ": no legend on row 25\n" << shot.Dump();
            // F1 is help itself, which every screen has.
            shown.erase("F1");
            for (const std::string& key : shown) {
                EXPECT_TRUE(named.count(key)) << "topic " << topic << " does not name " << key
                                              << ", which its screen's legend \"" << shot.Row(25)
                                              << "\" shows; it names " << Show(named);
            }
            legends[topic].insert(shown.begin(), shown.end());
        }
    }
    for (const auto& [topic, shown] : legends) {
        for (const std::string& key : TopicKeys(topic)) {
            if (!std::regex_match(key, std::regex("F[0-9]+"))) continue;
            EXPECT_TRUE(shown.count(key)) << "topic " << topic << " names " << key
                                          << ", which its screen's legend does not show: " << Show(shown);
        }
    }
}

// The drive list has no legend of its own: every bar key its topic names
// moves the bar (each pair from its far end: Right or Down, then Left or
// Up).
TEST(HelpLegends, DriveListKeysMoveTheBar) {
    Keys named = TopicKeys(2130);
    ASSERT_FALSE(named.empty());
    Screens screens;
    struct Pair {
        const char* first;
        const char* second;
        uint16_t firstKey, secondKey;
    } pairs[] = {{"RIGHT", "LEFT", kKeyRight, kKeyLeft}, {"DOWN", "UP", kKeyDown, kKeyUp}};
    int checked = 0;
    for (const Pair& p : pairs) {
        if (!named.count(p.first) && !named.count(p.second)) continue;
        ++checked;
        // The tree, F4: the drive list (C: under the bar); then the pair.
        std::vector<std::pair<int, ScreenShot>> shots =
            screens.Run({K(KeyF(4)), Snap(p.firstKey), Snap(p.secondKey), Snap(kKeyEsc)}, AddScreen);
        ASSERT_EQ(shots.size(), 3u);
        EXPECT_EQ(shots[0].first, 2130);
        EXPECT_NE(shots[1].second.grid, shots[0].second.grid) << p.first << " does not move the bar\n"
                                                              << shots[1].second.Dump();
        EXPECT_NE(shots[2].second.grid, shots[1].second.grid) << p.second << " does not move the bar\n"
                                                              << shots[2].second.Dump();
    }
    EXPECT_GT(checked, 0) << "topic 2130 names no key that moves the bar: " << Show(named);
}

}  // namespace
