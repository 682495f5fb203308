// pkunzip: writes members of a ZIP archive into a folder.
//
//   pkunzip [-o] ARCHIVE [@LIST...] [OUTDIR]
//
// LIST holds member names as the shell shows them (all members without a
// list); OUTDIR defaults to the current directory; -o overwrites existing
// files, which are otherwise left alone. Each file is written under its
// shown name, an 8.3 name without any path, so nothing lands outside
// OUTDIR. A member is written into a file of its own first (unnamed where
// the file system allows) and takes the place of the target only when its
// data checked out.
//
// The jobs, a file each: the command line (unzip_args.h), the archive, its
// check and libzip's view of it (unzip_archive.h), the output folder and
// the names in it (unzip_folder.h), the extraction in archive order
// (unzip_extract.h) and the inflate workers (parallel_inflate.h).
#include <unistd.h>

#include <cerrno>

#include <string>
#include <vector>

#include "tools/shared/member_map.h"
#include "tools/shared/tool_common.h"
#include "tools/pkunzip/unzip_archive.h"
#include "tools/pkunzip/unzip_args.h"
#include "tools/pkunzip/unzip_extract.h"
#include "tools/pkunzip/unzip_folder.h"

namespace {

// A descriptor of the run's, closed on every way out.
struct OpenFd {
    int fd = -1;
    explicit OpenFd(int opened) : fd(opened) {}
    OpenFd(const OpenFd&) = delete;
    OpenFd& operator=(const OpenFd&) = delete;
    ~OpenFd() {
        if (fd >= 0) close(fd);
    }
};

int Extract(int argc, char** argv) {
    if (ToolInit(argc > 0 ? argv[0] : nullptr) != 0) return 1;
    Arguments args;
    if (int parsed = ParseArguments(argc, argv, args); parsed != 0) return parsed < 0 ? 0 : parsed;
    const char* shownArchive = args.archivePath.c_str();
    const char* shownOut = args.outPath.empty() ? "." : args.outPath.c_str();

    ToolPath archivePath, out;
    std::string error;
    if (ResolveToolPath(args.archivePath, false, archivePath, error) != 0) {
        Say("%s: %s", shownArchive, error.c_str());
        return 1;
    }
    if (ResolveToolPath(shownOut, false, out, error) != 0 || !S_ISDIR(out.st.st_mode)) {
        // A missing output folder (one removed meanwhile, say) is a path
        // that is not found, as DOS says of a folder.
        Say("%s: %s", shownOut,
            error.empty() ? "Not a folder" : error == HostReason(ENOENT) ? "Path not found" : error.c_str());
        return 1;
    }
    if (IsProgramFolder(out.st)) {
        Say("%s: The programs' own folder (nothing written)", shownOut);
        return 1;
    }
    UnzipArchive archive;
    archive.shown = shownArchive;
    std::vector<ShownMember> members, picked;
    if (!OpenCheckedArchive(archivePath.host, archivePath.dos, archive, members)) return 1;
    int result = 0;
    if (!args.listed)
        picked = std::move(members);
    else
        result = PickMembers(members, args.names, picked);
    members = {};

    Extraction run;
    run.overwrite = args.overwrite;
    run.listFiles = std::move(args.listFiles);
    run.archiveFile = archive.st;
    run.outDir = out.host;
    OpenFd outFolder(PrepareOutFolder(run, shownOut));
    if (outFolder.fd < 0) return 1;
    return ExtractPicked(run, archive, picked) != 0 ? 1 : result;
}

}  // namespace

int main(int argc, char** argv) { return FinishReports(Extract(argc, argv)); }
