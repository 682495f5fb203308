// Test support for the archiver screens: a program folder holding the
// built archivers (world-readable, so an unprivileged child reaches them
// wherever the checkout lies), optionally behind wrappers that log each
// command line and its list file; the ZIP in use read in the child; tags.
#pragma once

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "catalogue/archive.h"
#include "harness/harness.h"
#include "lists/tag_list.h"

namespace archtest {

// A program folder for RunHeadless: the shell's file name and copies of the
// archivers. `programs` names those to provide ("pkzip", "pkunzip"); with
// `logged`, each is a wrapper that appends its words and the content of its
// @list file to `log` and then runs the copy.
struct ProgramDir {
    TempDir dir;
    std::string log;
    explicit ProgramDir(const std::vector<std::string>& programs = {"pkzip", "pkunzip"}, bool logged = false) {
        chmod(dir.path.c_str(), 0755);
        dir.Write("tulvex", "");
        log = dir.Path("log");
        for (const std::string& name : programs) {
            std::string real = dir.Path(logged ? "real-" + name : name);
            std::filesystem::copy_file(std::string(TULVEX_BIN_DIR) + "/" + name, real);
            chmod(real.c_str(), 0755);
            if (!logged) continue;
            dir.Write(name,
                      "#!/bin/sh\n"
                      "printf '%s' \"$(basename \"$0\")\" >> '" + log + "'\n"
                      "for a in \"$@\"; do printf ' %s' \"$a\" >> '" + log + "'; done\n"
                      "printf '\\n' >> '" + log + "'\n"
                      "for a in \"$@\"; do case \"$a\" in @*) cat -- \"${a#@}\" >> '" + log + "';; esac; done\n"
                      "exec '" + real + "' \"$@\"\n");
            chmod(dir.Path(name).c_str(), 0755);
        }
    }
    std::string Program() const { return dir.Path("tulvex"); }
    std::string Log() const { return ReadHostFile(log); }
};

// In the child: the ZIP at `dosPath` becomes the ZIP in use and is read.
inline int UseZip(const char* dosPath) {
    std::snprintf(archive.zipPath, sizeof archive.zipPath, "%s", dosPath);
    const char* cut = std::strrchr(dosPath, '\\');
    std::snprintf(archive.zipName, sizeof archive.zipName, "%s", cut ? cut + 1 : dosPath);
    archive.newZip = 0;
    return ReadZipDirectory();
}

// In the child: the members into the NameList, tagged by the digits of
// `tags` ("101": first and third; missing digits are 0).
inline void TagMembers(const std::string& tags) {
    for (int i = 0; i < archive.memberCount; ++i) {
        std::snprintf(nameList[static_cast<size_t>(i)].data(), 13, "%s", memberTable[static_cast<size_t>(i)].name);
        tagArray[static_cast<size_t>(i)] =
            static_cast<uint16_t>(static_cast<size_t>(i) < tags.size() ? tags[static_cast<size_t>(i)] - '0' : 0);
    }
}

// In the child: the members' names, "A.TXT,B.TXT", or "-" for none.
inline std::string MemberNames() {
    std::string names;
    for (int i = 0; i < archive.memberCount; ++i) {
        if (!names.empty()) names += ',';
        names += memberTable[static_cast<size_t>(i)].name;
    }
    return names.empty() ? "-" : names;
}

// In the child: from here on the process is user and group 65534.
inline bool BecomeNobody() { return DropPrivileges(); }

// Names in a host folder that look like list files or other temporaries.
inline std::set<std::string> Leftovers(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        std::string name = e.path().filename().string();
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".$$$") == 0) names.insert(name);
    }
    return names;
}

// One snapshot key a character (Enter for CR, Esc for ESC: KeyChar's
// words), so that each prompt is seen as the user meets it.
inline std::vector<ScriptKey> Keys(const std::string& chars) {
    std::vector<ScriptKey> keys;
    for (char ch : chars) keys.push_back(Snap(KeyChar(static_cast<uint8_t>(ch))));
    return keys;
}

// Every screen a run showed, then the last one (and, when asked, what the
// body reported), for messages and searches.
inline std::string AllText(const HarnessResult& result, bool withReport = false) {
    std::string text;
    for (const ScreenShot& shot : result.snapshots) text += shot.Dump();
    return text + result.screen.Dump() + (withReport ? result.report : "");
}

inline bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace archtest
