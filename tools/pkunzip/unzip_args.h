// pkunzip's command line: -o, the archive, the output folder and @lists.
#pragma once

#include <sys/stat.h>

#include <string>
#include <vector>

struct Arguments {
    std::string archivePath, outPath;
    std::vector<std::string> names;     // the lines of the @lists
    bool listed = false;                // an @list was given
    bool overwrite = false;             // -o
    std::vector<struct stat> listFiles; // the list files read, never written over
};

// Reads the command line. Returns 0, 1 after a message about a list file
// or a wrong call (the usage on standard error), -1 once the usage was
// asked for (written on standard output).
int ParseArguments(int argc, char** argv, Arguments& args);
