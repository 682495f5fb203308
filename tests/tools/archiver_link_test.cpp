// The archivers are built without the screen: no terminal library among the
// shared libraries they need (the dynamic section names each one). pkzip
// reads and writes archives itself and needs no libzip either (which
// brings its compression and crypto libraries at every start); pkunzip
// reads members of other methods through it.
#include <gtest/gtest.h>

#include <string>

#include "harness/harness.h"

TEST(ArchiverBuild, NeedsNoTerminalLibrary) {
    for (const char* program : {"pkzip", "pkunzip"}) {
        std::string bytes = ReadHostFile(std::string(TULVEX_BIN_DIR) + "/" + program);
        ASSERT_FALSE(bytes.empty()) << program;
        EXPECT_EQ(bytes.find("libzip.so") != std::string::npos, std::string(program) == "pkunzip") << program;
        EXPECT_EQ(bytes.find("libncurses"), std::string::npos) << program;
        EXPECT_EQ(bytes.find("libtinfo"), std::string::npos) << program;
    }
    // The shell itself does need it: the check above would see it.
    EXPECT_NE(ReadHostFile(std::string(TULVEX_BIN_DIR) + "/tulvex").find("libncurses"), std::string::npos);
}
