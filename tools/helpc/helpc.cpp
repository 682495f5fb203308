// helpc: the help compiler. Turns the plain help source into the help file
// the help window reads.
//
//   helpc SOURCE OUTPUT
//
// Source: lines beginning "#" are comments. "@topic NUMBER NAME" starts a
// topic (NUMBER 1-65535, NAME 1-29 characters, both unique, names compared
// without regard to case). The lines after it are its text: "*P" alone on a
// line starts a new page, "^Name^" is a cross-reference to the topic of that
// name, "^^" shows one caret. Escapes: \e ESC (a display command follows),
// \t TAB, \a BEL, \b backspace, \\ a backslash, \xHH the byte HH (code page
// 437 characters, command operands). Blank lines at the end of a page are
// dropped.
//
// Refused, with the source line named: a line wider than the help window's
// text area (or longer than the reader's line once encoded), a page of more
// lines than the area holds, a cross-reference to no topic or left open, a
// text line the reader would take for a marker ("*P...", "*E..."),
// characters outside printable ASCII, bad escapes and bad topic lines.
// Nothing is written then; otherwise OUTPUT is replaced as a whole.
//
// Output: the help file of help/help_file.h, whose layout, line length and
// window size it takes from there.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "help/help_file.h"
#include "platform/disk/dos_chars.h"

namespace {

constexpr size_t kLineMax = kHelpLineMax;
constexpr size_t kNameMax = kHelpNameBytes - 1;
const std::string kPageEndLine{kHelpMarker, kHelpPageMark};
const std::string kCategoryEndLine{kHelpMarker, kHelpCategoryMark};

struct Page {
    std::vector<std::string> lines;   // encoded bytes
    std::vector<int> sourceLines;
};

struct Topic {
    int number = 0;
    std::string name;
    int sourceLine = 0;
    std::vector<Page> pages;
};

struct Link {
    std::string name;
    int sourceLine;
};

std::string sourceName;
bool failed = false;

void Fail(int line, const std::string& what) {
    std::fprintf(stderr, "helpc: %s:%d: %s\n", sourceName.c_str(), line, what.c_str());
    failed = true;
}

std::string Upper(std::string s) {
    for (char& c : s) c = DosUpper(c);
    return s;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Source escapes into bytes. False (after a message) on a bad escape or a
// byte the reader cannot hold inside a line.
bool Encode(const std::string& source, int lineNo, std::string& out) {
    out.clear();
    for (size_t i = 0; i < source.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(source[i]);
        if (c < 0x20 || c > 0x7E) {
            Fail(lineNo, "only printable ASCII in the source; write other bytes as \\xHH");
            return false;
        }
        if (c != '\\') {
            out.push_back(static_cast<char>(c));
            continue;
        }
        char e = i + 1 < source.size() ? source[++i] : '\0';
        switch (e) {
        case 'e': out.push_back('\x1b'); break;
        case 't': out.push_back('\t'); break;
        case 'a': out.push_back('\a'); break;
        case 'b': out.push_back('\b'); break;
        case '\\': out.push_back('\\'); break;
        case 'x': {
            int hi = i + 1 < source.size() ? HexDigit(source[i + 1]) : -1;
            int lo = i + 2 < source.size() ? HexDigit(source[i + 2]) : -1;
            if (hi < 0 || lo < 0) {
                Fail(lineNo, "\\x needs two hexadecimal digits");
                return false;
            }
            int byte = hi * 16 + lo;
            if (byte == 0x00 || byte == 0x0A || byte == 0x0D) {
                Fail(lineNo, "bytes 00, 0A and 0D cannot stand inside a help line");
                return false;
            }
            out.push_back(static_cast<char>(byte));
            i += 2;
            break;
        }
        default:
            Fail(lineNo, std::string("unknown escape \\") + (e ? e : ' '));
            return false;
        }
    }
    return true;
}

// The widest column an encoded line reaches in the window, following the
// window's own rules for TAB, backspace, CR and the C and D commands; and
// the cross-references it holds. False (after a message) on an open link.
bool Measure(const std::string& line, int lineNo, int& widest, std::vector<Link>& links) {
    int col = 0;
    widest = 0;
    bool inLink = false;
    std::string name;
    auto put = [&](int count) {
        col += count;
        widest = std::max(widest, col);
    };
    for (size_t i = 0; i < line.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(line[i]);
        if (c == '^' && i + 1 < line.size() && line[i + 1] == '^') {
            if (inLink) name.push_back('^');
            put(1);
            ++i;
        } else if (c == '^') {
            if (inLink) links.push_back({name, lineNo});
            name.clear();
            inLink = !inLink;
        } else if (c == 0x1B) {
            char letter = i + 1 < line.size() ? line[i + 1] : '\0';
            size_t operands = letter == 'D' ? 2 : letter != '\0' && std::strchr("ABFCRE", letter) ? 1 : 0;
            if (letter == '\0' || !std::strchr("+-ABFILXCRDE", letter)) {
                Fail(lineNo, "unknown display command after \\e");
                return false;
            }
            if (i + 1 + operands >= line.size()) {
                Fail(lineNo, "display command without its operands");
                return false;
            }
            unsigned char x = static_cast<unsigned char>(line[i + 2 < line.size() ? i + 2 : i + 1]);
            if (letter == 'E' && !std::strchr("LSW", static_cast<char>(x))) {
                Fail(lineNo, "\\eE is followed by L, S or W");
                return false;
            }
            if (letter == 'C') col = std::clamp(x - 1, 0, kHelpTextColumns - 1);
            if (letter == 'D') put(static_cast<unsigned char>(line[i + 3]));
            i += 1 + operands;
        } else if (c == '\t') {
            col = (col / kHelpTabWidth + 1) * kHelpTabWidth;
        } else if (c == '\b') {
            col = std::max(col - 1, 0);
        } else if (c == '\a') {
        } else {
            if (inLink) name.push_back(static_cast<char>(c));
            put(1);
        }
    }
    if (inLink) {
        Fail(lineNo, "cross-reference not closed with ^ on its line");
        return false;
    }
    return true;
}

bool ParseTopicLine(const std::string& text, int lineNo, Topic& topic) {
    std::istringstream in(text.substr(6));
    long number = 0;
    if (!(in >> number) || number < 1 || number > 65535) {
        Fail(lineNo, "a topic line is \"@topic NUMBER NAME\" with NUMBER 1-65535");
        return false;
    }
    std::string name;
    std::getline(in >> std::ws, name);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    if (name.empty() || name.size() > kNameMax || name.find('^') != std::string::npos) {
        Fail(lineNo, "a topic name is 1-29 characters without ^");
        return false;
    }
    topic.number = static_cast<int>(number);
    topic.name = name;
    topic.sourceLine = lineNo;
    topic.pages.emplace_back();
    return true;
}

void DropTrailingBlanks(Page& page) {
    while (!page.lines.empty() && page.lines.back().empty()) {
        page.lines.pop_back();
        page.sourceLines.pop_back();
    }
}

std::vector<Topic> Parse(std::istream& in, std::vector<Link>& links) {
    std::vector<Topic> topics;
    std::string text;
    int lineNo = 0;
    while (std::getline(in, text)) {
        ++lineNo;
        if (!text.empty() && text.back() == '\r') text.pop_back();
        if (!text.empty() && text[0] == '#') continue;
        if (text.rfind("@topic", 0) == 0) {
            Topic topic;
            if (ParseTopicLine(text, lineNo, topic)) topics.push_back(topic);
            continue;
        }
        if (topics.empty()) {
            if (text.find_first_not_of(' ') != std::string::npos) Fail(lineNo, "text before the first @topic line");
            continue;
        }
        Topic& topic = topics.back();
        if (text == kPageEndLine) {
            DropTrailingBlanks(topic.pages.back());
            topic.pages.emplace_back();
            continue;
        }
        std::string bytes;
        if (!Encode(text, lineNo, bytes)) continue;
        if (bytes.size() >= 2 && bytes[0] == kHelpMarker &&
            (DosUpper(bytes[1]) == kHelpPageMark || DosUpper(bytes[1]) == kHelpCategoryMark)) {
            Fail(lineNo, "a text line beginning *P or *E would be read as a page or topic end");
            continue;
        }
        if (bytes.size() > kLineMax) {
            Fail(lineNo, "line holds " + std::to_string(bytes.size()) + " bytes; the reader takes " + std::to_string(kLineMax));
            continue;
        }
        int widest = 0;
        if (!Measure(bytes, lineNo, widest, links)) continue;
        if (widest > kHelpTextColumns) {
            Fail(lineNo, "line is " + std::to_string(widest) + " columns wide; the help window shows " + std::to_string(kHelpTextColumns));
            continue;
        }
        Page& page = topic.pages.back();
        page.lines.push_back(bytes);
        page.sourceLines.push_back(lineNo);
    }
    for (Topic& topic : topics) DropTrailingBlanks(topic.pages.back());
    return topics;
}

void Check(const std::vector<Topic>& topics, const std::vector<Link>& links) {
    if (topics.empty()) Fail(0, "no topics");
    for (size_t i = 0; i < topics.size(); ++i) {
        for (size_t j = 0; j < i; ++j) {
            if (topics[j].number == topics[i].number)
                Fail(topics[i].sourceLine, "topic number " + std::to_string(topics[i].number) + " given twice");
            if (Upper(topics[j].name) == Upper(topics[i].name))
                Fail(topics[i].sourceLine, "topic name \"" + topics[i].name + "\" given twice");
        }
        for (const Page& page : topics[i].pages)
            if (static_cast<int>(page.lines.size()) > kHelpTextRows)
                Fail(page.sourceLines[kHelpTextRows], "page has " + std::to_string(page.lines.size()) +
                                                         " lines; the help window shows " + std::to_string(kHelpTextRows));
    }
    for (const Link& link : links) {
        bool found = std::any_of(topics.begin(), topics.end(),
                                 [&](const Topic& t) { return Upper(t.name) == Upper(link.name); });
        if (!found) Fail(link.sourceLine, "cross-reference to no topic: \"" + link.name + "\"");
    }
}

void PutLittle(std::string& out, uint32_t value, size_t width) {
    for (size_t i = 0; i < width; ++i) out.push_back(static_cast<char>(value >> (8 * i) & 0xFF));
}

std::string Build(const std::vector<Topic>& topics) {
    std::string head = std::string{kHelpMarker, kHelpIndexMark} + " TULVEX help file\r\n";
    std::string texts;
    size_t indexBytes = (topics.size() + 1) * kHelpRecordBytes;
    std::string index;
    for (const Topic& topic : topics) {
        PutLittle(index, static_cast<uint32_t>(topic.number), kHelpNumberBytes);
        std::string name = topic.name;
        name.resize(kHelpNameBytes, '\0');
        index += name;
        PutLittle(index, static_cast<uint32_t>(head.size() + indexBytes + texts.size()), kHelpOffsetBytes);
        for (size_t p = 0; p < topic.pages.size(); ++p) {
            if (p > 0) texts += kPageEndLine + "\r\n";
            for (const std::string& line : topic.pages[p].lines) texts += line + "\r\n";
        }
        texts += kCategoryEndLine + "\r\n";
    }
    PutLittle(index, 0, kHelpNumberBytes);
    index += std::string(kHelpNameBytes, '\0');
    PutLittle(index, kHelpEndOffset, kHelpOffsetBytes);
    return head + index + texts;
}

// Writes beside the target and renames over it, so a failed run leaves the
// old file whole and no partial one.
bool WriteWhole(const std::string& path, const std::string& bytes) {
    std::string temp = path + ".tmp";
    FILE* file = std::fopen(temp.c_str(), "wb");
    if (!file) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    ok = std::fclose(file) == 0 && ok;
    if (ok) ok = std::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) unlink(temp.c_str());
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: helpc SOURCE OUTPUT\n");
        return 2;
    }
    sourceName = argv[1];
    std::ifstream in(sourceName, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "helpc: cannot read %s\n", argv[1]);
        return 1;
    }
    std::vector<Link> links;
    std::vector<Topic> topics = Parse(in, links);
    Check(topics, links);
    if (failed) return 1;
    if (!WriteWhole(argv[2], Build(topics))) {
        std::fprintf(stderr, "helpc: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
