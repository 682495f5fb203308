// A child program for the fault tests of the program's own files: with the
// drive table TULVEX_DRIVES and the program file argv[1], writes argv[2] as
// the tree cache of C: and prints "result N".
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <string>

#include "platform/disk/drives.h"
#include "platform/disk/program_files.h"
#include "tree/dir_tree.h"

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    std::string error;
    if (DrivesInit(std::getenv("TULVEX_DRIVES"), argv[1], error) != 0) {
        std::printf("drives: %s\n", error.c_str());
        return 2;
    }
    char path[96];
    TreeCachePath('C', path, sizeof path);
    int result = WriteProgramFile(path, reinterpret_cast<const uint8_t*>(argv[2]), std::strlen(argv[2]));
    std::printf("result %d\n", result);
    return 0;
}
