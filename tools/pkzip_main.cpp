// pkzip: adds files to a ZIP archive, removes members, sets comments.
//
//   pkzip -a ARCHIVE @LIST [FILE...]   add or update (-m: then remove the files)
//   pkzip -d ARCHIVE @LIST [NAME...]   remove members
//   pkzip ARCHIVE -z                   archive comment from standard input
//   pkzip ARCHIVE -c @LIST [NAME...]   member comments from standard input
//   pkzip ARCHIVE -k @LIST [NAME...]   the same, whole comments in escaped form
//
// The option may stand before or after the archive. Paths holding '/' are
// host paths, others DOS paths on the drive table of TULVEX_DRIVES.
#include <string>
#include <vector>

#include "tools/pkzip_ops.h"
#include "tools/tool_common.h"

namespace {

int Usage() {
    Say("Usage: pkzip -a|-m|-d ARCHIVE @LIST [NAME...]");
    Say("       pkzip ARCHIVE -z < COMMENT");
    Say("       pkzip ARCHIVE -c|-k @LIST < COMMENTS");
    return 1;
}

int Run(int argc, char** argv) {
    if (ToolInit(argc > 0 ? argv[0] : nullptr) != 0) return 1;
    char action = 0;
    std::string archivePath;
    std::vector<std::string> names;
    for (int i = 1; i < argc; ++i) {
        std::string word = argv[i];
        if (word.size() == 2 && word[0] == '-') {
            char option = static_cast<char>(word[1] | 0x20);
            if (action != 0 || std::string("amdzck").find(option) == std::string::npos) return Usage();
            action = option;
        } else if (word[0] == '@') {
            if (TakeListArgument(word, names) != 0) return 1;
        } else if (archivePath.empty()) {
            archivePath = word;
        } else {
            names.push_back(word);
        }
    }
    if (action == 0 || archivePath.empty()) return Usage();
    switch (action) {
    case 'a': return AddFiles(archivePath, names, false);
    case 'm': return AddFiles(archivePath, names, true);
    case 'd': return DeleteMembers(archivePath, names);
    case 'z': return names.empty() ? SetArchiveComment(archivePath) : Usage();
    case 'k': return SetMemberComments(archivePath, names, true);
    default: return SetMemberComments(archivePath, names);
    }
}

}  // namespace

int main(int argc, char** argv) { return FinishReports(Run(argc, argv)); }
