// The Extract screen over an output folder of Linux files: a member whose
// name reaches an existing file (letter case aside, through an alias, a
// hidden dot file) is marked and counted for overwriting alike by Enter and
// by the mask, and the extraction never replaces a hidden file.
#include "tree/extract_screen.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "archiver/archiver_screen_support.h"
#include "catalogue/archive.h"
#include "harness/harness.h"
#include "platform/term/kit.h"

namespace fs = std::filesystem;

namespace {

// An entry of the output folder C:\OUT and the member that reaches it.
struct Target {
    const char* onDisk;   // nullptr: nothing there
    const char* member;
    uint8_t mark;         // the mark both ways of tagging give it
};
const std::vector<Target> kTargets = {
    {"FILE1.TXT", "file1.txt", '>'},                  // letter case aside
    {".bashrc", "BASHRC~1", '>'},                     // a hidden file's alias
    {"My Important Notes.txt", "MYIMPO~1.TXT", '>'},  // a visible file's alias
    {nullptr, "NEW.TXT", 0x10},
};
const std::string kCounts =
    "ZIP:  TEST.ZIP       Current:  4       \x10 Create:  1       > Overwrite:  3    ";

std::string OnDiskData(const Target& t) { return std::string("mine: ") + t.onDisk; }
std::string MemberData(const Target& t) { return std::string("from the zip: ") + t.member; }

// C: with OUT holding the targets' files and TEST.ZIP their members; the
// shell's own home and cache folders.
struct ExtractTargets : ::testing::Test {
    TempDir c, home, cache;
    archtest::ProgramDir program;

    void SetUp() override {
        c.MakeDir("OUT");
        int error = 0;
        zip_t* za = zip_open(c.Path("TEST.ZIP").c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        ASSERT_NE(za, nullptr);
        std::vector<std::string> data;
        data.reserve(kTargets.size());
        for (const Target& t : kTargets) {
            if (t.onDisk) c.Write(std::string("OUT/") + t.onDisk, OnDiskData(t));
            data.push_back(MemberData(t));
            zip_source_t* src = zip_source_buffer(za, data.back().data(), data.back().size(), 0);
            ASSERT_GE(zip_file_add(za, t.member, src, ZIP_FL_ENC_CP437), 0);
        }
        ASSERT_EQ(zip_close(za), 0);
    }

    HarnessResult Run(const std::vector<ScriptKey>& keys) {
        HarnessSetup setup;
        setup.drives = {{'C', c.path}};
        setup.startDir = c.Path("OUT");
        setup.programHostPath = program.Program();
        setup.keys = keys;
        return RunHeadless(setup, [&] {
            setenv("HOME", home.path.c_str(), 1);
            setenv("XDG_CACHE_HOME", cache.path.c_str(), 1);
            archtest::UseZip("C:\\TEST.ZIP");
            ExtractScreen();
        });
    }
};

// The list row (5-21, names from column 38) showing `member`; 0 if none.
int RowOf(const ScreenShot& s, const std::string& member) {
    for (int row = 5; row <= 21; ++row)
        if (s.Text(row, 38, 12) == member + std::string(12 - member.size(), ' ')) return row;
    return 0;
}

TEST_F(ExtractTargets, MaskAndEnterMarkAndCountExistingFilesAlike) {
    const ScriptKey enter = K(kKeyEnter), esc = K(kKeyEsc);
    struct Way {
        const char* label;
        std::vector<ScriptKey> tagging;
    };
    const std::vector<Way> ways = {
        {"F6 *.*", {K(KeyF(6)), enter}},
        {"Enter on each", std::vector<ScriptKey>(kTargets.size(), enter)},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.label);
        HarnessResult r = Run(std::vector<ScriptKey>{enter} + way.tagging + std::vector<ScriptKey>{Snap(kKeyEsc), esc});
        ASSERT_EQ(r.how, HarnessResult::Returned) << r.stdErr << r.screen.Dump();
        ASSERT_EQ(r.snapshots.size(), 1u);
        const ScreenShot& s = r.snapshots[0];
        for (const Target& t : kTargets) {
            int row = RowOf(s, t.member);
            ASSERT_NE(row, 0) << t.member << s.Dump();
            EXPECT_EQ(s.Char(row, 37), t.mark) << t.member << s.Dump();
        }
        EXPECT_EQ(s.Text(23, 3, static_cast<int>(kCounts.size())), kCounts) << s.Dump();
    }
}

TEST_F(ExtractTargets, ExtractionNeverReplacesAHiddenFile) {
    HarnessResult r = Run({K(kKeyEnter), K(KeyF(6)), K(kKeyEnter), K(KeyF(10)), K(KeyChar('n')), Snap(kKeyEnter),
                           K(kKeyEsc)});
    ASSERT_EQ(r.how, HarnessResult::Returned) << r.stdErr << r.screen.Dump();
    for (const Target& t : kTargets) {
        std::string expected = t.onDisk == nullptr || t.onDisk[0] != '.' ? MemberData(t) : OnDiskData(t);
        std::string file = c.Path(std::string("OUT/") + (t.onDisk ? t.onDisk : t.member));
        EXPECT_EQ(ReadHostFile(file), expected) << t.member;
    }
    EXPECT_FALSE(fs::exists(c.Path("OUT/BASHRC~1")));
    ASSERT_EQ(r.snapshots.size(), 1u);
    std::string shown;
    for (int row = 1; row <= 25; ++row) shown += r.snapshots[0].Row(row) + "\n";
    EXPECT_NE(shown.find("BASHRC~1: Access denied"), std::string::npos) << shown;
    EXPECT_NE(shown.find("ERROR EXTRACTING FILES!"), std::string::npos) << shown;
}

}  // namespace
