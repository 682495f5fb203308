// An archive in a place the user may only read (a read-only mount, another
// user's folder): its members extract and its comment shows, with the work
// files in the user's own folder; an Add is refused by pkzip's own message.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "archiver/archiver_screen_support.h"
#include "archiver/run_archiver.h"
#include "catalogue/archive.h"
#include "comments/comments.h"
#include "harness/harness.h"
#include "platform/disk/drive_table.h"
#include "tools/archiver_support.h"

namespace {

using archtest::AllText;
using archtest::Has;
using archtest::Keys;
using archtest::Leftovers;
using archtest::ProgramDir;
using archtest::TagMembers;
using archtest::UseZip;

// C: holds TEST.ZIP (members A.TXT and B.TXT, comment "kept here") and is
// where the shell starts; D: is the user's, with NEW.TXT and OUT\. The
// place is a tmpfs remounted read-only, or a folder of mode 0555 with the
// shell run as user 65534.
struct ReadOnlyPlace {
    TempDir base, d, cache;
    ProgramDir programs;
    std::unique_ptr<SmallTmpfs> mount;
    std::string c = base.Path("ro");
    bool asNobody;
    std::string skip;

    explicit ReadOnlyPlace(bool readOnlyMount) : asNobody(!readOnlyMount) {
        chmod(base.path.c_str(), 0755);
        chmod(d.path.c_str(), 0777);
        chmod(cache.path.c_str(), 0777);
        d.Write("NEW.TXT", "new\n");
        d.MakeDir("OUT");
        chmod(d.Path("OUT").c_str(), 0777);
        if (readOnlyMount) {
            mount = std::make_unique<SmallTmpfs>(c, "size=200k");
            if (!mount->mounted) {
                skip = mount->why;
                return;
            }
        } else {
            base.MakeDir("ro");
        }
        TempDir source;
        source.Write("A.TXT", "alpha\n");
        source.Write("B.TXT", "beta\n");
        std::string pkzip = archiver_support::Program("pkzip");
        auto run =
            archiver_support::RunTool({pkzip, "-a", c + "/TEST.ZIP", source.Path("A.TXT"), source.Path("B.TXT")}, {});
        EXPECT_EQ(run.exitCode, 0) << run.out;
        archiver_support::ToolEnv input;
        input.input = "kept here\n";
        run = archiver_support::RunTool({pkzip, c + "/TEST.ZIP", "-z"}, input);
        EXPECT_EQ(run.exitCode, 0) << run.out;
        chmod((c + "/TEST.ZIP").c_str(), 0644);
        if (readOnlyMount) {
            if (::mount(nullptr, c.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0)
                skip = "cannot remount read-only";
        } else {
            chmod(c.c_str(), 0555);
        }
    }
    ~ReadOnlyPlace() { chmod(c.c_str(), 0755); }

    HarnessResult Run(const std::string& keys, const std::function<void()>& body) {
        HarnessSetup setup;
        setup.drives = {{'C', c}, {'D', d.path}};
        setup.programHostPath = programs.Program();
        setup.keys = Keys(keys);
        std::string cacheHome = cache.path;
        bool nobody = asNobody;
        return RunHeadless(setup, [body, cacheHome, nobody] {
            setenv("XDG_CACHE_HOME", cacheHome.c_str(), 1);
            if (nobody && geteuid() == 0 && !DropPrivileges()) {
                Report("could not become user 65534");
                return;
            }
            UseZip("C:\\TEST.ZIP");
            body();
            // The work drive is no drive for the user's files.
            Report("work drive %s", DosWorkOnlyDrive() >= 0 ? "mapped" : "none");
        });
    }
    std::string WorkFolder() const { return cache.Path("tulvex/work"); }
};

TEST(ReadOnlyFolder, ExtractCommentViewAndRefusedAdd) {
    struct Case {
        const char* what;
        std::string keys;
        std::function<void()> body;
        const char* shown;   // on the screen afterwards
    } cases[] = {
        {"extract", "N\r",
         [] {
             TagMembers("11");
             RunArchiver(nameList, 2, "D:\\OUT", kModeExtract);
         },
         "Extracting: A.TXT"},
        {"comment view", "\x1b", [] { CommentScreen(kArchiveCommentView); }, "kept here"},
        {"add", "N\r",
         [] {
             std::snprintf(nameList[0].data(), 13, "NEW.TXT");
             tagArray[0] = 1;
             RunArchiver(nameList, 1, "D:\\", kModeAdd);
         },
         "ERROR UPDATING ZIP!"},
    };
    for (bool readOnlyMount : {true, false}) {
        for (const Case& k : cases) {
            std::string what = std::string(readOnlyMount ? "read-only mount, " : "another user's folder, ") + k.what;
            ReadOnlyPlace place(readOnlyMount);
            if (!place.skip.empty()) {
                GTEST_SKIP() << place.skip;
            }
            std::string before = ReadHostFile(place.c + "/TEST.ZIP");
            HarnessResult result = place.Run(k.keys, k.body);
            if (Has(result.report, "could not become")) GTEST_SKIP() << "no user without write permission to run as";
            std::string text = AllText(result, true);
            ASSERT_EQ(result.how, HarnessResult::Returned) << what << text;
            // The work files went to the user's own folder, on a drive of
            // their own, and are gone again.
            EXPECT_TRUE(Has(result.report, "work drive mapped")) << what << text;
            EXPECT_TRUE(Leftovers(place.WorkFolder()).empty()) << what;
            EXPECT_TRUE(Has(text, k.shown)) << what << text;
            for (const char* wrong : {"ERROR READING DRIVE", "ERROR CREATING LIST FILE!", "ERROR OPENING WORK FILE"})
                EXPECT_FALSE(Has(text, wrong)) << what << text;
            EXPECT_EQ(ReadHostFile(place.c + "/TEST.ZIP"), before) << what;
            if (std::string(k.what) == "extract") {
                EXPECT_EQ(ReadHostFile(place.d.Path("OUT/A.TXT")), "alpha\n") << what;
                EXPECT_EQ(ReadHostFile(place.d.Path("OUT/B.TXT")), "beta\n") << what;
                EXPECT_FALSE(Has(text, "ERROR")) << what << text;
            }
            if (std::string(k.what) == "add") {
                // pkzip's own reason, naming the archive.
                const char* reason = readOnlyMount ? "Disk is write-protected" : "Access denied";
                EXPECT_TRUE(Has(text, std::string("C:\\TEST.ZIP: ") + reason)) << what << text;
            }
        }
    }
}

}  // namespace
