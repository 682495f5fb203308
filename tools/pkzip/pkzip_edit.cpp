// pkzip -d, -z and -c: removing members and setting comments.
#include "tools/shared/member_map.h"
#include "tools/pkzip/pkzip_ops.h"
#include "tools/shared/zip_rewrite.h"

#include <string_view>

#include "catalogue/zip/zip_format.h"

namespace {

// Enough to tell a comment of more than 65,535 bytes: joining lines never
// makes a text shorter than the input less two bytes.
constexpr size_t kMaxInput = 2 * kMaxCommentLength + 2;

void NotChanged(const std::string& archivePath) { Say("Nothing done: %s was not changed", archivePath.c_str()); }

// Opens the archive for a rewrite and picks the listed members.
int BeginOnMembers(const std::string& archivePath, const std::vector<std::string>& names, ArchiveTarget& target,
                   Rewrite& rw, std::vector<ShownMember>& picked) {
    if (names.empty()) {
        Say("No files named");
        return 1;
    }
    if (ResolveArchive(archivePath, false, target) != 0) return 1;
    HoldStopSignals();
    if (BeginRewrite(target, rw) != 0) {
        NotChanged(archivePath);
        return 1;
    }
    std::vector<ShownMember> members;
    if (target.exists) ShownOldMembers(rw, members);
    if (PickMembers(members, names, picked) != 0) {
        NotChanged(archivePath);
        return 1;
    }
    if (picked.empty()) {
        Say("No files named");
        NotChanged(archivePath);
        return 1;
    }
    return 0;
}

// A line of -k input: "\HH" (two hex digits, either case) is the byte HH,
// any other byte stands for itself. 1 when a backslash lacks its digits.
int DecodeWholeComment(std::string_view line, std::string& out) {
    auto digit = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    out.clear();
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] != '\\') {
            out += line[i];
            continue;
        }
        int high = i + 1 < line.size() ? digit(line[i + 1]) : -1;
        int low = i + 2 < line.size() ? digit(line[i + 2]) : -1;
        if (high < 0 || low < 0) return 1;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return 0;
}

}  // namespace

int DeleteMembers(const std::string& archivePath, const std::vector<std::string>& names) {
    ArchiveTarget target;
    Rewrite rw;
    std::vector<ShownMember> picked;
    if (BeginOnMembers(archivePath, names, target, rw, picked) != 0) return 1;
    for (const ShownMember& member : picked) rw.members[member.index].dropped = true;
    if (FinishRewrite(rw) != 0) {
        NotChanged(archivePath);
        return 1;
    }
    for (const ShownMember& member : picked) Say("Deleting: %s", member.shown.c_str());
    return 0;
}

int SetArchiveComment(const std::string& archivePath) {
    std::string input;
    bool tooLong = ReadStandardInput(input, kMaxInput) != 0;
    std::string comment;
    if (!tooLong) {
        std::vector<std::string> lines = SplitLines(input);
        for (size_t i = 0; i < lines.size(); ++i) {
            if (i > 0) comment += "\r\n";
            comment += lines[i];
        }
        tooLong = comment.size() > kMaxCommentLength;
    }
    if (tooLong) {
        Say("Comment too long (at most %zu bytes): %s was not changed", kMaxCommentLength, archivePath.c_str());
        return 1;
    }
    // Readers that look for the end record from the back would take a
    // signature in the comment, or stop at a NUL, for the archive's end.
    uint8_t endSignature[4];
    ZipPut32(endSignature, kZipEndSignature);
    if (comment.find('\0') != std::string::npos ||
        comment.find(std::string_view(reinterpret_cast<const char*>(endSignature), sizeof endSignature)) !=
            std::string::npos) {
        Say("The comment holds a NUL byte or an end-record signature: %s was not changed", archivePath.c_str());
        return 1;
    }
    ArchiveTarget target;
    if (ResolveArchive(archivePath, false, target) != 0) return 1;
    HoldStopSignals();
    Rewrite rw;
    if (BeginRewrite(target, rw) != 0) {
        NotChanged(archivePath);
        return 1;
    }
    rw.comment = comment;
    if (FinishRewrite(rw) != 0) {
        NotChanged(archivePath);
        return 1;
    }
    Say("Comment set");
    return 0;
}

int SetMemberComments(const std::string& archivePath, const std::vector<std::string>& names, bool whole) {
    std::string input;
    if (ReadStandardInput(input, kMaxInput * 64) != 0) {
        Say("Cannot read the comments: %s was not changed", archivePath.c_str());
        return 1;
    }
    std::vector<std::string> lines = SplitLines(input);
    ArchiveTarget target;
    Rewrite rw;
    std::vector<ShownMember> picked;
    if (BeginOnMembers(archivePath, names, target, rw, picked) != 0) return 1;
    // One line for each member named: any other count means the lines and
    // the members are not paired as the caller meant.
    if (lines.size() != picked.size()) {
        Say("%zu comment lines for %zu files", lines.size(), picked.size());
        NotChanged(archivePath);
        return 1;
    }
    for (size_t i = 0; i < picked.size(); ++i) {
        std::string decoded;
        int failed = whole ? DecodeWholeComment(lines[i], decoded) : 0;
        std::string_view text = whole ? std::string_view(decoded) : TrimBoth(lines[i]);
        if (failed) {
            Say("%s: A backslash without two hex digits in the comment", picked[i].shown.c_str());
        } else if (text.size() > kMaxCommentLength) {
            Say("%s: Comment too long (at most %zu bytes)", picked[i].shown.c_str(), kMaxCommentLength);
            failed = 1;
        } else {
            OldMember& member = rw.members[picked[i].index];
            member.commentSet = true;
            member.comment = std::string(text);
        }
        if (failed) {
            NotChanged(archivePath);
            return 1;
        }
    }
    if (FinishRewrite(rw) != 0) {
        NotChanged(archivePath);
        return 1;
    }
    for (const ShownMember& member : picked) Say(" Comment: %s", member.shown.c_str());
    return 0;
}
