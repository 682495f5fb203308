// pkzip: adds files to a ZIP archive, removes members, sets comments.
//
//   pkzip -a ARCHIVE @LIST [FILE...]   add or update (-m: then remove the files)
//   pkzip -d ARCHIVE @LIST [NAME...]   remove members
//   pkzip ARCHIVE -z                   archive comment from standard input
//   pkzip ARCHIVE -c @LIST [NAME...]   member comments from standard input
//   pkzip ARCHIVE -k @LIST [NAME...]   the same, whole comments in escaped form
//
// The option may stand before or after the archive. Paths holding '/', and
// bare names of the start folder's host entries, are host paths; others DOS
// paths on the drive table of TULVEX_DRIVES.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/pkzip/pkzip_ops.h"
#include "tools/shared/tool_common.h"

namespace {

constexpr const char* kUsage =
    "Usage: pkzip -a|-m ARCHIVE [@LIST] [FILE...]\n"
    "       pkzip -d ARCHIVE [@LIST] [NAME...]\n"
    "       pkzip ARCHIVE -z < COMMENT\n"
    "       pkzip ARCHIVE -c|-k [@LIST] [NAME...] < COMMENTS\n"
    "       pkzip -h\n"
    "\n"
    "  -a       add the files to ARCHIVE, or update the members they already are\n"
    "           (ARCHIVE is created when it does not exist)\n"
    "  -m       the same, then remove the files that were added\n"
    "  -d       remove the named members from ARCHIVE\n"
    "  -z       set the archive comment from standard input\n"
    "  -c       set the named members' comments, one line of standard input each\n"
    "  -k       the same, each line a whole comment with \\HH for byte HH\n"
    "  -h       print this text and exit\n"
    "  @LIST    a file naming the files (-a, -m) or members (-d, -c, -k), one a\n"
    "           line; several may be given, beside names on the command line\n"
    "\n"
    "The option may stand before or after ARCHIVE. A name is a host path when\n"
    "it holds '/' or names a file of the current folder as it stands\n"
    "(\"my notes.txt\"), else a DOS path on the drives of TULVEX_DRIVES\n"
    "(C:\\DOCS\\NOTES.TXT). A new archive keeps the name as given. Exit code 0\n"
    "when everything was done, 1 otherwise.\n";

// The usage: asked for, on standard output with 0; after a wrong call, on
// standard error with 1.
int Usage(bool asked = false) {
    std::fputs(kUsage, asked ? stdout : stderr);
    return asked ? 0 : 1;
}

int Run(int argc, char** argv) {
    if (ToolInit(argc > 0 ? argv[0] : nullptr) != 0) return 1;
    char action = 0;
    std::string archivePath;
    std::vector<std::string> names;
    for (int i = 1; i < argc; ++i) {
        std::string word = argv[i];
        if (word == "-h" || word == "--help") return Usage(true);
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
