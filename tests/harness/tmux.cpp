/*
 * Drives real programs by passing command lines to the tmux client through the shell and reading
 * panes back as text. The constructor picks a socket name, and each later command passes it with
 * -L, so sessions share nothing with each other or with a tmux the user runs. RunSteps does the
 * work of a test: it sends the keys of a step, then polls captures until the wanted screen shows,
 * and PastTitle, SelectZipByName and ExitShell are scripts handed to it. The destructor kills what
 * the panes run before it ends the server.
 */
#include "harness/tmux.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <thread>
#include <utility>

namespace {

// Inside single quotes the shell takes everything literally except the quote itself. That one
// closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string Quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

// Returns standard output only. The exit status is dropped, so a failed command looks like one
// that printed nothing, and callers must cope with "".
std::string Run(const std::string& command) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return output;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    pclose(pipe);
    return output;
}

}  // namespace

bool TmuxAvailable() { return std::system("tmux -V >/dev/null 2>&1") == 0; }

// The pane list has to be read first: once the server is gone, nothing here can name the processes
// it started.
void EndTmuxServer(const std::string& tmux) {
    std::istringstream panes(Run(tmux + " list-panes -a -F '#{pane_dead} #{pane_pid}' 2>/dev/null"));
    int dead = 0, pid = 0;
    // Each line is a pair such as "0 4321". A pid of 1 or less must not get through: kill(-1)
    // signals every process the user may signal, and kill(0) the caller's own group.
    while (panes >> dead >> pid)
        if (dead == 0 && pid > 1) {
            // The pane's program leads its own session and process group.
            kill(-pid, SIGKILL);
            kill(pid, SIGKILL);
        }
    std::system((tmux + " kill-server >/dev/null 2>&1").c_str());
}

TmuxSession::TmuxSession(const std::string& command, int cols, int rows, const std::string& term) {
    static int counter = 0;
    // The process id keeps test programs running side by side apart, the counter the sessions
    // within one: the second session of process 812 is tulvex-test-812-2.
    socket = "tulvex-test-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
    // -f /dev/null keeps the user's tmux settings out, and -d starts without a client, so -x and
    // -y give the size. TERM is exported inside the pane because tmux sets its own value there.
    std::string line = "tmux -L " + socket + " -f /dev/null new-session -d -x " + std::to_string(cols) +
                       " -y " + std::to_string(rows) + " -s t " + Quote("export TERM=" + term + "; " + command);
    // Tells only that tmux made the session, not that `command` works. When false, the destructor
    // has no server to end.
    started = std::system(line.c_str()) == 0;
    if (started) {
        // Keep the pane after the program ends, so its last screen can be read.
        std::system(("tmux -L " + socket + " set-option -t t remain-on-exit on >/dev/null 2>&1").c_str());
    }
}

TmuxSession::~TmuxSession() {
    if (started) EndTmuxServer("tmux -L " + socket);
}

// No output leaves the extraction failed, so a missing server gives 0, as does a dead pane: "0
// 4321" yields 4321, "1 4321" yields 0.
int TmuxSession::PanePid() const {
    std::istringstream pane(Run("tmux -L " + socket + " display -p -t t '#{pane_dead} #{pane_pid}' 2>/dev/null"));
    int dead = 1, pid = 0;
    return pane >> dead >> pid && dead == 0 ? pid : 0;
}

std::string TmuxSession::Capture(bool withAttributes) const {
    return Run("tmux -L " + socket + " capture-pane -p " + (withAttributes ? "-e " : "") + "-t t 2>/dev/null");
}

bool TmuxSession::WaitFor(const std::string& text, int timeoutMs, bool withAttributes) const {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        // Each pass takes a fresh capture. The deadline is tested before it, so a timeout of 0
        // returns false without looking at the pane.
        if (Capture(withAttributes).find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

bool TmuxSession::WaitForScreen(const std::vector<std::string>& texts, const std::vector<std::string>& absent,
                                int timeoutMs) const {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        // All texts are tested against this one capture, so texts that show one after another on
        // different screens do not count as a match.
        std::string screen = Capture();
        bool shown = true;
        for (const std::string& text : texts) shown = shown && screen.find(text) != std::string::npos;
        for (const std::string& text : absent) shown = shown && screen.find(text) == std::string::npos;
        if (shown) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

testing::AssertionResult TmuxSession::PastTitle(const std::string& then) const {
    return RunSteps(*this, {{"", "T U L V E X   1.0"}, {"x", then}});
}

testing::AssertionResult TmuxSession::SelectZipByName(const std::string& typed, const std::string& then,
                                                      bool throughSelectMenu) const {
    std::vector<TmuxStep> steps;
    if (throughSelectMenu) steps = {{"M-s", "│Select│"}, {"", "Select ZIP"}, {"s"}};
    else steps = {{"Enter"}};
    // The typed name waits for nothing, so Enter follows at once. Typed sends it literally, so
    // blanks in a name do not split it into keys.
    steps.insert(steps.end(), {{"", " Enter ZIP name "}, {"", "*.ZIP"}, Typed(typed), {"Enter", then}});
    return RunSteps(*this, steps);
}

// The exit code is printed by the command line ShellInPane builds, so this suits only sessions
// whose command prints it the same way.
testing::AssertionResult TmuxSession::ExitShell() const {
    return RunSteps(*this, {{"M-s", "│Select│"}, {"e", "exit code 0"}});
}

TmuxStep::TmuxStep(std::string keys, std::string then, std::vector<std::string> absent)
    : keys(std::move(keys)), then(std::move(then)), absent(std::move(absent)) {}

TmuxStep Typed(std::string text, std::string then, std::vector<std::string> absent) {
    TmuxStep step(std::move(text), std::move(then), std::move(absent));
    step.typed = true;
    return step;
}

// The first text becomes `then`, the rest `more`: A, B, C gives `then` A and `more` B, C. With no
// texts only `absent` is waited for.
TmuxStep Shows(std::string keys, std::vector<std::string> texts, std::vector<std::string> absent) {
    TmuxStep step(std::move(keys), texts.empty() ? std::string() : texts.front(), std::move(absent));
    if (!texts.empty()) step.more.assign(texts.begin() + 1, texts.end());
    return step;
}

TmuxStep Coloured(std::string keys, std::string then) {
    TmuxStep step(std::move(keys), std::move(then));
    step.colours = true;
    return step;
}

TmuxStep Within(int timeoutMs, std::string keys, std::string then, std::vector<std::string> absent) {
    TmuxStep step(std::move(keys), std::move(then), std::move(absent));
    step.timeoutMs = timeoutMs;
    return step;
}

testing::AssertionResult RunSteps(const TmuxSession& tmux, const std::vector<TmuxStep>& steps) {
    for (size_t i = 0; i < steps.size(); ++i) {
        const TmuxStep& step = steps[i];
        if (step.typed) {
            tmux.SendKeys(step.keys, true);
        } else {
            // Splitting at blanks makes "Down Enter" two send-keys calls, and "" none.
            std::istringstream keys(step.keys);
            std::string key;
            while (keys >> key) tmux.SendKeys(key);
        }
        // `more` does not count here: a step with only `more` set would not wait.
        if (step.then.empty() && step.absent.empty()) continue;
        std::vector<std::string> texts;
        if (!step.then.empty()) texts.push_back(step.then);
        texts.insert(texts.end(), step.more.begin(), step.more.end());
        // The coloured wait ignores `more` and `absent`.
        bool shown = step.colours ? tmux.WaitFor(step.then, step.timeoutMs, true)
                                  : tmux.WaitForScreen(texts, step.absent, step.timeoutMs);
        if (shown) continue;
        testing::AssertionResult failed = testing::AssertionFailure();
        failed << "step " << i + 1 << " of " << steps.size() << ": after "
               << (step.keys.empty() ? std::string("no keys") : "keys \"" + step.keys + "\"") << ", \""
               << step.then << "\"";
        for (const std::string& text : step.more) failed << " with \"" << text << "\"";
        failed << " did not show";
        for (const std::string& text : step.absent) failed << " (or \"" << text << "\" stayed)";
        // This capture is taken after the wait ended, so it can be newer than the last one tested.
        return failed << "\n" << tmux.Capture(step.colours);
    }
    return testing::AssertionSuccess();
}

std::string ShellInPane(const std::string& drive, const std::string& program, const std::string& drives,
                        const std::string& environment) {
    std::string run = program.empty() ? std::string(TULVEX_BIN_DIR) + "/tulvex" : program;
    // For drive /d this gives: cd /d && TULVEX_DRIVES='C=/d' PROGRAM; echo "exit code $?"; sleep
    // 30. Only the drives value is quoted; the other parts are read by the shell as they stand,
    // which lets `environment` hold several assignments.
    return "cd " + drive + " && " + environment + (environment.empty() ? "" : " ") + "TULVEX_DRIVES=" +
           Quote(drives.empty() ? "C=" + drive : drives) + " " + run + "; echo \"exit code $?\"; sleep 30";
}

std::string PaneLine(const std::string& screen, int row) {
    size_t at = 0;
    // Steps over row - 1 line ends, so row 3 starts after the second.
    for (int i = 1; i < row && at != std::string::npos; ++i) {
        at = screen.find('\n', at);
        if (at != std::string::npos) ++at;
    }
    if (at == std::string::npos || at >= screen.size()) return {};
    // On a last line without a line end, find gives npos and the count is huge; substr cuts it at
    // the end of the text.
    return screen.substr(at, screen.find('\n', at) - at);
}

// With -l tmux does not look up key names, so "Enter" is typed as five letters. A failed send is
// not reported; it shows when the awaited screen does not come.
void TmuxSession::SendKeys(const std::string& keys, bool literal) const {
    std::system(("tmux -L " + socket + " send-keys -t t " + (literal ? "-l " : "") + Quote(keys) +
                 " >/dev/null 2>&1")
                    .c_str());
}
