// The docs/ pages against the code: every name of ours a page puts in
// backticks, and every source file it names, must exist, so that a rename
// or a move that forgets its page fails here.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path kRoot = TULVEX_SOURCE_DIR;

// The folders whose files hold the names the pages speak of.
constexpr std::array<std::string_view, 15> kCodeFolders = {
    "platform", "screen", "catalogue", "lists", "tree",  "archiver", "comments", "help",
    "shell",    "tools",  "tests",     "fuzz",  "bench", "cmake",    "scripts"};

// Names a page may use that no source file spells: none today. A name goes
// here only when it is not ours (a library's or a tool's name written in
// CamelCase) and the page cannot say it otherwise; each entry says why.
const std::set<std::string, std::less<>> kNotOurs = {};

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

bool IsCodeFile(const fs::path& path) {
    static const std::set<std::string, std::less<>> kinds = {".cpp", ".h", ".c", ".cmake", ".txt", ".py", ".sh", ""};
    return kinds.count(path.extension().string()) != 0;
}

// Every identifier spelled in the code.
std::set<std::string, std::less<>> CodeIdentifiers() {
    std::set<std::string, std::less<>> names;
    static const std::regex word(R"([A-Za-z_][A-Za-z0-9_]*)");
    auto take = [&](const fs::path& path) {
        std::string text = ReadText(path);
        for (auto it = std::sregex_iterator(text.begin(), text.end(), word); it != std::sregex_iterator(); ++it)
            names.insert(it->str());
    };
    for (std::string_view folder : kCodeFolders) {
        fs::path dir = kRoot / folder;
        if (!fs::is_directory(dir)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(dir))
            if (entry.is_regular_file() && IsCodeFile(entry.path())) take(entry.path());
    }
    take(kRoot / "CMakeLists.txt");
    take(kRoot / "Makefile");
    return names;
}

// A name that reads as a routine, record or variable of ours: a lower-case
// letter followed by a capital somewhere inside (TagList, dirPrefix,
// kDosMaxPath). Single words, constants in capitals (TULVEX_DRIVES),
// library calls in snake case (zip_open) and commands do not look so.
bool LooksLikeOurs(const std::string& name) {
    for (size_t i = 1; i < name.size(); ++i)
        if (std::islower(static_cast<unsigned char>(name[i - 1])) && std::isupper(static_cast<unsigned char>(name[i])))
            return true;
    return false;
}

struct Span {
    std::string page;
    int line = 0;
    std::string text;
};

// The backticked spans of every page, fenced blocks left out.
std::vector<Span> DocSpans() {
    std::vector<Span> spans;
    for (const auto& entry : fs::directory_iterator(kRoot / "docs")) {
        if (entry.path().extension() != ".md") continue;
        std::istringstream lines(ReadText(entry.path()));
        bool fenced = false;
        int number = 0;
        for (std::string line; std::getline(lines, line);) {
            ++number;
            if (line.rfind("```", 0) == 0) {
                fenced = !fenced;
                continue;
            }
            if (fenced) continue;
            for (size_t open = line.find('`'); open != std::string::npos;) {
                size_t close = line.find('`', open + 1);
                if (close == std::string::npos) break;
                spans.push_back({entry.path().filename().string(), number, line.substr(open + 1, close - open - 1)});
                open = line.find('`', close + 1);
            }
        }
    }
    return spans;
}

// A file's name (tulvexX.tre, TULVEX.HLP, help/help_file.h) rather than code.
bool IsFileName(const std::string& span) {
    static const std::regex file(R"([\w./*-]*\.(cpp|h|c|md|txt|cmake|py|sh|tre|tid|HLP|zip|ZIP|lst|gz|1|deb))");
    return span.find('/') != std::string::npos || std::regex_match(span, file);
}

TEST(DocsNames, EveryBacktickedNameOfOursIsInTheCode) {
    std::set<std::string, std::less<>> code = CodeIdentifiers();
    ASSERT_TRUE(code.count("TagList")) << "the source folders were not read from " << kRoot;
    static const std::regex word(R"([A-Za-z_][A-Za-z0-9_]*)");
    for (const Span& span : DocSpans()) {
        if (IsFileName(span.text)) continue;
        for (auto it = std::sregex_iterator(span.text.begin(), span.text.end(), word); it != std::sregex_iterator();
             ++it) {
            std::string name = it->str();
            if (!LooksLikeOurs(name) || kNotOurs.count(name) || code.count(name)) continue;
            ADD_FAILURE() << "docs/" << span.page << ":" << span.line << ": `" << span.text << "` names " << name
                          << ", which no source file spells";
        }
    }
}

TEST(DocsNames, EverySourceFileAPageNamesExists) {
    static const std::regex source(R"([\w/.-]+\.(cpp|h|c|md|txt|cmake|py))");
    for (const Span& span : DocSpans()) {
        if (!std::regex_match(span.text, source) || span.text.find('/') == std::string::npos) continue;
        std::string_view folder = std::string_view(span.text).substr(0, span.text.find('/'));
        bool ours = folder == "docs" ||
                    std::find(kCodeFolders.begin(), kCodeFolders.end(), folder) != kCodeFolders.end();
        if (!ours) continue;
        EXPECT_TRUE(fs::exists(kRoot / span.text))
            << "docs/" << span.page << ":" << span.line << ": `" << span.text << "` is no file of the tree";
    }
}

}  // namespace
