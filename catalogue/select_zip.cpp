// The Select ZIP command: the input box, completing the typed name into a
// full path, and the three ways on from there (an existing ZIP, a new one,
// or the file picker).
#include "catalogue/select_zip.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "catalogue/archive.h"
#include "catalogue/pick_file.h"
#include "platform/disk/dos_names.h"
#include "platform/disk/dos_search.h"
#include "platform/disk/file_stat.h"
#include "platform/disk/drive_table.h"
#include "platform/disk/drives.h"
#include "platform/term/kit.h"
#include "screen/colours.h"
#include "screen/critical_error.h"
#include "screen/line_editor.h"
#include "screen/screen.h"
#include "screen/video.h"
#include "screen/help_topics.h"

namespace {

// The field holds a whole path.
constexpr int kFieldLength = static_cast<int>(kDosMaxPath);
constexpr int kFieldWidth = 40;
// A directory part with its trailing backslash: the system enters at most
// 64 characters of "\DIR\SUB".
constexpr size_t kMaxDirectory = 65;


// The parts of a DOS path as DOS splits it.
struct PathParts {
    std::string drive, directory, name, extension;
};

PathParts SplitPath(std::string_view text) {
    PathParts parts;
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    if (text.size() >= 2 && text[1] == ':') {
        parts.drive = std::string(text.substr(0, 2));
        text.remove_prefix(2);
    }
    size_t slash = text.rfind('\\');
    if (slash != std::string_view::npos) {
        parts.directory = std::string(text.substr(0, slash + 1));
        text.remove_prefix(slash + 1);
    }
    size_t dot = text.rfind('.');
    if (dot != std::string_view::npos) {
        // A lone dot names no extension, as DOS reads "NAME.".
        if (dot + 1 < text.size()) parts.extension = std::string(text.substr(dot));
        text = text.substr(0, dot);
    }
    parts.name = std::string(text);
    return parts;
}

// A character DOS allows in a name; the wildcards only where `wild`.
bool NameChar(char ch, bool wild) { return IsDosNameChar(ch) || (wild && (ch == '*' || ch == '?')); }

bool LegalNamePart(const std::string& name, const std::string& extension) {
    for (char ch : name)
        if (!NameChar(ch, true)) return false;
    for (size_t i = 1; i < extension.size(); ++i)
        if (!NameChar(extension[i], true)) return false;
    return true;
}

// Makes `directory` absolute against the drive's current directory `cur`
// (no leading backslash, "" at the root), folding "." and "..". Every
// component must be a legal DOS name. False when the directory is not one
// DOS could enter.
bool AbsoluteDirectory(std::string& directory, const char* cur) {
    std::string whole = directory;
    if (whole.empty() || whole.front() != '\\')
        whole = cur[0] == '\0' ? "\\" + whole : "\\" + std::string(cur) + "\\" + whole;
    std::string folded = "\\";
    size_t at = 1;
    while (at < whole.size()) {
        size_t end = whole.find('\\', at);
        if (end == std::string::npos) end = whole.size();
        std::string component = whole.substr(at, end - at);
        at = end + 1;
        if (component.empty()) return false;
        if (component == ".") continue;
        if (component == "..") {
            if (folded.size() == 1) return false;
            folded.resize(folded.rfind('\\', folded.size() - 2) + 1);
            continue;
        }
        if (!IsLegalDosName(component)) return false;
        folded += component + "\\";
    }
    directory = folded;
    return directory.size() <= kMaxDirectory;
}

// The drive check, keeping the directory it read (room for 65 bytes): 1
// readable, 0 not (after Abort silently, else with "INVALID DRIVE").
int ReadDriveGuarded(int drive, char* directory) {
    GuardOutcome outcome = GuardedOperation([drive, directory] { return DosGetCurDir(drive, directory) == 0; });
    if (outcome == kGuardDone) return 1;
    if (outcome == kGuardFailed) MessageBox("INVALID DRIVE");
    return 0;
}

bool HasWildcard(const char* path) { return std::strpbrk(path, "*?") != nullptr; }

void CopyText(char* to, size_t size, const char* from) { std::snprintf(to, size, "%s", from); }

// The create question; true for Y, false for N. Every other key is ignored.
bool AskCreate() {
    FramedBox(10, 28, 12, 52, 0x4F, 1, 0x4F);
    HideCursor();
    KitSetHelpCategory(kTopicCreateZip);
    PutText(11, 30, "Create New Zip? (Y/N)");
    for (;;) {
        int key = ReadKey();
        if (key == 'Y' || key == 'y') return true;
        if (key == 'N' || key == 'n') return false;
    }
}

// The main loop's background over a box that is taken away: the shade in
// light blue on colour displays, blanks in black on black otherwise.
void ClearBox(int top, int left, int bottom, int right) {
    if (colourDisplay == 1) FillRect(top, left, bottom, right, 0xB1, 0x09);
    else FillRect(top, left, bottom, right, ' ', 0x00);
}

// False when something that is no regular file stands at `dosPath`; a
// path that names nothing is left to the caller.
bool RegularOrAbsent(const char* dosPath) {
    DosFileStat now;
    return DosStatFile(dosPath, now) != 0 || now.kind == kKindRegular;
}

// Makes the archive `path` names, which does not exist yet, the ZIP in use:
// no members, and nothing of the ZIP used before describes it.
void UseNewZip(const char* path) {
    CopyText(archive.zipPath, sizeof archive.zipPath, path);
    CompleteZipPath(archive.zipPath, archive.zipName, 'a');
    archive.memberCount = 0;
    archive.totalSize = 0;
    archive.totalLength = 0;
    archive.zipCommentOffset = 0;
    archive.zipCommentLength = 0;
    archive.newZip = 1;
}

// Makes the existing archive at `path` the ZIP in use and reads its
// directory. `nameExt` is its name and extension when `path` is already
// complete; nullptr has the path completed here (which also makes its
// directory current). When the path cannot be completed or the archive
// cannot be read, the ZIP in use stays exactly as it was (path, name, table,
// totals, stamp), as after Esc: the old table must never pass for the new
// archive's. `listedAsFile` says the caller's search has just listed the
// path as an ordinary file, so that it need not be looked at again before
// it is opened.
void UseExistingZip(const char* path, const char* nameExt, bool listedAsFile = false) {
    char zipPath[sizeof archive.zipPath];
    char zipName[sizeof archive.zipName] = "";
    CopyText(zipPath, sizeof zipPath, path);
    int completed = 0;
    if (nameExt != nullptr) {
        CopyText(zipName, sizeof zipName, nameExt);
    } else {
        completed = CompleteZipPath(zipPath, zipName, 'a');
        // A file without an extension (one picked from "*.*") is that file,
        // not the pattern ".*" the completion gives a bare name.
        if (completed == 0 && SplitPath(path).extension.empty()) {
            for (char* text : {zipPath, zipName}) {
                size_t length = std::strlen(text);
                if (length >= 2 && std::strcmp(text + length - 2, ".*") == 0) text[length - 2] = '\0';
            }
        }
    }
    if (completed != 0) return;
    // A FIFO, device, socket or folder is no archive, and opening one to
    // find that out could block or act on it: refused by stat alone, with
    // the ZIP in use left as it was.
    if (!listedAsFile && !RegularOrAbsent(zipPath)) {
        MessageBox("NOT A ZIP FILE");
        return;
    }
    // Read aside: an archive that cannot be read leaves the ZIP in use as
    // it was.
    ZipListing listing;
    int status = ScanForZipInUse(zipPath, listing);
    if (status != kZipOpenFailed) {
        CopyText(archive.zipPath, sizeof archive.zipPath, zipPath);
        CopyText(archive.zipName, sizeof archive.zipName, zipName);
        // A new ZIP chosen before and never written must not make the
        // archiver treat this existing one as new.
        archive.newZip = 0;
    }
    UseZipListing(listing);
    ShowZipReadStatus(status);
}


// The picker over the files `field` matches: the one picked becomes the
// ZIP in use. True only when none matched ("NO MATCHING FILES" shown), so
// that Select ZIP asks for a name again; false once one was picked or the
// picker was left.
bool PickAndUse(const char* field) {
    HideCursor();
    KitSetHelpCategory(kTopicPickZip);
    const char* picked = PickFile(8, 11, 18, 71, 0, 0x71, 0x71, 0x4F, 1, field, nullptr);
    if (picked != nullptr) {
        UseExistingZip(picked, nullptr);
        return false;
    }
    if (pickError != kPickNothingToList) return false;
    MessageBox("NO MATCHING FILES");
    return true;
}

// What a completed name led to.
enum NameOutcome {
    kNameDone,       // an archive is the ZIP in use: the one found, or a new one
    kNameRefused,    // nothing that can be read or made stands there (a message shown)
    kNameDeclined,   // "Create New Zip? (Y/N)" answered no; its box still shows
    kNamePick,       // a pattern, or a file found under another name: for the picker
};

// The last part of the text typed (or named on the command line), without
// the blanks at its end: what the user called the file, before it was cut
// to 8.3.
std::string TypedName(const char* text) {
    std::string_view typed = text;
    while (!typed.empty() && typed.back() == ' ') typed.remove_suffix(1);
    size_t cut = typed.find_last_of("\\:");
    if (cut != std::string_view::npos) typed.remove_prefix(cut + 1);
    while (!typed.empty() && typed.front() == ' ') typed.remove_prefix(1);
    return std::string(typed);
}

// The message for a link that cannot be followed; true when `find` is one.
bool RefusedLink(HostNameFind find) {
    if (find == kHostNameDangling) MessageBox("LINK TARGET NOT FOUND");
    else if (find == kHostNameLoop) MessageBox("LINK LOOP");
    else return false;
    return true;
}

// The host folder of DOS folder `dosDir` ("C:\\WORK\\", "C:\\"); false when
// it cannot be reached.
bool HostFolderOf(const std::string& dosDir, std::string& hostDir) {
    std::string folder = dosDir.size() > 3 ? dosDir.substr(0, dosDir.size() - 1) : dosDir;
    return DosResolvePath(folder.c_str(), hostDir) == 0;
}

// The file of DOS folder `dosDir` whose host name equals `typed` without
// regard to case: kNameDone with its DOS path in `path` and DOS name in
// `name`; kNameRefused (a message shown) for a link that cannot be
// followed; kNamePick when there is no one such file.
NameOutcome FindHostFile(const std::string& dosDir, const std::string& hostDir, const std::string& typed,
                         std::string& path, std::string& name) {
    std::string hostName;
    // Typed in code page 437; host names are UTF-8.
    HostNameFind found = FindHostNameNoCase(hostDir, HostNameOfNewFile(typed), hostName);
    if (RefusedLink(found)) return kNameRefused;
    if (found != kHostNameOne || DosNameOfHostEntry(hostDir, hostName, name) != 0) return kNamePick;
    path = dosDir + name;
    return kNameDone;
}

// The existing file that `typed` names in the folder of the completed path
// `field`, when the completed name itself found none: the typed name as a
// DOS name without an extension ("NOEXT"), else a host name equal to it
// without regard to case ("guide.epub", shown by its alias). Links that
// cannot be followed, under the completed name or the typed one, are
// refused. The outcome as FindHostFile's.
NameOutcome FindTypedFile(const char* field, const char* nameExt, const std::string& typed, std::string& path,
                          std::string& name) {
    std::string_view whole = field;
    std::string dosDir(whole.substr(0, whole.rfind('\\') + 1));
    std::string hostDir;
    if (!HostFolderOf(dosDir, hostDir)) return kNamePick;
    std::string hostName;
    if (RefusedLink(FindHostNameNoCase(hostDir, nameExt, hostName))) return kNameRefused;
    if (typed.empty() || typed == nameExt) return kNamePick;
    std::string upper;
    for (char ch : typed) upper += DosUpper(ch);
    if (upper.find('.') == std::string::npos && IsLegalDosName(upper)) {
        DosFind find;
        std::string exact = dosDir + upper;
        if (DosFindFirst(exact.c_str(), 0, find) == 0 && upper == find.name) {
            path = exact;
            name = upper;
            return kNameDone;
        }
    }
    return FindHostFile(dosDir, hostDir, typed, path, name);
}

// A typed name that can be no 8.3 name ("my notes.zip", "app-1.2.jar") is
// looked for as a host name in the folder the text's directory part names
// (which becomes current, as completing the name would make it). kNamePick
// when the name is one completion takes (the caller goes on); kNameDone
// when the file became the ZIP in use; kNameRefused after a message
// ("INVALID FILE NAME" when no such file is there).
NameOutcome UseLongName(const char* text) {
    std::string typed = TypedName(text);
    std::string upper;
    for (const char* p = text; *p != '\0'; ++p) upper += DosUpper(*p);
    while (!upper.empty() && upper.back() == ' ') upper.pop_back();
    PathParts parts = SplitPath(upper);
    if (LegalNamePart(parts.name, parts.extension) && parts.name.find('.') == std::string::npos) return kNamePick;
    char field[kFieldLength + 1];
    char nameExt[13];
    CopyText(field, sizeof field, (parts.drive + parts.directory + "*").c_str());
    if (CompleteZipPath(field, nameExt, 's') != 0) return kNameRefused;
    std::string_view whole = field;
    std::string dosDir(whole.substr(0, whole.rfind('\\') + 1));
    std::string hostDir, path, name;
    NameOutcome outcome = HostFolderOf(dosDir, hostDir) ? FindHostFile(dosDir, hostDir, typed, path, name) : kNamePick;
    if (outcome == kNameDone) UseExistingZip(path.c_str(), name.c_str());
    if (outcome != kNamePick) return outcome;
    MessageBox("INVALID FILE NAME");
    return kNameRefused;
}

// Acts on the completed path `field` whose name and extension are
// `nameExt`, `typed` being the name as the user gave it: an archive of that
// very name becomes the ZIP in use; else the file the typed name stands for
// (FindTypedFile); a name that names nothing is offered as a new ZIP. The
// search lists no folder, FIFO or device, so one of them standing there is
// refused.
NameOutcome UseCompletedName(const char* field, const char* nameExt, const std::string& typed) {
    DosFind find;
    bool found = DosFindFirst(field, 0, find) == 0;
    if (found && std::strcmp(find.name, nameExt) == 0) {
        UseExistingZip(field, nameExt, true);
        return kNameDone;
    }
    if (found || HasWildcard(field)) return kNamePick;
    if (!RegularOrAbsent(field)) {
        MessageBox("NOT A ZIP FILE");
        return kNameRefused;
    }
    std::string path, name;
    NameOutcome typedFile = FindTypedFile(field, nameExt, typed, path, name);
    if (typedFile == kNameRefused) return kNameRefused;
    if (typedFile == kNameDone) {
        // Its folder is current already: the path is complete as it stands.
        UseExistingZip(path.c_str(), name.c_str());
        return kNameDone;
    }
    if (!AskCreate()) return kNameDeclined;
    UseNewZip(field);
    return kNameDone;
}

}  // namespace

int CheckDrive(int drive) {
    char directory[kDosMaxPath];
    return ReadDriveGuarded(drive, directory);
}

int CompleteZipPath(char* path, char* nameExt, char mode) {
    size_t length = std::strlen(path);
    while (length > 0 && path[length - 1] == ' ') --length;
    path[length] = '\0';
    for (char* p = path; *p != '\0'; ++p) *p = DosUpper(*p);

    PathParts parts = SplitPath(path);
    if (!LegalNamePart(parts.name, parts.extension) || parts.name.find('.') != std::string::npos) {
        MessageBox("INVALID FILE NAME");
        return 1;
    }
    if (parts.directory.size() > kMaxDirectory) parts.directory.resize(kMaxDirectory);
    if (parts.name.size() > 8) parts.name.resize(8);
    if (parts.extension.size() > 4) parts.extension.resize(4);

    if (parts.drive.empty()) {
        parts.drive = std::string(1, static_cast<char>('A' + DosGetDrive())) + ":";
    } else if (parts.drive[0] < 'A' || parts.drive[0] > 'Z') {
        MessageBox("INVALID DRIVE");
        return 1;
    }
    int drive = parts.drive[0] - 64;
    char cur[kDosMaxPath] = {};
    // On a drive that is not ready this first read already raises the
    // critical-error box; the guarded check decides, and when the user's
    // Retry got the drive going it supplies the directory the first read
    // could not.
    bool curRead = DosGetCurDir(drive, cur) == 0;
    if (!curRead) cur[0] = '\0';
    bool relative = !parts.directory.empty() && parts.directory[0] != '\\';
    if ((parts.directory.empty() || (relative && !curRead)) && ReadDriveGuarded(drive, cur) == 0) return 1;
    if (!AbsoluteDirectory(parts.directory, cur)) {
        MessageBox("INVALID DIRECTORY");
        return 1;
    }
    if (parts.name.empty()) parts.name = "*";
    if (parts.extension.empty()) parts.extension = mode == 's' ? ".ZIP" : ".*";

    std::string full = parts.drive + parts.directory + parts.name + parts.extension;
    CopyText(path, kFieldLength + 1, full.c_str());
    CopyText(nameExt, 13, (parts.name + parts.extension).c_str());

    if (CheckDrive(drive) == 0) return 1;
    if (parts.directory.size() <= 1) return 0;
    std::string target = parts.drive + parts.directory.substr(0, parts.directory.size() - 1);
    if (DosChDir(target.c_str()) != 0) {
        MessageBox("INVALID DIRECTORY");
        return 1;
    }
    return 0;
}

void SelectZip() {
    char field[kFieldLength + 1];
    char copy[kFieldLength + 1];
    std::snprintf(field, sizeof field, "%-80s", "*.ZIP");
    std::memcpy(copy, field, sizeof copy);
    char nameExt[13];

    for (;;) {
        KitSetHelpCategory(kTopicZipName);
        FramedBox(4, 2, 6, 45, 0x70, 1, 0x70);
        PutText(4, 16, " Enter ZIP name ");
        std::memcpy(field, copy, sizeof field);
        editMode = 2;
        if (LineEditor(5, 4, field, kFieldWidth, kFieldLength) == kEditEsc) return;
        std::memcpy(copy, field, sizeof copy);
        NameOutcome longName = UseLongName(field);
        if (longName == kNameDone) return;
        if (longName == kNameRefused) continue;
        if (CompleteZipPath(field, nameExt, 's') != 0) continue;

        NameOutcome outcome = UseCompletedName(field, nameExt, TypedName(copy));
        if (outcome == kNameDone) return;
        if (outcome == kNameDeclined) {
            ShowCursor();
            ClearBox(10, 28, 12, 52);
        }
        if (outcome != kNamePick) continue;

        ClearBox(4, 2, 6, 45);
        if (!PickAndUse(field)) return;
    }
}

void SelectZipNamed(const char* text) {
    char field[kFieldLength + 1];
    CopyText(field, sizeof field, text);
    char nameExt[13];
    if (UseLongName(field) != kNamePick || CompleteZipPath(field, nameExt, 's') != 0) return;

    NameOutcome outcome = UseCompletedName(field, nameExt, TypedName(text));
    if (outcome == kNameDeclined) ClearBox(10, 28, 12, 52);
    if (outcome != kNamePick) return;

    PickAndUse(field);
}
