// A real terminal for end-to-end tests: a private tmux server with one
// 80 x 25 pane running a command, read back with capture-pane.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

struct TmuxSession {
    std::string socket;   // private server name (tmux -L)
    bool started = false;

    // Starts `command` (run by tmux's own shell: a test-only fixture) in a
    // pane of the given size with TERM set to `term`.
    TmuxSession(const std::string& command, int cols = 80, int rows = 25,
                const std::string& term = "xterm-256color");
    ~TmuxSession();
    TmuxSession(const TmuxSession&) = delete;
    TmuxSession& operator=(const TmuxSession&) = delete;

    // The pane's text; with escapes when `withAttributes` (capture-pane -e).
    std::string Capture(bool withAttributes = false) const;
    // Polls the pane until it holds `text` or `timeoutMs` passes. The wait
    // is long enough for a loaded machine: it ends as soon as the text is
    // there.
    bool WaitFor(const std::string& text, int timeoutMs = kWaitMs, bool withAttributes = false) const;
    // Polls the pane until it holds every one of `texts` and none of
    // `absent`: a screen told apart from the one before it.
    bool WaitForScreen(const std::vector<std::string>& texts, const std::vector<std::string>& absent = {},
                       int timeoutMs = kWaitMs) const;
    static constexpr int kWaitMs = 30000;
    // Sends keys as tmux send-keys names ("Escape", "F1", "x") or literal text.
    void SendKeys(const std::string& keys, bool literal = false) const;
    // Process id of the pane's program, 0 when there is none.
    int PanePid() const;

    // Steps of the shell shared by the tests; each fails as soon as a
    // screen it waits for does not come, with the step and the pane.
    // The title screen, then a key to the menu bar, which shows `then`.
    testing::AssertionResult PastTitle(const std::string& then = "Select ZIP") const;
    // Select ZIP: Enter on the highlighted Select ZIP (the menu bar as the
    // title leaves it) or, `throughSelectMenu`, Alt-S and "s" from anywhere
    // in the menu bar; then the prompt, `typed` over the "*.ZIP" mask,
    // Enter, and `then` shows.
    testing::AssertionResult SelectZipByName(const std::string& typed, const std::string& then = "ZIP IN USE",
                                             bool throughSelectMenu = false) const;
    // Select > Exit from the menu bar; the pane shows exit code 0.
    testing::AssertionResult ExitShell() const;
};

// One step of a script run in a pane: `keys`, then the screen that must
// follow, which holds `then` and none of `absent`.
struct TmuxStep {
    // Send-keys names, one key a word ("Down Enter" sends Down, then Enter,
    // each on its own), or with `typed` text sent as it stands. "" sends
    // nothing: the step only waits.
    std::string keys;
    // "" (with no `absent`) waits for nothing: the next step's keys go to
    // the same screen.
    std::string then;
    std::vector<std::string> absent;
    // Texts the same screen holds besides `then`.
    std::vector<std::string> more;
    bool typed = false;
    // `then` alone is looked for, in the capture with its attribute escapes.
    bool colours = false;
    int timeoutMs = TmuxSession::kWaitMs;

    TmuxStep(std::string keys, std::string then = "", std::vector<std::string> absent = {});
};

// A step whose keys are text typed as it stands.
TmuxStep Typed(std::string text, std::string then = "", std::vector<std::string> absent = {});
// A step whose screen holds all of `texts` (and none of `absent`) at once.
TmuxStep Shows(std::string keys, std::vector<std::string> texts, std::vector<std::string> absent = {});
// A step whose `then` holds attribute escapes (capture-pane -e).
TmuxStep Coloured(std::string keys, std::string then);
// A step that waits `timeoutMs` at most.
TmuxStep Within(int timeoutMs, std::string keys, std::string then, std::vector<std::string> absent = {});

// Runs the steps in order, each one's keys only once the screen the step
// before waited for is shown. Stops at the first screen that does not come
// and tells which step it was, with the pane.
testing::AssertionResult RunSteps(const TmuxSession& tmux, const std::vector<TmuxStep>& steps);

// The pane command that runs the shell (the built one unless `program` is
// given) in the host folder `drive`, then prints its exit code and keeps the
// pane 30 seconds for reading it. `drives` is TULVEX_DRIVES ("C=" + drive
// unless given); `environment` ("NAME=value ...") goes before the program.
std::string ShellInPane(const std::string& drive, const std::string& program = "",
                        const std::string& drives = "", const std::string& environment = "");

// Row `row` (1-based) of a capture, without its line end ("" past the end).
std::string PaneLine(const std::string& screen, int row);

// True when tmux can be run here.
bool TmuxAvailable();

// Ends a private tmux server and everything its panes started: each live
// pane's process group is killed first (a pane program that ignores the
// hang-up, or a shell waiting in `sleep`, would outlive kill-server), then
// the server. `tmux` is the command prefix that reaches the server
// ("tmux -L NAME").
void EndTmuxServer(const std::string& tmux);
