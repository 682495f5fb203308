// Splitting comments into the screen's fixed-width lines.
#include <cstddef>
#include <cstdio>

#include "comments/comments.h"

std::vector<std::string> SplitArchiveComment(std::string_view bytes) {
    std::vector<std::string> lines;
    std::string line;
    // Stays false right after a line end, so "ab\n" gives one line and "\n\n" gives two empty
    // ones.
    bool open = false;   // a line has begun (possibly still empty)
    for (size_t i = 0; i < bytes.size(); ++i) {
        char ch = bytes[i];
        bool crlf = ch == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n';
        if (ch == '\n' || crlf) {
            if (crlf) ++i;
            lines.push_back(line);
            line.clear();
            open = false;
            continue;
        }
        // Tested only when a further ordinary character is in hand, so 80 characters and a CR LF
        // give one line, with no empty line after it.
        if (line.size() == kArchiveLineWidth) {
            lines.push_back(line);
            line.clear();
        }
        line += ch == '\0' ? ' ' : ch;
        open = true;
    }
    if (open) lines.push_back(line);
    return lines;
}

size_t MemberCommentShown(std::string_view comment) {
    size_t shown = comment.find('\n');
    if (shown == std::string_view::npos)
        shown = comment.size();
    else if (shown > 0 && comment[shown - 1] == '\r')
        --shown;
    return shown < kMemberLineWidth ? shown : kMemberLineWidth;
}

std::string MemberCommentRecord(std::string_view comment) {
    comment = comment.substr(0, MemberCommentShown(comment));
    // The cut above keeps the size at 59 or less, so this unsigned subtraction cannot wrap; "abc"
    // gets 56 spaces in front.
    std::string record(kMemberLineWidth - comment.size(), ' ');
    for (char ch : comment) record += ch == '\0' ? ' ' : ch;
    return record;
}

std::string EditedMemberComment(std::string_view field, std::string_view old) {
    size_t first = field.find_first_not_of(' ');
    if (first == std::string_view::npos) return "";
    std::string_view rest = old.substr(MemberCommentShown(old));
    // An old comment of 70 characters without a line end leaves a rest of 11, so the field keeps
    // its blanks and the 11 follow at their old place. With "ab\r\ncd" the rest is "\r\ncd", and a
    // field edited to "abX" is trimmed and gives "abX\r\ncd".
    bool lineGoesOn = !rest.empty() && rest[0] != '\n' && rest.substr(0, 2) != "\r\n";
    if (!lineGoesOn) field = field.substr(first, field.find_last_not_of(' ') - first + 1);
    std::string comment(field);
    comment += rest;
    return comment;
}

std::string WholeCommentLine(std::string_view comment) {
    std::string line;
    for (char ch : comment) {
        // The backslash is escaped too, so typed text such as "\0A" becomes "\5C0A" and stays
        // distinct from a real LF, which becomes "\0A".
        if (ch == '\n' || ch == '\r' || ch == '\0' || ch == '\\') {
            char escape[4];
            std::snprintf(escape, sizeof escape, "\\%02X", static_cast<unsigned char>(ch));
            line += escape;
        } else {
            line += ch;
        }
    }
    return line;
}

bool BlankCommentLine(std::string_view line) {
    for (char ch : line)
        if (ch != ' ' && ch != '\xFF') return false;
    return true;
}
