/*
 * Takes a command line apart into words and an optional input file, then hands them to RunCommand.
 * The whole line is parsed before anything runs, so a malformed one starts no program.
 */
#include "harness/command_line.h"

#include "platform/term/console.h"
#include "platform/term/video.h"

namespace {

constexpr bool IsBlank(char ch) { return ch == ' ' || ch == '\t'; }

}  // namespace

int ParseCommandLine(std::string_view line, CommandWords& out) {
    out = CommandWords{};
    bool wantInput = false;
    size_t i = 0;
    while (i < line.size()) {
        if (IsBlank(line[i])) {
            ++i;
            continue;
        }
        size_t start = i;
        while (i < line.size() && !IsBlank(line[i])) ++i;
        std::string_view word = line.substr(start, i - start);
        if (wantInput) {
            // The word after a lone '<' is the file whatever it begins with: "a < <b" gives the
            // path "<b".
            out.inputPath = word;
            wantInput = false;
            continue;
        }
        if (word.front() == '<') {
            if (out.hasInput) return 1;
            out.hasInput = true;
            if (word.size() > 1) out.inputPath = word.substr(1);
            else wantInput = true;
            continue;
        }
        out.words.emplace_back(word);
    }
    return wantInput ? 1 : 0;
}

int RunCommandLine(const char* line) {
    CommandWords command;
    // A null line counts as an empty one, which parses without error.
    if (ParseCommandLine(line != nullptr ? line : "", command) != 0) {
        ConsolePuts("Syntax error\r\n");
        FlushScreen();
        return -1;
    }
    return RunCommand(command);
}

