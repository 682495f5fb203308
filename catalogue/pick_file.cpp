// The file picker: a pick list of a directory's matching files, its
// sub-directories and its parent, walking until a file is chosen. The drive
// and directories current at entry are current again on every way out; the
// picker works on its own directory text.
#include "catalogue/pick_file.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "platform/disk/dos_search.h"
#include "platform/disk/drive_table.h"
#include "platform/disk/drives.h"
#include "platform/term/kit.h"
#include "platform/disk/dos_names.h"

namespace {

constexpr int kMaxTexts = 500;
// A text while sorting: "||" or "|", a 12-character name and a backslash.
constexpr int kTextBytes = 16;
// The deepest directory the system can enter: "D:", a 64-character "\DIR\SUB"
// and the trailing backslash; a file name of 12 more stays within 80.
constexpr size_t kMaxDirText = 67;

struct PickTexts {
    std::array<std::array<char, kTextBytes>, kMaxTexts> text;
    std::array<const char*, kMaxTexts + 1> slot;   // ended by nullptr
    int count = 0;
};

// Directory being listed, and the chosen file's path once one is chosen.
char dirText[96];
// Directory text and the specification's name part, upper case.
char titleText[112];
int titleOn = 0;
void (*callerOpen)() = nullptr;
uint8_t titleAttr = 0;

void OpenRoutine() {
    if (titleOn != 0) KitWindowTitle(titleText, 2, titleAttr);
    if (callerOpen != nullptr) callerOpen();
}

void Add(PickTexts& list, const char* prefix, const char* name, const char* suffix) {
    std::snprintf(list.text[static_cast<size_t>(list.count)].data(), kTextBytes, "%s%s%s", prefix, name, suffix);
    ++list.count;
}

// The parent entry's text, the only text that leads up.
constexpr const char* kParentText = "..\\";

// Fills the list for the directory in dirText; false when nothing at all
// could be listed and nothing was listed before (pickError 24). Below a
// root the parent entry is always offered (last), whether or not the
// directory could be listed, so an unreadable folder is never a trap.
bool BuildListing(PickTexts& list, bool& foundSomething) {
    list.count = 0;
    bool offerParent = std::strlen(dirText) > 3;
    int room = kMaxTexts - (offerParent ? 1 : 0);
    if (offerParent) foundSomething = true;
    char pattern[sizeof dirText + 4];
    std::snprintf(pattern, sizeof pattern, "%s*.*", dirText);
    DosFind find;
    for (int rc = DosFindFirst(pattern, kAttrDirectory, find); rc == 0; rc = DosFindNext(find)) {
        if ((find.attrib & kAttrDirectory) == 0) continue;
        if (std::strcmp(find.name, ".") == 0 || std::strcmp(find.name, "..") == 0) continue;
        if (list.count == room) break;
        foundSomething = true;
        Add(list, "|", find.name, "\\");
    }
    DosFind files;
    int rc = DosFindFirst(titleText, 0, files);
    if (rc != 0 && !foundSomething) return false;
    foundSomething = true;
    for (; rc == 0 && list.count < room; rc = DosFindNext(files)) Add(list, "", files.name, "");
    if (offerParent) Add(list, "||", kParentText, "");

    std::sort(list.text.begin(), list.text.begin() + list.count,
              [](const auto& a, const auto& b) { return std::strcmp(a.data(), b.data()) < 0; });
    for (int i = 0; i < list.count; ++i) {
        char* t = list.text[static_cast<size_t>(i)].data();
        char* out = t;
        for (char* in = t; *in != '\0'; ++in)
            if (*in != '|') *out++ = *in;
        *out = '\0';
        list.slot[static_cast<size_t>(i)] = t;
    }
    list.slot[static_cast<size_t>(list.count)] = nullptr;
    return true;
}

void MakeTitle(const char* namePart) {
    std::snprintf(titleText, sizeof titleText, "%s%s", dirText, namePart);
    for (char* p = titleText; *p != '\0'; ++p) *p = DosUpper(*p);
}

// The directory of the specification as a full directory text in dirText;
// the current drive and directories are left as found. Returns false when
// the directory cannot be entered.
bool FindStartDirectory(const char* fileSpec) {
    int savedDrive = DosGetDrive();
    bool hasDrive = std::isalpha(static_cast<unsigned char>(fileSpec[0])) && fileSpec[1] == ':';
    if (hasDrive) {
        int drive = DosUpper(fileSpec[0]) - 'A';
        DosSetDrive(drive);
        // An unmapped letter leaves the old drive current; listing that one
        // in its place would show the wrong files.
        if (DosGetDrive() != drive) return false;
    }
    int drive = DosGetDrive();
    char savedDir[kDosMaxPath] = {};
    if (DosGetCurDir(0, savedDir) != 0) {
        DosSetDrive(savedDrive);
        return false;
    }
    if (const char* lastSlash = std::strrchr(fileSpec, '\\'); lastSlash != nullptr) {
        char dir[96];
        size_t keep = static_cast<size_t>(lastSlash - fileSpec);
        if (keep == 0 || (hasDrive && keep == 2)) ++keep;   // a root stays "\" or "D:\"
        if (keep >= sizeof dir) {
            DosSetDrive(savedDrive);
            return false;
        }
        std::memcpy(dir, fileSpec, keep);
        dir[keep] = '\0';
        if (DosChDir(dir) != 0) {
            DosSetDrive(savedDrive);
            return false;
        }
    }
    char cur[kDosMaxPath] = {};
    int rc = DosGetCurDir(0, cur);
    std::snprintf(dirText, sizeof dirText, "%c:\\%s", 'A' + drive, cur);
    size_t n = std::strlen(dirText);
    if (dirText[n - 1] != '\\' && n + 1 < sizeof dirText) std::strcat(dirText, "\\");
    char back[96];
    std::snprintf(back, sizeof back, "%c:\\%s", 'A' + drive, savedDir);
    // When the directory that was current can no longer be entered, the
    // drive's current directory has moved: refuse rather than list.
    bool returned = DosChDir(back) == 0;
    DosSetDrive(savedDrive);
    return rc == 0 && returned;
}

const char* NamePart(const char* fileSpec) {
    if (const char* lastSlash = std::strrchr(fileSpec, '\\'); lastSlash != nullptr) return lastSlash + 1;
    if (std::isalpha(static_cast<unsigned char>(fileSpec[0])) && fileSpec[1] == ':') return fileSpec + 2;
    return fileSpec;
}

}  // namespace

const char* PickFile(int top, int left, int bottom, int right, int border, uint8_t borderAttr,
                     uint8_t winAttr, uint8_t barAttr, int titleFlag, const char* fileSpec,
                     void (*openRoutine)()) {
    std::unique_ptr<PickTexts> list(new (std::nothrow) PickTexts);
    if (!list) {
        pickError = kPickNoMemory;
        return nullptr;
    }
    titleOn = titleFlag;
    callerOpen = openRoutine;
    titleAttr = borderAttr;
    char namePart[16];
    std::snprintf(namePart, sizeof namePart, "%s", NamePart(fileSpec));
    if (!FindStartDirectory(fileSpec)) {
        pickError = kPickNoDirectory;
        return nullptr;
    }
    bool foundSomething = false;
    for (;;) {
        MakeTitle(namePart);
        if (!BuildListing(*list, foundSomething)) {
            pickError = kPickNothingToList;
            return nullptr;
        }
        int chosen = KitPickList(top, left, bottom, right, border, borderAttr, winAttr, barAttr,
                                 list->slot.data(), 0, OpenRoutine);
        if (pickError != kPickOk || chosen < 0) return nullptr;
        const char* text = list->slot[static_cast<size_t>(chosen)];
        size_t length = std::strlen(text);
        if (text[length - 1] != '\\') {
            std::strcat(dirText, text);
            pickError = kPickOk;
            return dirText;
        }
        size_t dirLength = std::strlen(dirText);
        if (std::strcmp(text, kParentText) == 0) {
            // Back to just after the backslash before the last one.
            size_t cut = dirLength - 1;
            while (cut > 0 && dirText[cut - 1] != '\\') --cut;
            if (cut >= 3) dirText[cut] = '\0';
        } else if (dirLength + length <= kMaxDirText) {
            std::strcat(dirText, text);
        }
        // A sub-directory too deep for a DOS path is not entered: the same
        // directory is listed again.
    }
}
