// pkunzip's command line.
#include "tools/pkunzip/unzip_args.h"

#include <cstdio>

#include "tools/shared/tool_common.h"

namespace {

// Fills an Arguments from argv in one pass from left to right, so options, @lists and paths may
// come in any order. The pass ends at the first help request, failed list or wrong word, which
// leaves the Arguments partly filled.
constexpr const char* kUsage =
    "Usage: pkunzip [-o] ARCHIVE [@LIST] [OUTDIR]\n"
    "       pkunzip -h\n"
    "\n"
    "Writes the members of ARCHIVE into the folder OUTDIR (the current folder\n"
    "when none is given), each under the DOS name it is shown by.\n"
    "\n"
    "  -o       overwrite files that exist (without it they are skipped)\n"
    "  -h       print this text and exit\n"
    "  @LIST    a file naming the members to write, one a line; several may be\n"
    "           given (without @LIST every member is written)\n"
    "\n"
    "A name is a host path when it holds '/' or names a file or folder of the\n"
    "current folder as it stands (guide.epub), else a DOS path on the drives\n"
    "of TULVEX_DRIVES (C:\\ZIPS\\GUIDE~1.EPU). Exit code 0 when everything was\n"
    "written, 1 otherwise.\n";

// The usage: asked for, on standard output; after a wrong call, on
// standard error with 1.
int Usage(bool asked = false) {
    std::fputs(kUsage, asked ? stdout : stderr);
    // Wrong calls pass this 1 straight on; the help path drops it and returns -1.
    return 1;
}

}  // namespace

int ParseArguments(int argc, char** argv, Arguments& args) {
    for (int i = 1; i < argc; ++i) {
        std::string word = argv[i];
        if (word == "-h" || word == "--help") {
            Usage(true);
            return -1;
        }
        if (word == "-o" || word == "-O") {
            args.overwrite = true;
        } else if (word.size() > 1 && word[0] == '-') {
            // A lone "-" is too short to come here and is taken as a path.
            return Usage();
        } else if (word[0] == '@') {
            struct stat list {};
            if (TakeListArgument(word, args.names, &list) != 0) return 1;
            args.listFiles.push_back(list);
            // Set even if the list added no names, so an empty list differs from none.
            args.listed = true;
        } else if (args.archivePath.empty()) {
            // An empty path marks a free place: the first plain word is the archive, the second
            // the output folder, a third a wrong call.
            args.archivePath = word;
        } else if (args.outPath.empty()) {
            args.outPath = word;
        } else {
            return Usage();
        }
    }
    // "pkunzip -o" alone ends here with the usage and 1.
    return args.archivePath.empty() ? Usage() : 0;
}
