// Splitting comments into the screen's fixed-width lines.
#include <cstddef>

#include "comments/comments.h"

std::vector<std::string> SplitArchiveComment(std::string_view bytes) {
    std::vector<std::string> lines;
    std::string line;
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

std::string MemberCommentRecord(std::string_view comment) {
    size_t end = comment.find('\n');
    if (end != std::string_view::npos) {
        comment = comment.substr(0, end);
        if (!comment.empty() && comment.back() == '\r') comment.remove_suffix(1);
    }
    if (comment.size() > kMemberLineWidth) comment = comment.substr(0, kMemberLineWidth);
    std::string record(kMemberLineWidth - comment.size(), ' ');
    for (char ch : comment) record += ch == '\0' ? ' ' : ch;
    return record;
}

bool BlankCommentLine(std::string_view line) {
    for (char ch : line)
        if (ch != ' ' && ch != '\xFF') return false;
    return true;
}
