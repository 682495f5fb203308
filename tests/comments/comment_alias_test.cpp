// The comment screens over an alias that comes to name another file:
// PROJEC~1.ZIP is read, then project-v1.zip goes and the same alias names
// project-v2.zip. Its comments must neither be shown as the ZIP's nor be
// changed by pkzip.
#include <gtest/gtest.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "catalogue/archive.h"
#include "comments/comments.h"
#include "harness/harness.h"
#include "lists/list_support.h"
#include "platform/term/headless.h"
#include "platform/term/keyboard.h"
#include "tools/archiver_support.h"

namespace {

using archiver_support::Entries;
using archiver_support::MakeArchive;

TEST(CommentScreenFaults, AliasThatComesToNameAnotherFile) {
    struct Case {
        const char* what;
        int type;
        bool whileEditing;   // removed at the F10 key, else before the screen opens
        const char* message;
    } cases[] = {
        // Not the file read: the screen does not open on it, or the save runs
        // nothing; the archive is read again either way.
        {"member comments, before opening", kMemberComments, false, "ZIP FILE CHANGED"},
        {"archive comment, before opening", kArchiveCommentEdit, false, "ZIP FILE CHANGED"},
        {"member comments, before saving", kMemberComments, true, "ZIP FILE CHANGED"},
        {"archive comment, before saving", kArchiveCommentEdit, true, "ZIP FILE CHANGED"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        MakeArchive(dir.Path("project-v1.zip"), {{"A.TXT", "one a", "v1 note"}, {"B.TXT", "one b", ""}});
        MakeArchive(dir.Path("project-v2.zip"), {{"A.TXT", "two a", "v2 note"}, {"B.TXT", "two b", ""}});
        const std::string v1 = dir.Path("project-v1.zip");
        const std::string v2 = ReadHostFile(dir.Path("project-v2.zip"));
        HarnessSetup setup;
        setup.drives = {{'C', dir.path}};
        setup.keys = {K(KeyChar('x')), Snap(KeyF(10)), K(kKeyEnter)};
        const int type = c.type;
        const bool whileEditing = c.whileEditing;
        HarnessResult r = RunHeadless(setup, [type, whileEditing, v1] {
            listtest::WatchMessages();
            std::snprintf(archive.zipPath, sizeof archive.zipPath, "C:\\PROJEC~1.ZIP");
            std::snprintf(archive.zipName, sizeof archive.zipName, "PROJEC~1.ZIP");
            archive.newZip = 0;
            ReadZipDirectory();
            if (whileEditing)
                AtNextSnapshot([v1] { unlink(v1.c_str()); });
            else
                unlink(v1.c_str());
            CommentScreen(type);
            Report("messages %s", listtest::messageLog.c_str());
        });
        ASSERT_EQ(r.how, HarnessResult::Returned) << c.what << r.screen.Dump();
        EXPECT_EQ(r.report, std::string("messages ") + c.message + ";\n") << c.what;
        EXPECT_EQ(ReadHostFile(dir.Path("project-v2.zip")), v2) << c.what;
        EXPECT_EQ(Entries(dir.path), std::set<std::string>{"project-v2.zip"}) << c.what;
    }
}

}  // namespace
