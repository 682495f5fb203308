// The archivers are built without the screen: no terminal library among the
// shared libraries they need (the dynamic section names each one). Nor do
// they need libzip, which brings its compression and crypto libraries at
// every start: pkzip reads and writes archives itself, pkunzip loads it
// only for a member of another method.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "harness/harness.h"

namespace {

// What readelf shows of a program's dynamic section.
std::string DynamicSection(const std::string& path) {
    std::string text;
    FILE* pipe = popen(("readelf -d '" + path + "' 2>&1").c_str(), "r");
    if (!pipe) return text;
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, got);
    pclose(pipe);
    return text;
}

}  // namespace

TEST(ArchiverBuild, NeedsNoTerminalLibrary) {
    for (const char* program : {"pkzip", "pkunzip"}) {
        std::string bytes = ReadHostFile(std::string(TULVEX_BIN_DIR) + "/" + program);
        ASSERT_FALSE(bytes.empty()) << program;
        std::string needed = DynamicSection(std::string(TULVEX_BIN_DIR) + "/" + program);
        ASSERT_NE(needed.find("(NEEDED)"), std::string::npos) << needed;
        EXPECT_EQ(needed.find("libzip"), std::string::npos) << program << needed;
        EXPECT_EQ(bytes.find("libncurses"), std::string::npos) << program;
        EXPECT_EQ(bytes.find("libtinfo"), std::string::npos) << program;
    }
    // The shell itself does need it: the check above would see it.
    EXPECT_NE(ReadHostFile(std::string(TULVEX_BIN_DIR) + "/tulvex").find("libncurses"), std::string::npos);
}
