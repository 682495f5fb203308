// Help tests: hand-built help files and a run of the help window from
// inside a key read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "harness/harness.h"
#include "platform/term/kit.h"
#include "platform/term/video.h"
#include "screen/screen.h"
#include "screen/video.h"

struct TestTopic {
    int number;
    std::string name;
    std::string text;   // CR LF lines as they stand in the file, "*E" added
};

// "*I" first line (or `firstLine`), one record per topic, the end record and
// the texts, as the help compiler lays them out.
inline std::string BuildHelpFile(const std::vector<TestTopic>& topics, const std::string& firstLine = "*I test\r\n") {
    auto little = [](uint32_t value, int width) {
        std::string out;
        for (int i = 0; i < width; ++i) out.push_back(static_cast<char>(value >> (8 * i) & 0xFF));
        return out;
    };
    size_t textStart = firstLine.size() + (topics.size() + 1) * 36;
    std::string index, texts;
    for (const TestTopic& t : topics) {
        std::string name = t.name;
        name.resize(30, '\0');
        index += little(static_cast<uint32_t>(t.number), 2) + name +
                 little(static_cast<uint32_t>(textStart + texts.size()), 4);
        texts += t.text + "*E\r\n";
    }
    index += little(0, 2) + std::string(30, '\0') + little(0xFFFFFFFFu, 4);
    return firstLine + index + texts;
}

// The help window's rectangle and inner area on the screen.
constexpr int kHelpTop = 6, kHelpLeft = 10, kHelpBottom = 21, kHelpRight = 71;
constexpr int kInnerTop = 7, kInnerLeft = 11;

struct HelpRunResult {
    HarnessResult harness;
    bool restored = false;   // screen and cursor as before F1, key read went on
};

// Runs the shell's start-up with `file` as the program's TULVEX.HLP (none
// when absent), sets `category`, and waits in ReadKey over a patterned
// screen: F1, then `keys` inside help, then the key 'z' that ReadKey must
// return afterwards. `body` runs before the key read (after start-up).
inline HelpRunResult RunHelp(const std::optional<std::string>& file, int category,
                             const std::vector<ScriptKey>& keys, void (*body)() = nullptr, int videoMode = 3) {
    TempDir dir;
    if (file) dir.Write("TULVEX.HLP", *file);
    HarnessSetup setup;
    setup.programHostPath = dir.Path("TULVEX");
    setup.videoMode = videoMode;
    setup.keys = std::vector<ScriptKey>{K(kKeyF1)} + keys + std::vector<ScriptKey>{K(KeyChar('z'))};
    HelpRunResult run;
    run.harness = RunHeadless(setup, [category, body] {
        KitSetHelpCategory(category);
        for (int row = 1; row <= 25; ++row)
            for (int col = 1; col <= 80; ++col)
                FillRect(row, col, row, col, static_cast<uint8_t>('A' + (row + col) % 26),
                         static_cast<uint8_t>((row * 7 + col) & 0x7F));
        SetCursor(12, 34);
        if (body) body();
        auto before = screenGrid;
        int row, col, start, end;
        BiosGetCursor(row, col, start, end);
        int key = ReadKey();
        int row2, col2, start2, end2;
        BiosGetCursor(row2, col2, start2, end2);
        bool same = screenGrid == before && row == row2 && col == col2 && start == start2 && end == end2;
        Report("after help: key %d restored %d category %d", key, same ? 1 : 0, KitHelpCategory());
    });
    std::string expected = "after help: key 122 restored 1 category " + std::to_string(category) + "\n";
    run.restored = run.harness.how == HarnessResult::Returned && run.harness.report.find(expected) != std::string::npos;
    return run;
}
