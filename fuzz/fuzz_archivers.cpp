// Fuzzes the archivers' reading of an archive: each input becomes the file
// C:\FUZZ.ZIP, then pkunzip extracts every member into D: (its walk through
// libzip, member by member) and pkzip deletes A.TXT from it (its check of
// the archive before a rewrite, then the rewrite). Both programs run
// in-process through their own main routines. pkzip must leave the file as
// it was when it fails and, when it succeeds on an archive libzip reads, an
// archive libzip still reads; neither may leave a temporary file behind.
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

int PkzipMain(int argc, char** argv);
int PkunzipMain(int argc, char** argv);

namespace {

std::string folder, cFolder, dFolder, archivePath;

void RemoveFolder() {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
}

[[noreturn]] void Broken(const char* what) {
    std::fprintf(stderr, "fuzz_archivers: %s\n", what);
    RemoveFolder();
    std::abort();
}

int RunMain(int (*program)(int, char**), std::initializer_list<const char*> words);

// The open descriptors of this process.
std::set<int> OpenFds() {
    std::set<int> fds;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd", ec))
        fds.insert(std::atoi(e.path().filename().c_str()));
    return fds;
}

// Runs a program's main routine. A program's early return may leave a
// descriptor open that its exit would close: they are closed here, as the
// exit would, so that a long run does not run out of them.
int Run(int (*program)(int, char**), std::initializer_list<const char*> words) {
    const std::set<int> before = OpenFds();
    int code = RunMain(program, words);
    for (int fd : OpenFds())
        if (!before.count(fd)) close(fd);
    return code;
}

int RunMain(int (*program)(int, char**), std::initializer_list<const char*> words) {
    std::string copies[8];
    char* argv[9] = {};
    int argc = 0;
    for (const char* word : words) {
        copies[argc] = word;
        argv[argc] = copies[argc].data();
        ++argc;
    }
    return program(argc, argv);
}

std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Readable(const std::string& path) {
    int error = 0;
    zip_t* za = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (za == nullptr) return false;
    zip_discard(za);
    return true;
}

void NoTemporaryFiles(const std::string& dir) {
    std::error_code ec;
    std::filesystem::directory_iterator entries(dir, ec);
    if (ec) {
        struct stat st {};
        int gone = lstat(dir.c_str(), &st);
        std::fprintf(stderr, "fuzz_archivers: %s: lstat %d mode %o, error %d\n", dir.c_str(), gone,
                     static_cast<unsigned>(st.st_mode), ec.value());
        Broken("a folder of the drive table cannot be listed after the run");
    }
    for (const auto& e : entries) {
        std::string name = e.path().filename().string();
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".$$$") == 0) Broken(("left behind: " + name).c_str());
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char pattern[] = "/tmp/tulvex-fuzz-XXXXXX";
    if (!mkdtemp(pattern)) Broken("no temporary folder");
    folder = pattern;
    cFolder = folder + "/c";
    dFolder = folder + "/d";
    archivePath = cFolder + "/FUZZ.ZIP";
    std::filesystem::create_directories(cFolder);
    std::filesystem::create_directories(dFolder);
    std::atexit(RemoveFolder);
    setenv("TULVEX_DRIVES", ("C=" + cFolder + ";D=" + dFolder).c_str(), 1);
    if (chdir(cFolder.c_str()) != 0) Broken("cannot enter the temporary folder");
    // The programs' messages (on standard output) are not what is fuzzed;
    // the fuzzer and the sanitizers report on standard error.
    if (!std::freopen("/dev/null", "w", stdout)) Broken("no /dev/null");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1 << 20)) return -1;
    const std::string input(reinterpret_cast<const char*>(data), size);
    {
        std::ofstream out(archivePath, std::ios::binary | std::ios::trunc);
        out.write(input.data(), static_cast<std::streamsize>(input.size()));
    }
    // pkzip keeps the members it does not change as they stand: only an
    // input libzip finds consistent must come out so.
    const bool consistent = Readable(archivePath);
    Run(PkunzipMain, {"pkunzip", "-o", "C:\\FUZZ.ZIP", "D:\\"});
    NoTemporaryFiles(dFolder);
    int code = Run(PkzipMain, {"pkzip", "-d", "C:\\FUZZ.ZIP", "A.TXT"});
    NoTemporaryFiles(cFolder);
    if (code != 0 && Bytes(archivePath) != input) Broken("pkzip failed and changed the archive");
    if (code == 0 && consistent && !Readable(archivePath))
        Broken("pkzip succeeded and left an archive libzip cannot read");
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dFolder)) std::filesystem::remove_all(e.path(), ec);
    return 0;
}
