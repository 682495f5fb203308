// Archives made by other tools, opened in the real shell one after another
// in one session: Info-ZIP with comments, an empty archive, long and nested
// names, an archive with a program in front of it, Python's zipfile
// output. Each one's status panel must match zipinfo and its members must
// list; a damaged archive gives its message and the shell goes on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "acceptance/acceptance.h"

using namespace acceptance;

namespace {

struct Foreign {
    const char* typed;                    // what the user types in Select ZIP
    const char* file;                     // the file on the drive
    std::vector<const char*> listed;      // rows of View > Files, from row 5
};

// Builds the archives in `dir` with Info-ZIP and Python; false when a tool
// failed.
bool MakeArchives(const TempDir& dir) {
    std::string script =
        "set -e; cd " + dir.path +
        "; mkdir -p src/'a fairly long folder/another level' src/src"
        "; printf 'hello world\\n%.0s' $(seq 200) > 'src/a fairly long folder/another level/some long file name.text'"
        "; echo 'int main(){}' > src/src/main.c"
        "; printf 'alpha\\n%.0s' $(seq 50) > src/ALPHA.TXT; printf bravo > src/BRAVO.TXT"
        "; touch -t 200001011230 src/ALPHA.TXT src/BRAVO.TXT"
        "; cd src"
        "; printf 'first note\\nsecond note\\n' | zip -q -c ../INFOZIP.ZIP ALPHA.TXT BRAVO.TXT"
        "; echo 'archive comment line' | zip -q -z ../INFOZIP.ZIP"
        "; zip -q -r ../LONG.ZIP 'a fairly long folder' src"
        "; zip -q ../part.zip ALPHA.TXT BRAVO.TXT; cd .."
        "; head -c 7000 /bin/sh > SFX.ZIP; cat part.zip >> SFX.ZIP; rm part.zip; zip -q -A SFX.ZIP"
        "; printf 'PK\\005\\006\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0' > EMPTY.ZIP"
        "; { printf XXXX; tail -c +5 INFOZIP.ZIP | head -c -40; } > BROKEN.ZIP"
        "; python3 -c \"import zipfile\n"
        "with zipfile.ZipFile('PY.ZIP', 'w') as z:\n"
        "    z.writestr(zipfile.ZipInfo('hello.txt', (2001, 2, 3, 4, 5, 6)), 'hello ' * 300, "
        "compress_type=zipfile.ZIP_DEFLATED)\n"
        "    z.writestr(zipfile.ZipInfo('data/numbers.bin', (2010, 10, 10, 10, 10, 10)), bytes(range(256)) * 4)\n"
        "    z.comment = b'made by python'\""
        "; rm -rf src";
    Ran ran = Sh(script);
    if (ran.status != 0) std::fprintf(stderr, "%s\n", ran.output.c_str());
    return ran.status == 0;
}

}  // namespace

TEST(Acceptance, ArchivesFromOtherToolsOpenAndList) {
    if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
    if (!Have("zip unzip zipinfo python3")) GTEST_SKIP() << "Info-ZIP's zip, unzip, zipinfo or python3 is missing";
    TempDir drive;
    ASSERT_TRUE(MakeArchives(drive));
    TmuxSession tmux(ShellInPane(drive.path));
    ASSERT_TRUE(tmux.started);
    ASSERT_TRUE(tmux.PastTitle("F1 - Help"));

    const Foreign archives[] = {
        {"infozip", "INFOZIP.ZIP", {"  ALPHA.TXT        01/01/00       12:30am          300", "  BRAVO.TXT"}},
        // Folders and nested files show by aliases of their last parts.
        {"long", "LONG.ZIP", {"  AFAIRL~1", "  ANOTHE~1", "  MAIN~1.C", "  SOMELO~1.TEX     ", "  SRC~1"}},
        {"sfx", "SFX.ZIP", {"  ALPHA.TXT", "  BRAVO.TXT"}},
        {"py", "PY.ZIP", {"  NUMBER~1.BIN     10/10/10       10:10am         1024", "  hello.txt        02/03/01        4:05am"}},
        {"empty", "EMPTY.ZIP", {}},
    };
    for (const Foreign& a : archives) {
        SCOPED_TRACE(a.file);
        std::string host = drive.Path(a.file);
        ZipTotals expected = ZipInfoTotals(host);
        ASSERT_GE(expected.files, 0) << Sh("zipinfo -t " + host).output;
        ASSERT_TRUE(tmux.SelectZipByName(a.typed, "ZIP IN USE", true));
        ASSERT_TRUE(tmux.WaitFor(std::string("C:\\") + a.file)) << tmux.Capture();
        EXPECT_TRUE(PanelShows(tmux, expected)) << tmux.Capture();
        EXPECT_TRUE(ArchiveTests(host) || expected.files == 0);

        ASSERT_TRUE(RunSteps(tmux, {{"M-v", "ZIP Comment"}, {"f"}}));
        if (a.listed.empty()) {
            ASSERT_TRUE(RunSteps(tmux, {
                {"", "ZIP FILE IS EMPTY"},
                {"", "│View│"},
            }));
            continue;
        }
        ASSERT_TRUE(RunSteps(tmux, {
            {"", "F9-Comments"},
            {"", std::string("ZIP:  ") + a.file},
        }));
        std::string view = SettledCapture(tmux);
        for (size_t i = 0; i < a.listed.size(); ++i)
            EXPECT_EQ(PaneLine(view, 5 + static_cast<int>(i)).find(a.listed[i]), 3u) << view;  // after "║"
        EXPECT_EQ(PaneLine(view, 5 + static_cast<int>(a.listed.size())).find_first_not_of(" ║"), std::string::npos)
            << view;
        ASSERT_TRUE(RunSteps(tmux, {{"Escape", "│View│"}}));
    }

    // Info-ZIP's comments: the member comments beside their names.
    ASSERT_TRUE(tmux.SelectZipByName("infozip", "ZIP IN USE", true));
    ASSERT_TRUE(tmux.WaitFor("C:\\INFOZIP.ZIP")) << tmux.Capture();   // "ZIP IN USE" was there before
    ASSERT_TRUE(RunSteps(tmux, {
        {"M-v", "ZIP Comment"},
        {"f", "F9-Comments"},
        {"F9", "second note"},
    }));
    std::string comments = SettledCapture(tmux);
    EXPECT_NE(PaneLine(comments, 5).find("ALPHA.TXT       first note"), std::string::npos) << comments;
    EXPECT_NE(PaneLine(comments, 6).find("BRAVO.TXT       second note"), std::string::npos) << comments;
    ASSERT_TRUE(RunSteps(tmux, {{"Escape", "│View│"}}));

    // The damaged archive: its message, then no ZIP in use, and the shell
    // goes on to open the next one.
    ASSERT_FALSE(ArchiveTests(drive.Path("BROKEN.ZIP")));
    ASSERT_TRUE(tmux.SelectZipByName("broken", "NOT A ZIP FILE", true));
    ASSERT_TRUE(tmux.WaitFor("│Select│")) << tmux.Capture();
    EXPECT_EQ(tmux.Capture().find("ZIP IN USE"), std::string::npos) << tmux.Capture();
    ASSERT_TRUE(tmux.SelectZipByName("py", "ZIP IN USE", true));
    ASSERT_TRUE(tmux.WaitFor("2,824")) << tmux.Capture();
    ASSERT_TRUE(tmux.ExitShell());
}
