// The shortening rule for member names, as the reader and the archivers
// share it.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "catalogue/archive.h"

namespace {

std::vector<std::string> Shown(const std::vector<std::string>& stored) {
    std::vector<std::string_view> views(stored.begin(), stored.end());
    std::vector<MemberNameKey> keys(stored.size());
    ShortMemberNames(views, keys);
    std::vector<std::string> names;
    for (const MemberNameKey& key : keys) names.push_back(key.name);
    return names;
}

}  // namespace

TEST(MemberNames, KeptOrAliasedOneByOne) {
    struct Case {
        std::string stored;
        const char* shown;
    } cases[] = {
        {"readme.txt", "readme.txt"},              // as stored, case kept
        {"ABCDEFGHIJ.K", "ABCDEFGHIJ.K"},          // 12 bytes, not 8.3, still kept
        {"my file.txt", "my file.txt"},
        {"\x81\x94.TXT", "\x81\x94.TXT"},          // code page 437 letters
        {"thirteen.text", "THIRTE~1.TEX"},
        {"docs/readme.txt", "README~1.TXT"},       // a path always aliases
        {"a\\b\\c.d", "C~1.D"},
        {"dir/sub/", "SUB~1"},                     // directory entry: its own name
        {"x/.profile", "PROFIL~1"},                // a leading dot starts no extension
        {"x/archive.tar.gz", "ARCHIV~1.GZ"},       // the last extension
        {"x/my file+1.c++", "MYFILE~1.C"},         // illegal characters dropped
        {"", "~1"},
        {std::string("tab\there"), "TABHER~1"},
        {std::string("nul\0in", 6), "NULIN~1"},
        {"/", "~1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Shown({c.stored}), std::vector<std::string>{c.shown}) << c.stored;
        EXPECT_EQ(MemberNameKept(c.stored), c.stored == c.shown) << c.stored;
    }
}

TEST(MemberNames, AliasesTakeTheLowestFreeNumberInDirectoryOrder) {
    // Kept names are reserved first, letter case ignored; aliases follow the
    // directory order, whatever order the names would sort in.
    EXPECT_EQ(Shown({"z/readme.txt", "README~2.TXT", "a/readme.txt", "readme~3.txt", "m/Readme.txt"}),
              (std::vector<std::string>{"README~1.TXT", "README~2.TXT", "README~4.TXT", "readme~3.txt",
                                        "README~5.TXT"}));
}

TEST(MemberNames, LargeNumbersShortenTheBase) {
    std::vector<std::string> stored(12, "d/longname.txt");
    std::vector<std::string> shown = Shown(stored);
    EXPECT_EQ(shown[0], "LONGNA~1.TXT");
    EXPECT_EQ(shown[8], "LONGNA~9.TXT");
    EXPECT_EQ(shown[9], "LONGN~10.TXT");
    EXPECT_EQ(shown[11], "LONGN~12.TXT");
    std::vector<std::string> many(1000, "d/x");
    EXPECT_EQ(Shown(many).back(), "X~1000");
}

TEST(MemberNames, TwoStepsMatchTheWholeDirectoryCall) {
    std::vector<std::string> stored = {"a/one.txt", "one.txt", "b/one.txt"};
    std::vector<MemberNameKey> keys(stored.size());
    for (size_t i = 0; i < stored.size(); ++i) MakeMemberNameKey(stored[i], keys[i]);
    EXPECT_TRUE(keys[0].alias);
    EXPECT_STREQ(keys[0].name, "");
    NumberMemberAliases(keys);
    EXPECT_STREQ(keys[0].name, "ONE~1.TXT");
    EXPECT_STREQ(keys[1].name, "one.txt");
    EXPECT_STREQ(keys[2].name, "ONE~2.TXT");
}
