// The archivers are built without the screen: no terminal library among the
// shared libraries they need (the dynamic section names each one). pkzip
// writes archives itself with zlib and needs no libzip either (it brought
// libcrypto and libbz2 to every start).
#include <gtest/gtest.h>

#include <string>

#include "harness/harness.h"

TEST(ArchiverBuild, NeedsNoTerminalLibrary) {
    for (const char* program : {"pkzip", "pkunzip"}) {
        std::string bytes = ReadHostFile(std::string(TULVEX_BIN_DIR) + "/" + program);
        ASSERT_FALSE(bytes.empty()) << program;
        EXPECT_EQ(bytes.find("libncurses"), std::string::npos) << program;
        EXPECT_EQ(bytes.find("libtinfo"), std::string::npos) << program;
    }
    std::string pkzip = ReadHostFile(std::string(TULVEX_BIN_DIR) + "/pkzip");
    EXPECT_NE(pkzip.find("libz.so"), std::string::npos);
    EXPECT_EQ(pkzip.find("libzip.so"), std::string::npos);
    // The shell itself does need it: the check above would see it.
    EXPECT_NE(ReadHostFile(std::string(TULVEX_BIN_DIR) + "/tulvex").find("libncurses"), std::string::npos);
}
