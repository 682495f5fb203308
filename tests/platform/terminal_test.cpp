// The terminal backend on a real terminal: the probe program runs in a
// tmux pane on a private server, and the pane is read back with
// capture-pane (text, and with -e the colours).
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "harness/harness.h"
#include "harness/tmux.h"

namespace {

// One private tmux server with one pane that runs a script; the server is
// killed when the session goes.
class TmuxPane {
public:
    TmuxPane() {
        static int serial = 0;
        socket_ = "tulvex-term-" + std::to_string(getpid()) + "-" + std::to_string(++serial);
    }
    ~TmuxPane() { EndTmuxServer("env -u TMUX tmux -f /dev/null -L " + socket_); }

    // Runs `body` (shell lines) in a pane of `cols` x `rows` with TERM set
    // to `termType`; the script records the terminal modes before and after
    // into files of the temporary folder and then prints SHELL-END.
    void Start(int cols, int rows, const std::string& termType, const std::string& body) {
        std::string script = "export TERM=" + termType + "\n" + "stty -g > " + dir_.Path("before") + "\n" + body +
                             "\necho rc=$?\n" + "stty -g > " + dir_.Path("after") + "\necho SHELL-END\nsleep 600\n";
        dir_.Write("run.sh", script);
        Tmux("new-session -d -x " + std::to_string(cols) + " -y " + std::to_string(rows) + " -s probe 'sh " +
             dir_.Path("run.sh") + "'");
    }

    std::string Capture(bool colours) { return Tmux(std::string("capture-pane -p -t probe") + (colours ? " -e" : "")); }

    // Polls the pane until `shows` holds for it; the last capture is kept
    // for failure messages.
    bool WaitUntil(const std::function<bool(const std::string&)>& shows) {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < until) {
            last_ = Capture(false);
            if (shows(last_)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    bool WaitFor(const std::string& text) {
        return WaitUntil([&](const std::string& screen) { return screen.find(text) != std::string::npos; });
    }
    const std::string& Last() const { return last_; }

    void Keys(const std::string& keys) { Tmux("send-keys -t probe " + keys); }
    std::string Display(const std::string& format) { return Tmux("display -p -t probe '" + format + "'"); }
    bool ModesRestored() { return ReadHostFile(dir_.Path("before")) == ReadHostFile(dir_.Path("after")); }
    std::string Path(const std::string& name) const { return dir_.Path(name); }

    std::string Tmux(const std::string& args) {
        std::string command =
            "env -u TMUX LANG=C.UTF-8 tmux -u -f /dev/null -L " + socket_ + " " + args + " 2>/dev/null";
        std::string out;
        if (FILE* pipe = popen(command.c_str(), "r")) {
            char buf[4096];
            size_t n;
            while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
            pclose(pipe);
        }
        return out;
    }

private:
    std::string socket_;
    TempDir dir_;
    std::string last_;
};

std::string Probe() { return std::string(TULVEX_BIN_DIR) + "/terminal_probe"; }

// The line of `screen` that holds `text`.
std::string LineWith(const std::string& screen, const std::string& text) {
    std::istringstream lines(screen);
    std::string line;
    while (std::getline(lines, line))
        if (line.find(text) != std::string::npos) return line;
    return "";
}

// The key words the probe shows from row 8 on, as one line.
std::string KeyWords(const std::string& screen) {
    std::istringstream lines(screen);
    std::string line, words;
    for (int row = 1; std::getline(lines, line) && row <= 11; ++row) {
        if (row < 8 || line.empty()) continue;
        words += (words.empty() ? "" : " ") + line.substr(0, line.find_last_not_of(' ') + 1);
    }
    return words;
}

bool KeysShown(TmuxPane& pane, const std::string& words) {
    return pane.WaitUntil([&](const std::string& screen) { return KeyWords(screen) == words; });
}

#define SKIP_WITHOUT_TMUX() \
    if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed"

TEST(TerminalBackend, BoxesColoursAndKeysArrive) {
    SKIP_WITHOUT_TMUX();
    TmuxPane pane;
    pane.Start(100, 30, "tmux-256color", "unset NO_COLOR\n" + Probe() + " keys");
    ASSERT_TRUE(pane.WaitFor("READY")) << pane.Last();
    std::string text = pane.Capture(false);
    EXPECT_NE(text.find("╔════════╗\n║ PROBE  ║\n╚════════╝"), std::string::npos) << text;
    EXPECT_NE(text.find("BRIGHT on red ▒►"), std::string::npos) << text;
    EXPECT_NE(text.find("mode 3"), std::string::npos) << text;
    EXPECT_NE(LineWith(text, "bottom-end").find("bottom-end"), std::string::npos) << text;

    // Yellow (bright brown) on blue, bright white on red: PC colours mapped
    // to the terminal's, intensity as the bright colours.
    std::string colours = pane.Capture(true);
    std::string box = LineWith(colours, "╔");
    EXPECT_NE(box.find("\x1b[93m"), std::string::npos) << box;
    EXPECT_NE(box.find("\x1b[44m"), std::string::npos) << box;
    std::string bright = LineWith(colours, "BRIGHT");
    EXPECT_NE(bright.find("\x1b[97m"), std::string::npos) << bright;
    EXPECT_NE(bright.find("\x1b[41m"), std::string::npos) << bright;

    // Keys as tmux sends them for its own terminal type.
    // Each group goes once the probe has shown the one before: a lone
    // Escape must not run into the keys around it.
    const std::string named = "3B00 4400 4800 4B00 4700 4F00 5200 5300 4900 5100 1C0D 0E08 0F09 1519 1F00";
    pane.Keys("F1 F10 Up Left Home End IC DC PPage NPage Enter BSpace Tab C-y M-s");
    ASSERT_TRUE(KeysShown(pane, named)) << pane.Last();
    pane.Keys("Escape");
    ASSERT_TRUE(KeysShown(pane, named + " 011B")) << pane.Last();
    pane.Keys("-l 'é€x'");
    const std::string typed = named + " 011B 0082 2D78";
    ASSERT_TRUE(KeysShown(pane, typed)) << pane.Last();
    EXPECT_NE(pane.Last().find("INS ON"), std::string::npos) << pane.Last();

    // A resize draws the grid again.
    pane.Tmux("resize-window -t probe -x 90 -y 28");
    pane.Keys("z");
    ASSERT_TRUE(KeysShown(pane, typed + " 2C7A")) << pane.Last();
    EXPECT_NE(pane.Last().find("║ PROBE  ║"), std::string::npos) << pane.Last();

    pane.Keys("q");
    ASSERT_TRUE(pane.WaitFor("SHELL-END")) << pane.Last();
    EXPECT_NE(pane.Last().find("PROBE-END\nrc=0"), std::string::npos) << pane.Last();
    EXPECT_EQ(pane.Last().find("╔"), std::string::npos) << "the screen was left behind:\n" << pane.Last();
    EXPECT_EQ(pane.Display("#{alternate_on} #{cursor_flag}"), "0 1\n");
    EXPECT_TRUE(pane.ModesRestored());
}

TEST(TerminalBackend, NoColourGivesMonochromeAndTheFatalMessageStays) {
    SKIP_WITHOUT_TMUX();
    TmuxPane pane;
    pane.Start(80, 25, "tmux-256color", "NO_COLOR=1 " + Probe() + " fatal");
    ASSERT_TRUE(pane.WaitFor("READY")) << pane.Last();
    std::string colours = pane.Capture(true);
    EXPECT_NE(colours.find("mode 7"), std::string::npos) << colours;
    std::string box = LineWith(colours, "╔");
    EXPECT_EQ(box.find("\x1b[44m"), std::string::npos) << box;
    // A lit background is reverse video.
    EXPECT_NE(LineWith(colours, "bottom-end").find("\x1b[7m"), std::string::npos) << colours;

    pane.Keys("Enter");
    ASSERT_TRUE(pane.WaitFor("SHELL-END")) << pane.Last();
    EXPECT_NE(pane.Last().find("Out of memory\nrc=1"), std::string::npos) << pane.Last();
    EXPECT_EQ(pane.Display("#{alternate_on} #{cursor_flag}"), "0 1\n");
    EXPECT_TRUE(pane.ModesRestored());
}

TEST(TerminalBackend, EightColourTerminalShowsIntensityAsBold) {
    SKIP_WITHOUT_TMUX();
    TmuxPane pane;
    pane.Start(80, 25, "screen", "unset NO_COLOR\n" + Probe() + " keys");
    ASSERT_TRUE(pane.WaitFor("READY")) << pane.Last();
    std::string colours = pane.Capture(true);
    std::string bright = LineWith(colours, "BRIGHT");
    EXPECT_NE(bright.find("\x1b[1m"), std::string::npos) << bright;
    EXPECT_NE(bright.find("\x1b[37m"), std::string::npos) << bright;
    EXPECT_NE(bright.find("\x1b[41m"), std::string::npos) << bright;
    EXPECT_NE(colours.find("║ PROBE  ║"), std::string::npos) << colours;
    pane.Keys("q");
    ASSERT_TRUE(pane.WaitFor("SHELL-END")) << pane.Last();
    EXPECT_TRUE(pane.ModesRestored());
}

TEST(TerminalBackend, SignalsAndCrashesRestoreTheTerminal) {
    SKIP_WITHOUT_TMUX();
    struct Case {
        int sig;
        const char* status;  // as the shell reports the probe's end
        bool ignored;        // ignored by the shell that starts the probe
        bool tempStays;      // the probe's temporary file is still there
    };
    // An ending from outside removes the temporary files; a fault (SEGV)
    // only puts the terminal back.
    for (const Case& c : {Case{SIGTERM, "rc=143", false, false}, Case{SIGHUP, "rc=129", false, false},
                          Case{SIGINT, "rc=130", false, false}, Case{SIGSEGV, "rc=139", false, true},
                          Case{SIGUSR1, "rc=138", false, false}, Case{SIGHUP, "PROBE-END\nrc=0", true, false}}) {
        TmuxPane pane;
        TempDir folder;
        std::string trap = c.ignored ? "trap '' HUP\n" : "";
        pane.Start(80, 25, "tmux-256color",
                   "ulimit -c 0\n" + trap + Probe() + " wait " + pane.Path("pid") + " " + folder.path);
        ASSERT_TRUE(pane.WaitFor("READY")) << pane.Last();
        int pid = std::atoi(ReadHostFile(pane.Path("pid")).c_str());
        ASSERT_GT(pid, 0);
        ASSERT_EQ(kill(pid, c.sig), 0);
        if (c.ignored) {
            // An ignored signal is dropped when it is sent; the probe goes
            // on, and a key ends it the ordinary way (the exit status
            // below tells that apart from an end by the signal).
            pane.Keys("x");
        }
        ASSERT_TRUE(pane.WaitFor("SHELL-END")) << pane.Last();
        EXPECT_NE(pane.Last().find(c.status), std::string::npos) << c.sig << "\n" << pane.Last();
        EXPECT_EQ(pane.Last().find("╔"), std::string::npos) << c.sig << "\n" << pane.Last();
        EXPECT_EQ(pane.Display("#{alternate_on} #{cursor_flag}"), "0 1\n") << c.sig;
        EXPECT_TRUE(pane.ModesRestored()) << c.sig;
        EXPECT_EQ(std::filesystem::exists(folder.Path("TMP1.$$$")), c.tempStays) << c.sig;
    }
}

// A capture with attributes (capture-pane -e) as rows of cells, each cell
// its rendition and character ("1,5,fg93,bg44|A", a colour of the 16 also
// when named the 256-colour way), so that two captures of
// one picture compare equal however tmux chose to write the changes between
// cells; the blanks in plain rendition that end a row are left out.
std::vector<std::vector<std::string>> PaneCellRows(const std::string& capture) {
    std::vector<std::vector<std::string>> rows(1);
    std::vector<std::string> cells;
    std::set<int> flags;
    std::string fg = "fg-", bg = "bg-";
    auto endRow = [&] {
        while (!cells.empty() && cells.back() == "fg-,bg-| ") cells.pop_back();
        rows.back() = cells;
        cells.clear();
        rows.emplace_back();
    };
    for (size_t at = 0; at < capture.size();) {
        char ch = capture[at];
        if (ch == '\n') {
            endRow();
            ++at;
        } else if (ch == '\x1b' && at + 1 < capture.size() && capture[at + 1] == '[') {
            size_t end = capture.find_first_not_of("0123456789;", at + 2);
            if (end == std::string::npos) break;
            std::vector<int> numbers;
            std::istringstream list(capture.substr(at + 2, end - at - 2));
            for (std::string number; std::getline(list, number, ';');) numbers.push_back(number.empty() ? 0 : std::atoi(number.c_str()));
            if (numbers.empty()) numbers.push_back(0);
            for (size_t i = 0; capture[end] == 'm' && i < numbers.size(); ++i) {
                int n = numbers[i];
                if (n == 0) {
                    flags.clear();
                    fg = "fg-";
                    bg = "bg-";
                } else if (n >= 1 && n <= 9) {
                    flags.insert(n);
                } else if (n >= 21 && n <= 29) {
                    flags.erase(n == 22 ? 1 : n - 20);
                    if (n == 22) flags.erase(2);
                } else if ((n >= 30 && n <= 37) || (n >= 90 && n <= 97) || n == 39) {
                    fg = n == 39 ? "fg-" : "fg" + std::to_string(n);
                } else if ((n >= 40 && n <= 47) || (n >= 100 && n <= 107) || n == 49) {
                    bg = n == 49 ? "bg-" : "bg" + std::to_string(n);
                } else if ((n == 38 || n == 48) && i + 2 < numbers.size() && numbers[i + 1] == 5) {
                    // The 16 colours named the 256-colour way read as the
                    // same colours.
                    int index = numbers[i + 2], base = n == 38 ? 30 : 40;
                    std::string name = index < 8    ? std::to_string(base + index)
                                       : index < 16 ? std::to_string(base + 60 + index - 8)
                                                    : "5;" + std::to_string(index);
                    (n == 38 ? fg : bg) = (n == 38 ? "fg" : "bg") + name;
                    i += 2;
                }
            }
            at = end + 1;
        } else {
            size_t length = 1;
            while (at + length < capture.size() && (static_cast<unsigned char>(capture[at + length]) & 0xC0) == 0x80) ++length;
            std::string rendition;
            for (int flag : flags) rendition += std::to_string(flag) + ",";
            cells.push_back(rendition + fg + "," + bg + "|" + capture.substr(at, length));
            at += length;
        }
    }
    endRow();
    return rows;
}

// Only the changed cells are sent, with the least the terminal needs:
// after many rounds of scattered changes the picture (characters, colours,
// attributes, cursor) is the one a full repaint of the same grid gives, on
// terminal types that differ in what they offer (standard colour
// sequences or not: rxvt-unicode's are of the 256-colour form, vt100's
// carry padding; 16 or 8 colours or none, erasing with the colour in
// force, a last cell that scrolls) and on a terminal larger than the grid.
TEST(TerminalBackend, ChangedCellsAloneGiveTheWholePicture) {
    SKIP_WITHOUT_TMUX();
    struct Case {
        const char* term;
        const char* environment;
        int cols, rows;
        const char* yellowOnBlue;   // how the terminal shows attribute 0x1E
    };
    const char* colour = "unset NO_COLOR\n";
    const char* sixteen = "fg93,bg44";
    const char* eight = "1,fg33,bg44";
    const char* mono = "1,7,fg-,bg-";   // intensity bold, a lit background reverse
    for (const Case& c : {Case{"tmux-256color", colour, 80, 25, sixteen}, Case{"xterm-256color", colour, 80, 25, sixteen},
                          Case{"screen", colour, 80, 25, eight}, Case{"ansi", colour, 80, 25, eight},
                          Case{"linux", colour, 80, 25, eight}, Case{"vt100", "", 80, 25, mono},
                          Case{"rxvt-unicode-256color", colour, 80, 25, sixteen},
                          Case{"tmux-256color", "export NO_COLOR=1\n", 80, 25, mono},
                          Case{"xterm-256color", colour, 100, 30, sixteen}}) {
        std::string what = std::string(c.term) + " " + c.environment + std::to_string(c.cols);
        TmuxPane pane;
        pane.Start(c.cols, c.rows, c.term, c.environment + Probe() + " scatter");
        // The picture once the whole update has arrived: its last cell
        // shows and two captures in a row agree.
        auto settled = [&](const std::string& phase) {
            pane.WaitUntil([&](const std::string& screen) {
                return screen.find(phase) != std::string::npos && screen.find("LAST-ON") != std::string::npos;
            });
            std::string now = pane.Capture(true), before;
            for (int i = 0; i < 50 && now != before; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                before = now;
                now = pane.Capture(true);
            }
            return now;
        };
        std::string changed = settled("PHASE 1");
        ASSERT_NE(changed.find("PHASE 1"), std::string::npos) << what << "\n" << pane.Last();
        std::string cursor = pane.Display("#{cursor_x} #{cursor_y} #{cursor_flag}");
        pane.Keys("x");
        std::string whole = settled("PHASE 2");
        ASSERT_NE(whole.find("PHASE 2"), std::string::npos) << what << "\n" << pane.Last();
        whole.replace(whole.find("PHASE 2"), 7, "PHASE 1");
        auto changedRows = PaneCellRows(changed), wholeRows = PaneCellRows(whole);
        ASSERT_EQ(changedRows.size(), wholeRows.size()) << what;
        for (size_t row = 0; row < changedRows.size(); ++row) {
            auto text = [](const std::vector<std::string>& cells) {
                std::string all;
                for (const std::string& cell : cells) all += cell + " ";
                return all;
            };
            if (changedRows[row] != wholeRows[row]) {
                ADD_FAILURE() << what << ": row " << row + 1 << " differs\nchanged: " << text(changedRows[row])
                              << "\nwhole:   " << text(wholeRows[row]);
                break;
            }
        }
        // The last cell of the grid shows too, also where writing it
        // would scroll the terminal.
        ASSERT_GE(changedRows.size(), 25u);
        const std::vector<std::string>& bottom = changedRows[24];
        ASSERT_GE(bottom.size(), 7u) << what;
        std::string lastCells;
        for (size_t i = bottom.size() - 7; i < bottom.size(); ++i) lastCells += bottom[i] + " ";
        std::string expected;
        for (char ch : std::string("LAST-ON")) expected += std::string(c.yellowOnBlue) + "|" + ch + " ";
        EXPECT_EQ(bottom.size(), 80u) << what;
        EXPECT_EQ(lastCells, expected) << what;
        EXPECT_EQ(cursor, pane.Display("#{cursor_x} #{cursor_y} #{cursor_flag}")) << what;
        pane.Keys("q");
        ASSERT_TRUE(pane.WaitFor("SHELL-END")) << what << "\n" << pane.Last();
        EXPECT_TRUE(pane.ModesRestored()) << what;
    }
}

TEST(TerminalBackend, SmallTerminalIsRefusedAtStart) {
    SKIP_WITHOUT_TMUX();
    TmuxPane pane;
    pane.Start(60, 20, "tmux-256color", Probe() + " keys");
    ASSERT_TRUE(pane.WaitFor("SHELL-END")) << pane.Last();
    // -J joins the message where the narrow pane wrapped it.
    std::string joined = pane.Tmux("capture-pane -p -J -t probe");
    EXPECT_NE(joined.find("at least 80 x 25 characters; this one has 60 x 20\nrc=1"), std::string::npos) << joined;
    EXPECT_EQ(pane.Display("#{alternate_on}"), "0\n");
    EXPECT_TRUE(pane.ModesRestored());
}

}  // namespace
