// RunArchiver and the comment save over an archive rewritten in place after
// it was read (same file, same inode, other contents): nothing runs on it,
// "ZIP FILE CHANGED", and the archive is read again. And the identity the
// archivers are handed in TULVEX_EXPECT_ZIP.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "archiver/archiver_screen_support.h"
#include "archiver/run_archiver.h"
#include "catalogue/archive.h"
#include "comments/comments.h"
#include "harness/harness.h"
#include "lists/list_support.h"
#include "platform/term/headless.h"
#include "platform/term/keyboard.h"
#include "tools/archiver_support.h"

namespace {

using archiver_support::FixtureMember;
using archiver_support::MakeArchive;
using archtest::Leftovers;
using archtest::MemberNames;
using archtest::ProgramDir;
using archtest::TagMembers;
using archtest::UseZip;

// An archive written an hour ago, so that a rewrite now moves its time.
void MakeOldArchive(const std::string& path, const std::vector<FixtureMember>& members) {
    MakeArchive(path, members);
    archiver_support::SetMtime(path, std::time(nullptr) - 3600);
}

// What `cp other.zip IN_USE.ZIP` does: the same file, truncated and written.
void RewriteInPlace(const std::string& path, const std::string& bytes) {
    struct stat before, after;
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    int fd = open(path.c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    ASSERT_EQ(before.st_ino, after.st_ino);
}

std::string AllText(const HarnessResult& result) {
    std::string text;
    for (const ScreenShot& shot : result.snapshots) text += shot.Dump();
    return text + result.screen.Dump();
}

std::vector<FixtureMember> Plain(const std::vector<std::string>& names, const std::string& prefix = "") {
    std::vector<FixtureMember> members;
    for (const std::string& name : names) members.push_back({name, prefix + name + " data\n", ""});
    return members;
}

// The user tagged what the screens showed; then another program rewrote the
// archive. Delete would remove y/longfile2.txt (now LONGFI~1.TXT), Erase
// members never shown, the second pass an F1.TXT that was not extracted.
TEST(RunArchiverIdentity, ArchiveRewrittenInPlaceRunsNothing) {
    struct Case {
        const char* what;
        char mode;
        std::vector<FixtureMember> read, rewritten;
        const char* tags;
        std::vector<ScriptKey> keys;
        bool atSnapshot;       // rewritten at the first snapshot key, else before the run
        bool onProgramScreen;  // the message is printed there, else a message box
        const char* membersAfter;
    } cases[] = {
        {"delete of an alias", kModeDelete, Plain({"x/longfile1.txt", "y/longfile2.txt", "keep.txt"}),
         Plain({"y/longfile2.txt", "x/longfile1.txt", "keep.txt"}), "100", {}, false, false,
         "LONGFI~1.TXT,LONGFI~2.TXT,keep.txt"},
        {"erase after more members came", kModeDelete, Plain({"A.TXT", "B.TXT", "C.TXT"}),
         Plain({"A.TXT", "B.TXT", "C.TXT", "D.TXT", "E.TXT", "F.TXT", "G.TXT", "H.TXT", "I.TXT", "J.TXT"}), "111",
         {Snap(KeyChar('Y'))}, true, false, "A.TXT,B.TXT,C.TXT,D.TXT,E.TXT,F.TXT,G.TXT,H.TXT,I.TXT,J.TXT"},
        {"extract and erase, same sizes", kModeExtract, Plain({"A.TXT", "B.TXT", "C.TXT"}),
         Plain({"A.TXT", "B.TXT", "C.TXT"}, "x"), "111", {K(KeyChar('Y')), Snap(KeyChar('Y'))}, true, false,
         "A.TXT,B.TXT,C.TXT"},
        {"second pass after F1.TXT changed", kModeExtract, Plain({"F1.TXT", "F2.TXT"}),
         Plain({"F1.TXT", "F2.TXT"}, "other "), "10", {K(KeyChar('Y')), Snap(KeyChar('D')), Snap(kKeyEnter)}, true,
         true, "F1.TXT,F2.TXT"},
    };
    for (const Case& k : cases) {
        TempDir c, d, spare;
        MakeOldArchive(c.Path("TEST.ZIP"), k.read);
        MakeArchive(spare.Path("NEW.ZIP"), k.rewritten);
        const std::string rewritten = ReadHostFile(spare.Path("NEW.ZIP"));
        const std::string zip = c.Path("TEST.ZIP");
        ProgramDir programs;
        HarnessSetup setup;
        setup.drives = {{'C', c.path}, {'D', d.path}};
        setup.programHostPath = programs.Program();
        setup.keys = k.keys;
        const Case* kc = &k;
        HarnessResult result = RunHeadless(setup, [kc, zip, rewritten] {
            listtest::WatchMessages();
            UseZip("C:\\TEST.ZIP");
            TagMembers(kc->tags);
            auto rewrite = [zip, rewritten] { RewriteInPlace(zip, rewritten); };
            if (kc->atSnapshot)
                AtNextSnapshot(rewrite);
            else
                rewrite();
            RunArchiver(nameList, archive.memberCount, "D:\\", kc->mode);
            Report("messages %s members %s", listtest::messageLog.c_str(), MemberNames().c_str());
        });
        ASSERT_EQ(result.how, HarnessResult::Returned) << k.what << AllText(result);
        EXPECT_EQ(ReadHostFile(zip), rewritten) << k.what;
        std::string message = k.onProgramScreen ? "" : "ZIP FILE CHANGED;";
        EXPECT_EQ(result.report, "messages " + message + " members " + k.membersAfter + "\n") << k.what;
        if (k.onProgramScreen) {
            EXPECT_NE(result.snapshots.back().Dump().find("ZIP FILE CHANGED"), std::string::npos) << AllText(result);
        }
        EXPECT_TRUE(Leftovers(c.path).empty()) << k.what;
    }
}

// Member comments typed for what was read, saved after the archive was
// rewritten with its members in the other order: the comments would land on
// the wrong members. Rewritten before the screen opens, the screen would
// show comments read at the old reading's places. pkzip is not run either
// way, and the archive is read again.
TEST(RunArchiverIdentity, CommentScreenOnARewrittenArchiveRunsNothing) {
    for (bool beforeOpening : {false, true}) {
        TempDir c, spare;
        MakeOldArchive(c.Path("T.ZIP"), {{"x/longfile1.txt", "one", ""}, {"y/longfile2.txt", "two", ""}});
        MakeArchive(spare.Path("NEW.ZIP"),
                    {{"y/longfile2.txt", "two", ""}, {"x/longfile1.txt", "one", ""}, {"z.txt", "three", ""}});
        const std::string rewritten = ReadHostFile(spare.Path("NEW.ZIP"));
        const std::string zip = c.Path("T.ZIP");
        ProgramDir programs;
        HarnessSetup setup;
        setup.drives = {{'C', c.path}};
        setup.programHostPath = programs.Program();
        setup.keys = {K(KeyChar('x')), Snap(KeyF(10)), K(kKeyEnter)};
        HarnessResult r = RunHeadless(setup, [zip, rewritten, beforeOpening] {
            listtest::WatchMessages();
            UseZip("C:\\T.ZIP");
            if (beforeOpening) RewriteInPlace(zip, rewritten);
            else AtNextSnapshot([zip, rewritten] { RewriteInPlace(zip, rewritten); });
            CommentScreen(kMemberComments);
            Report("messages %s members %d", listtest::messageLog.c_str(), archive.memberCount);
        });
        ASSERT_EQ(r.how, HarnessResult::Returned) << beforeOpening << r.screen.Dump();
        EXPECT_EQ(r.report, "messages ZIP FILE CHANGED; members 3\n") << beforeOpening;
        // Opened on the rewritten archive, the screen would have read F10
        // (the marked key); refused before opening, no key is read.
        EXPECT_EQ(r.snapshots.size(), beforeOpening ? 0u : 1u) << beforeOpening;
        EXPECT_EQ(ReadHostFile(zip), rewritten) << beforeOpening;
        EXPECT_TRUE(Leftovers(c.path).empty()) << beforeOpening;
    }
}

// Each archiver run on an existing archive is handed the identity read
// (device, inode, size, modification and change time) in TULVEX_EXPECT_ZIP;
// a run on a new ZIP none, even when the shell itself was given one. An Add
// hands pkzip its source's identity in TULVEX_EXPECT_FILES; no other run
// gets one, whatever the shell was given.
TEST(RunArchiverIdentity, ArchiversAreHandedTheIdentityRead) {
    struct Case {
        const char* what;
        char mode;
        bool newZip;
        const char* keys;
        const char* programs;   // the programs run, in order
    } cases[] = {
        {"delete", kModeDelete, false, "", "pkzip"},
        {"extract, delete after", kModeExtract, false, "YD", "pkunzip pkzip"},
        {"add to a new ZIP", kModeAdd, true, "N", "pkzip"},
    };
    for (const Case& k : cases) {
        TempDir c, d;
        c.Write("SRC/NEW.TXT", "new\n");
        if (!k.newZip) MakeOldArchive(c.Path("TEST.ZIP"), Plain({"A.TXT", "B.TXT"}));
        ProgramDir programs;
        for (const char* name : {"pkzip", "pkunzip"}) {
            std::string real = programs.dir.Path(name);
            std::rename(real.c_str(), (real + ".real").c_str());
            programs.dir.Write(name, "#!/bin/sh\n"
                                     "printf '%s %s %s\\n' \"$(basename \"$0\")\" \"${TULVEX_EXPECT_ZIP-unset}\" "
                                     "\"${TULVEX_EXPECT_FILES-unset}\" >> '" +
                                         programs.log + "'\nexec '" + real + ".real' \"$@\"\n");
            chmod(real.c_str(), 0755);
        }
        std::string expected = "unset";
        if (!k.newZip) {
            struct stat st;
            ASSERT_EQ(stat(c.Path("TEST.ZIP").c_str(), &st), 0);
            char text[200];
            std::snprintf(text, sizeof text, "%llu %llu %lld %lld %ld %lld %ld",
                          static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino),
                          static_cast<long long>(st.st_size), static_cast<long long>(st.st_mtim.tv_sec),
                          st.st_mtim.tv_nsec, static_cast<long long>(st.st_ctim.tv_sec), st.st_ctim.tv_nsec);
            expected = text;
        }
        std::string files = "unset";
        if (k.mode == kModeAdd) {
            struct stat st;
            ASSERT_EQ(stat(c.Path("SRC/NEW.TXT").c_str(), &st), 0);
            files = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
        }
        HarnessSetup setup;
        setup.drives = {{'C', c.path}, {'D', d.path}};
        setup.programHostPath = programs.Program();
        for (const char* key = k.keys; *key != '\0'; ++key) setup.keys.push_back(K(KeyChar(*key)));
        setup.keys.push_back(K(kKeyEnter));
        const Case* kc = &k;
        HarnessResult result = RunHeadless(setup, [kc] {
            setenv("TULVEX_EXPECT_ZIP", "1 2 3 4 5 6 7", 1);
            setenv("TULVEX_EXPECT_FILES", "1:2", 1);
            if (kc->newZip) {
                std::snprintf(archive.zipPath, sizeof archive.zipPath, "C:\\TEST.ZIP");
                std::snprintf(archive.zipName, sizeof archive.zipName, "TEST.ZIP");
                archive.newZip = 1;
                std::snprintf(nameList[0].data(), 13, "NEW.TXT");
                tagArray[0] = 1;
                RunArchiver(nameList, 1, "C:\\SRC", kc->mode);
            } else {
                UseZip("C:\\TEST.ZIP");
                TagMembers("10");
                RunArchiver(nameList, archive.memberCount, "D:\\", kc->mode);
            }
        });
        ASSERT_EQ(result.how, HarnessResult::Returned) << k.what << AllText(result);
        std::string log;
        std::string names = k.programs;
        for (size_t at = 0; at <= names.size();) {
            size_t end = names.find(' ', at);
            if (end == std::string::npos) end = names.size();
            log += names.substr(at, end - at) + " " + expected + " " + files + "\n";
            at = end + 1;
        }
        EXPECT_EQ(ReadHostFile(programs.log), log) << k.what;
    }
}

}  // namespace
