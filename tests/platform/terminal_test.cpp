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
#include <sstream>
#include <string>
#include <thread>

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
