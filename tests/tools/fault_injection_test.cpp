// The archivers with one file-changing call failing: a preloaded library
// (tests/faults/fail_nth.c) counts the calls on the test's folder and fails
// the Nth, for every N until a run makes fewer calls. Whatever fails, each
// file comes out as it was or as a clean run leaves it (an archive old byte
// for byte or a valid new one, no temporary file, no target cut), nothing
// the archive does not hold yet is removed, and exit code 0 means the whole
// change was made. The library's log also shows the order of the calls.
#include <zip.h>

#include <cerrno>
#include <functional>
#include <map>

#include "tools/archiver_support.h"

using namespace archiver_support;

namespace {

// A folder with C: and D: inside, which the library watches.
struct FaultRoot {
    TempDir root;
    std::string c, d;
    FaultRoot() : c(root.Path("c")), d(root.Path("d")) {
        root.MakeDir("c");
        root.MakeDir("d");
    }
    std::string Drives() const { return "C=" + c + ";D=" + d; }
};

// An archive as its members read back (name, comment, data, in order, and
// the archive comment), or "INVALID" when libzip cannot read it whole.
std::string ZipContents(const std::string& path) {
    int error = 0;
    zip_t* za = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (za == nullptr) return "INVALID";
    std::string view;
    int length = 0;
    const char* comment = zip_get_archive_comment(za, &length, ZIP_FL_ENC_RAW);
    view += "comment[" + std::string(comment ? comment : "", static_cast<size_t>(length)) + "]";
    bool whole = true;
    for (zip_int64_t i = 0; whole && i < zip_get_num_entries(za, 0); ++i) {
        zip_uint32_t commentLength = 0;
        const char* memberComment =
            zip_file_get_comment(za, static_cast<zip_uint64_t>(i), &commentLength, ZIP_FL_ENC_RAW);
        view += std::string(" ") + zip_get_name(za, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW) + "[" +
                std::string(memberComment ? memberComment : "", commentLength) + "]=";
        zip_file_t* file = zip_fopen_index(za, static_cast<zip_uint64_t>(i), 0);
        if (file == nullptr) {
            whole = false;
            break;
        }
        char buffer[4096];
        zip_int64_t got;
        while ((got = zip_fread(file, buffer, sizeof buffer)) > 0) view.append(buffer, static_cast<size_t>(got));
        if (got < 0) whole = false;
        zip_fclose(file);
    }
    zip_discard(za);
    return whole ? view : "INVALID";
}

// Every file and folder under `dir`: archives by their contents, other
// files by their bytes, folders as "<dir>".
using FolderState = std::map<std::string, std::string>;
FolderState StateOf(const std::string& dir) {
    FolderState state;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
        std::string relative = std::filesystem::relative(e.path(), dir).string();
        if (e.is_directory())
            state[relative] = "<dir>";
        else if (relative.size() > 4 && relative.compare(relative.size() - 4, 4, ".ZIP") == 0)
            state[relative] = ZipContents(e.path().string());
        else
            state[relative] = ReadHostFile(e.path().string());
    }
    return state;
}

std::string Value(const FolderState& state, const std::string& path) {
    auto it = state.find(path);
    return it == state.end() ? "<absent>" : it->second;
}

struct FaultRun {
    ToolRun run;
    std::string log;
    bool failed = false;    // the Nth call came and was failed
};

// Runs `args` (args[0] "pkzip" or "pkunzip") in C:, the Nth counted call
// failing with `code` (none when `failAt` is 0).
FaultRun RunFailing(const FaultRoot& where, std::vector<std::string> args, const std::string& input, long failAt,
                    int code, const std::vector<std::pair<std::string, std::string>>& more = {}) {
    TempDir logDir;
    std::string log = logDir.Path("log");
    args[0] = Program(args[0].c_str());
    ToolEnv env;
    env.drives = where.Drives();
    env.cwd = where.c;
    env.input = input;
    env.extraEnv = {{"LD_PRELOAD", TULVEX_FAIL_LIBRARY},
                    {"TULVEX_FAIL_UNDER", where.root.path},
                    {"TULVEX_FAIL_AT", std::to_string(failAt)},
                    {"TULVEX_FAIL_ERRNO", std::to_string(code)},
                    {"TULVEX_FAIL_LOG", log}};
    env.extraEnv.insert(env.extraEnv.end(), more.begin(), more.end());
    FaultRun result;
    result.run = RunTool(args, env);
    result.log = ReadHostFile(log);
    result.failed = result.log.find(" FAIL\n") != std::string::npos;
    return result;
}

struct Scenario {
    const char* name;
    std::function<void(const FaultRoot&)> make;   // the files before the run
    std::vector<std::string> args;
    std::string input;                            // standard input
    const char* archive;                          // the archive, relative to the root
};

void MakeSources(const FaultRoot& r) {
    std::filesystem::create_directories(r.c + "/S");
    WriteHost(r.c + "/S/NEW.TXT", "new file\n");
    WriteHost(r.c + "/S/TWO.BIN", NoiseBytes(3000, 5));
    SetMtime(r.c + "/S/NEW.TXT", 1500000000);
    SetMtime(r.c + "/S/TWO.BIN", 1500000000);
    WriteHost(r.c + "/L", "C:\\S\\NEW.TXT\r\nC:\\S\\TWO.BIN\r\n");
}

void MakeOld(const FaultRoot& r) {
    MakeArchive(r.c + "/T.ZIP", {{"OLD.TXT", "old member\n", "a note"}, {"KEEP.BIN", NoiseBytes(2000, 9), ""}},
                false);
}

const std::vector<Scenario>& Scenarios() {
    static const std::vector<Scenario> scenarios = {
        {"add to a new archive", [](const FaultRoot& r) { MakeSources(r); },
         {"pkzip", "-a", "C:\\T.ZIP", "@L"}, "", "c/T.ZIP"},
        {"add", [](const FaultRoot& r) { MakeOld(r); MakeSources(r); },
         {"pkzip", "-a", "C:\\T.ZIP", "@L"}, "", "c/T.ZIP"},
        {"move", [](const FaultRoot& r) { MakeOld(r); MakeSources(r); },
         {"pkzip", "-m", "C:\\T.ZIP", "@L"}, "", "c/T.ZIP"},
        {"delete", [](const FaultRoot& r) { MakeOld(r); },
         {"pkzip", "-d", "C:\\T.ZIP", "OLD.TXT"}, "", "c/T.ZIP"},
        {"archive comment", [](const FaultRoot& r) { MakeOld(r); },
         {"pkzip", "C:\\T.ZIP", "-z"}, "a new comment\n", "c/T.ZIP"},
        {"member comments", [](const FaultRoot& r) { MakeOld(r); WriteHost(r.c + "/CL", "OLD.TXT\r\nKEEP.BIN\r\n"); },
         {"pkzip", "C:\\T.ZIP", "-c", "@CL"}, "first\nsecond\n", "c/T.ZIP"},
        {"extract over old files",
         [](const FaultRoot& r) {
             MakeOld(r);
             WriteHost(r.c + "/UL", "OLD.TXT\r\nKEEP.BIN\r\n");
             WriteHost(r.d + "/OLD.TXT", "what was there\n");
             WriteHost(r.d + "/KEEP.BIN", "x");
         },
         {"pkunzip", "-o", "C:\\T.ZIP", "@UL", "D:\\"}, "", "c/T.ZIP"},
    };
    return scenarios;
}

// Each scenario runs twice: with the swap that puts a new archive in place,
// and as on a file system without it (renameat2 refused with EINVAL), where
// the run falls back to a look at the archive and a rename.
TEST(ArchiverFaults, EveryFailingCallLeavesTheOldStateOrTheNewOne) {
    for (const char* swaps : {"0", "1"}) {
        for (const Scenario& s : Scenarios()) {
            SCOPED_TRACE(std::string(swaps[0] == '1' ? "without renameat2: " : "") + s.name);
            const std::vector<std::pair<std::string, std::string>> more = {{"TULVEX_FAIL_NO_RENAMEAT2", swaps}};
            FolderState before, after;
            {
                FaultRoot clean;
                s.make(clean);
                before = StateOf(clean.root.path);
                FaultRun run = RunFailing(clean, s.args, s.input, 0, 0, more);
                ASSERT_EQ(run.run.exitCode, 0) << s.name << run.run.out;
                after = StateOf(clean.root.path);
                ASSERT_NE(before, after) << s.name;
                ASSERT_NE(Value(after, s.archive), "INVALID") << s.name;
            }
            // Files a change may touch: what either state names.
            std::set<std::string> paths;
            for (const auto& [path, value] : before) paths.insert(path);
            for (const auto& [path, value] : after) paths.insert(path);
            const bool archiveChanges = Value(before, s.archive) != Value(after, s.archive);
            for (int code : {EIO, ENOSPC}) {
                for (long n = 1;; ++n) {
                    ASSERT_LT(n, 400) << s.name << ": the runs never end";
                    FaultRoot where;
                    s.make(where);
                    FaultRun run = RunFailing(where, s.args, s.input, n, code, more);
                    FolderState now = StateOf(where.root.path);
                    std::string what = std::string(s.name) + ", call " + std::to_string(n) + " failing with " +
                                       std::strerror(code) + "\n" + run.run.out + run.log;
                    for (const auto& [path, value] : now)
                        EXPECT_TRUE(paths.count(path)) << what << "left behind: " << path;
                    for (const std::string& path : paths) {
                        std::string value = Value(now, path);
                        EXPECT_TRUE(value == Value(before, path) || value == Value(after, path))
                            << what << path << " is neither old nor new: " << value.substr(0, 200);
                    }
                    // What the archive does not hold yet stays where it was.
                    if (archiveChanges && Value(now, s.archive) == Value(before, s.archive)) {
                        EXPECT_EQ(now, before) << what << "changed although the archive is the old one";
                    }
                    if (run.run.exitCode == 0) {
                        EXPECT_EQ(now, after) << what << "exit code 0 without the change";
                    }
                    if (!run.failed) {
                        EXPECT_EQ(run.run.exitCode, 0) << what;
                        break;
                    }
                }
            }
        }
    }
}

// Lines of the log naming `call` on `path` ("fsync /x/T.ZIP.$$$"), by their
// place in the log.
std::vector<size_t> Places(const std::string& log, const std::string& call, const std::string& path) {
    std::vector<size_t> places;
    std::vector<std::string> lines = SplitLines(log);
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string line = lines[i];
        if (line.size() > 5 && line.compare(line.size() - 5, 5, " FAIL") == 0) line.resize(line.size() - 5);
        size_t space = line.find(' ');
        if (space != std::string::npos && line.substr(space + 1) == call + " " + path) places.push_back(i);
    }
    return places;
}

// The new archive is on the disk before the rename makes it the archive;
// a run that fails removes its temporary file while it still holds the
// lock, so no other run can find the file half made.
TEST(ArchiverFaults, SyncBeforeRenameAndCleanUpBeforeTheLockGoes) {
    const std::string archive = "c/T.ZIP";
    FaultRoot clean;
    MakeOld(clean);
    MakeSources(clean);
    std::string zip = clean.root.Path(archive), temp = zip + ".$$$";
    FaultRun run = RunFailing(clean, {"pkzip", "-a", "C:\\T.ZIP", "@L"}, "", 0, 0);
    ASSERT_EQ(run.run.exitCode, 0) << run.run.out;
    std::vector<size_t> syncs = Places(run.log, "fsync", temp), renames = Places(run.log, "rename", temp + " " + zip);
    ASSERT_FALSE(syncs.empty()) << run.log;
    ASSERT_EQ(renames.size(), 1u) << run.log;
    EXPECT_LT(syncs.back(), renames[0]) << run.log;
    for (const char* change : {"write", "pwrite", "copy_file_range", "ftruncate"}) {
        std::vector<size_t> changes = Places(run.log, change, temp);
        if (!changes.empty()) {
            EXPECT_LT(changes.back(), syncs.back()) << change << "\n" << run.log;
        }
    }

    // The rename fails: the temporary file goes before the archive's last
    // close (which lets the lock go).
    std::string renameLine = SplitLines(run.log)[renames[0]];
    long renameAt = std::atol(renameLine.c_str());
    FaultRoot where;
    MakeOld(where);
    MakeSources(where);
    zip = where.root.Path(archive);
    temp = zip + ".$$$";
    FaultRun failed = RunFailing(where, {"pkzip", "-a", "C:\\T.ZIP", "@L"}, "", renameAt, EIO);
    EXPECT_NE(failed.run.exitCode, 0) << failed.run.out;
    ASSERT_TRUE(failed.failed) << failed.log;
    std::vector<size_t> removed = Places(failed.log, "unlink", temp), closes = Places(failed.log, "close", zip);
    ASSERT_EQ(removed.size(), 1u) << failed.log;
    ASSERT_FALSE(closes.empty()) << failed.log;
    EXPECT_LT(removed[0], closes.back()) << failed.log;
    EXPECT_FALSE(std::filesystem::exists(temp));
}

// A run killed (SIGKILL) at any of its file-changing calls while it
// rewrites an archive with a program before its first member, which the
// rewrite copies first: the next run clears what the killed one left (by
// its mark, not by its first bytes) and makes its change; nothing else is
// left behind and the stub stays.
TEST(ArchiverFaults, ARunKilledMidRewriteNeverBlocksTheNext) {
    const std::string stub = "#!/bin/sh\necho a self-extractor\nexit 0\n";
    auto make = [&stub](const FaultRoot& r) {
        MakeOld(r);
        WriteHost(r.c + "/T.ZIP", stub + ReadHostFile(r.c + "/T.ZIP"));
        // Offsets that count the stub, as a self-extractor's are.
        ASSERT_EQ(RunTool({"zip", "-qA", "T.ZIP"}, ToolEnv{"", r.c, "", false, "", 0, {}}).exitCode, 0);
        MakeSources(r);
    };
    const std::vector<std::string> args = {"pkzip", "-a", "C:\\T.ZIP", "@L"};
    std::string expected;
    {
        FaultRoot clean;
        make(clean);
        ASSERT_EQ(RunFailing(clean, args, "", 0, 0).run.exitCode, 0);
        expected = ZipContents(clean.c + "/T.ZIP");
        ASSERT_NE(expected, "INVALID");
    }
    for (long n = 1;; ++n) {
        ASSERT_LT(n, 400) << "the runs never end";
        FaultRoot where;
        make(where);
        FaultRun killed = RunFailing(where, args, "", n, 0, {{"TULVEX_FAIL_KILL", "1"}});
        std::string what = "killed at call " + std::to_string(n) + "\n" + killed.log;
        if (!killed.failed) {
            EXPECT_EQ(killed.run.exitCode, 0) << what << killed.run.out;
            break;
        }
        EXPECT_EQ(killed.run.exitCode, 128 + SIGKILL) << what << killed.run.out;
        FaultRun next = RunFailing(where, args, "", 0, 0);
        EXPECT_EQ(next.run.exitCode, 0) << what << next.run.out;
        EXPECT_EQ(ZipContents(where.c + "/T.ZIP"), expected) << what;
        EXPECT_EQ(ReadHostFile(where.c + "/T.ZIP").compare(0, stub.size(), stub), 0) << what;
        EXPECT_EQ(Entries(where.c), (std::set<std::string>{"L", "S", "T.ZIP"})) << what;
    }
}

}  // namespace
