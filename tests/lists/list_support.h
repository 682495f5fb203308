// Test support for the list screens: filling the NameList and the member
// table in a headless child, and a log of the message boxes shown.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "catalogue/archive.h"
#include "lists/tag_list.h"
#include "platform/term/backend.h"
#include "platform/term/video.h"

namespace listtest {

// Colour display values of the roles the lists use.
constexpr uint8_t kListAttr = 0x1F;     // workAreaAttr and panelAttr
constexpr uint8_t kBarAttr = 0x4F;      // cursorBarAttr

inline void SetNames(const std::vector<std::string>& names) {
    for (size_t i = 0; i < names.size(); ++i)
        std::snprintf(nameList[i].data(), 13, "%s", names[i].c_str());
}

// `count` names made from a printf format with the index ("F%02d.TXT").
inline std::vector<std::string> MakeNames(int count, const char* format) {
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, format, i);
        names.push_back(name);
    }
    return names;
}

// The ZIP in use, TEST.ZIP, with these members.
inline void SetMembers(const std::vector<std::string>& names) {
    std::snprintf(archive.zipPath, sizeof archive.zipPath, "C:\\TEST.ZIP");
    std::snprintf(archive.zipName, sizeof archive.zipName, "TEST.ZIP");
    for (size_t i = 0; i < names.size(); ++i) {
        memberTable[i] = MemberEntry{};
        std::snprintf(memberTable[i].name, 13, "%s", names[i].c_str());
    }
    archive.memberCount = static_cast<int16_t>(names.size());
}

// Tags 0..n-1 as digits ("0120").
inline std::string TagText(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += static_cast<char>('0' + tagArray[static_cast<size_t>(i)]);
    return text;
}

// Every message box shown, recorded when it is flushed to the display.
inline std::string messageLog;
inline void (*realFlush)() = nullptr;
inline void RecordMessage() {
    auto at = [](int row, int col) { return screenGrid[GridOffset(row, col)]; };
    if (at(21, 20) == 0xDA && at(23, 60) == 0xD9) {
        std::string text;
        for (int col = 21; col <= 59; ++col) text += static_cast<char>(at(22, col));
        size_t begin = text.find_first_not_of(' '), end = text.find_last_not_of(' ');
        messageLog += (begin == std::string::npos ? "" : text.substr(begin, end - begin + 1)) + ";";
    }
    if (realFlush) realFlush();
}
inline void WatchMessages() {
    realFlush = backendOps.flush;
    backendOps.flush = RecordMessage;
}

}  // namespace listtest
