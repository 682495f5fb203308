// The folder a bench program runs from: the build's bin folder, where the
// programs it measures stand beside it.
#pragma once

#include <unistd.h>

#include <climits>
#include <string>

// "" when /proc/self/exe cannot be read.
inline std::string OwnFolder() {
    char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return "";
    self[n] = '\0';
    std::string path(self);
    return path.substr(0, path.rfind('/'));
}
