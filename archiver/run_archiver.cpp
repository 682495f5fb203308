// Running the archivers: the questions, the list file, the programs on a
// cleared screen and the checks that judge what they did.
//
// The shell never writes an archive. It writes the tagged names into a list
// file, runs pkzip or pkunzip by argument vector (no host shell, no length
// limit, every path one argument), and judges the outcome by the archive
// file itself. Before anything runs on the archive it checks that zipPath
// still names the file that was read, and before an Add that each tagged
// name still names the file listed: a DOS alias is worked out afresh on
// every call and may come to name another file.
#include "archiver/run_archiver.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "catalogue/archive.h"
#include "platform/term/command.h"
#include "platform/term/console.h"
#include "platform/disk/dos_error.h"
#include "platform/disk/dos_file.h"
#include "platform/disk/dos_names.h"
#include "platform/disk/dos_search.h"
#include "platform/disk/file_stat.h"
#include "platform/term/kit.h"
#include "platform/disk/work_folder.h"
#include "screen/screen.h"
#include "screen/video.h"
#include "screen/help_topics.h"

namespace {

constexpr uint8_t kQuestionAttr = 0x70;   // black on light grey
constexpr uint8_t kProgramAttr = 0x07;    // light grey on black

using NameTable = std::array<std::array<char, 13>, kMaxNames>;


// The whole screen, the console attribute and the cursor as they were: put
// back on every way out of a run.
struct SavedScreen {
    uint8_t cells[25 * 80 * 2];
    uint8_t consoleAttr;
    SavedScreen() : consoleAttr(ConsoleAttr()) { SaveRect(1, 1, 25, 80, cells); }
    ~SavedScreen() {
        HideCursor();
        RestoreRect(1, 1, 25, 80, cells);
        ConsoleSetAttr(consoleAttr);
    }
    SavedScreen(const SavedScreen&) = delete;
    SavedScreen& operator=(const SavedScreen&) = delete;
};

// The Y/N box: 1 yes, 0 no, -1 Esc. Other keys are read and ignored.
int AskYesNo(const char* question, HelpTopic helpCategory) {
    FramedBox(11, 19, 13, 60, kQuestionAttr, 1, kQuestionAttr);
    PutTextCentred(12, 40, question);
    for (;;) {
        KitSetHelpCategory(helpCategory);
        int key = ReadKey();
        if (key == 'Y' || key == 'y') return 1;
        if (key == 'N' || key == 'n') return 0;
        if (key == kcEsc) return -1;
    }
}

// An error on the programs' screen, then the wait for Enter.
void ShowFailure(const char* message) {
    KitSetHelpCategory(kTopicUpdateError);
    ConsolePuts(message);
    ShowCursor();
    PressEnterToContinue();
}

std::string TrimmedEnd(const char* text) {
    std::string result = text != nullptr ? text : "";
    while (!result.empty() && result.back() == ' ') result.pop_back();
    return result;
}

// A file of folder `dir`: exactly one backslash between them (a bare drive
// and colon stands for its root).
std::string InFolder(const std::string& dir, const char* name) {
    std::string path = dir;
    if (path.empty() || path.back() != '\\') path += '\\';
    return path + name;
}

int CountTagged(int n) {
    int tagged = 0;
    for (int i = 0; i < n; ++i)
        if (tagArray[static_cast<size_t>(i)] != kUntagged) ++tagged;
    return tagged;
}

// Erasing is offered only when every item is tagged and, by the archive's
// end record, those are all its members (a member the reading could not
// list would go with the file).
bool TagsCoverArchive(int n) {
    int tagged = CountTagged(n);
    return tagged == n && AllMembersTagged(tagged);
}

// Runs `words` with the variables of `environment` (the expected archive
// identity, when the archive exists).
int Run(std::vector<std::string> words, const std::vector<std::string>& environment) {
    CommandWords command;
    command.words = std::move(words);
    command.environment = environment;
    return RunCommand(command);
}

// True when a regular file stands at `dosPath` (looked at by stat: a FIFO
// or a device is never opened), with its size in `size`.
bool RegularFileAt(const char* dosPath, int64_t& size) {
    DosFileStat now;
    if (DosStatFile(dosPath, now) != 0 || now.kind != kKindRegular) return false;
    size = now.size;
    return true;
}

// The file an extraction into `outDir` wrote for the member shown as
// `name`, and its size. A name that is an 8.3 name is looked up by its DOS
// path; a stored name shown as it stands that is none (up to 12
// characters, such as "firstsecond") has no DOS path, and the archiver
// wrote it under its own host name (its bytes above 0x7F as UTF-8, or as
// they stand when a file of that name was there before).
bool ExtractedFileAt(const std::string& outDir, const char* name, int64_t& size) {
    std::string upper = name;
    for (char& c : upper) c = DosUpper(c);
    if (IsLegalDosName(upper)) return RegularFileAt(InFolder(outDir, name).c_str(), size);
    std::string folder;
    if (DosResolvePath(outDir.c_str(), folder) != 0) return false;
    for (const std::string& host : {HostNameOfNewFile(name), std::string(name)}) {
        struct stat st {};
        if (lstat(HostJoin(folder, host).c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            size = st.st_size;
            return true;
        }
    }
    return false;
}

// After a run that failed: the archive is read again when it is no longer
// what was read (a run may have changed it and still failed), so that the
// screens show what it holds. An archive gone or replaced is left alone.
void ReadAgainIfChanged() {
    if (CheckZipAsRead() == kZipChanged) ReadZipDirectory();
}

// The list file and what was written into it, so that the shell can tell
// later whether it is still its own. It is written and read back through
// the descriptor its TempFile made it with and holds open: while it is
// open the host cannot give its inode to a file that replaces it, so the
// identity check holds.
struct ListFile {
    TempFile file;
    std::string bytes;
    DosFileId id;

    // Creates and writes it; false when it cannot be made or written.
    bool Write(NameTable& list, int n, const std::string& dir, char mode) {
        if (file.Create(WorkFolder()) != 0) return false;
        for (int i = 0; i < n; ++i) {
            if (tagArray[static_cast<size_t>(i)] == kUntagged) continue;
            bytes += ListFileLine(mode, dir.c_str(), list[static_cast<size_t>(i)].data());
            bytes += "\r\n";
        }
        for (size_t done = 0; done < bytes.size();) {
            ssize_t wrote = write(file.fd, bytes.data() + done, bytes.size() - done);
            if (wrote < 0 && errno == EINTR) continue;
            if (wrote <= 0) return false;
            done += static_cast<size_t>(wrote);
        }
        struct stat st {};
        if (fstat(file.fd, &st) != 0) return false;
        id = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
        return true;
    }

    // True when the name is still the file written, holding what was
    // written. A file that another writer put in its place is not ours to
    // remove.
    bool StillOurs() {
        DosFileId now;
        if (DosGetFileId(file.path, now) != 0 || !(now == id)) {
            file.path[0] = '\0';
            return false;
        }
        std::string now_bytes(bytes.size() + 1, '\0');
        ssize_t got = pread(file.fd, now_bytes.data(), now_bytes.size(), 0);
        return got == static_cast<ssize_t>(bytes.size()) && now_bytes.compare(0, bytes.size(), bytes) == 0;
    }
};

// True when the member shown as `name` is a folder entry ("DOCS/"): a flat
// extraction has nothing to write for it, so it is in place as it is.
bool IsFolderMember(const char* name) {
    std::string stored;
    for (int m = 0; m < archive.memberCount; ++m)
        if (std::strcmp(memberTable[static_cast<size_t>(m)].name, name) == 0)
            return MemberStoredName(m, stored) && !stored.empty() && (stored.back() == '/' || stored.back() == '\\');
    return false;
}

// True when every tagged member's file lies in `outDir` with the member's
// size (folder entries need none): what must hold before the members may
// be deleted.
bool AllExtracted(NameTable& list, int n, const std::string& outDir) {
    for (int i = 0; i < n; ++i) {
        if (tagArray[static_cast<size_t>(i)] == kUntagged) continue;
        const char* name = list[static_cast<size_t>(i)].data();
        if (IsFolderMember(name)) continue;
        int64_t size = -1;
        if (!ExtractedFileAt(outDir, name, size)) return false;
        for (int m = 0; m < archive.memberCount; ++m)
            if (std::strcmp(memberTable[static_cast<size_t>(m)].name, name) == 0 &&
                static_cast<int64_t>(memberTable[static_cast<size_t>(m)].size) != size)
                return false;
    }
    return true;
}

// Puts the files extracted into `outDir` on disk, names and data, before
// their members are deleted or the archive erased: pkunzip syncs only a
// file that replaces another, and leaves new files to the host's write-back.
// One sync of the folder's file system covers them all (a sync a file would
// cost a journal commit each). True when done.
bool ExtractedFilesOnDisk(const std::string& outDir) {
    std::string host;
    if (DosResolvePath(outDir.c_str(), host) != 0) return false;
    int fd = open(host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool synced = syncExtractedFiles(fd) == 0;
    close(fd);
    return synced;
}

// On the programs' screen, right before a second run or the erase: true
// when the archive is still as read. Otherwise the failure is printed and
// waited for, and an archive rewritten in place is read again first.
bool ArchiveAsRead() {
    switch (CheckZipAsRead()) {
    case kZipAsRead: return true;
    case kZipChanged:
        ReadZipDirectory();
        ShowFailure("\nZIP FILE CHANGED");
        return false;
    default:
        ShowFailure("\nERROR OPENING ZIP FILE");
        return false;
    }
}

// True when the archive file that was read is gone from zipPath.
bool ArchiveGone() {
    DosFileId now;
    return DosGetFileId(archive.zipPath, now) != 0 || !(now == archive.zipIdentity.id);
}

// What the user answered: the sources (Add) or members (Extract) deleted
// after the run, the archive erased.
struct RunChoice {
    bool deleteAfter = false;
    bool eraseArchive = false;
};

// The questions of the mode, with the archive's time stamp kept between
// them; false after Esc or when the time stamp cannot be had.
bool AskQuestions(int n, char mode, RunChoice& choice) {
    if (mode == kModeAdd || mode == kModeExtract) {
        int answer = mode == kModeAdd ? AskYesNo("Delete files after being zipped? (Y/N)", kTopicAddQuestion)
                                      : AskYesNo("Delete extracted files from ZIP? (Y/N)", kTopicExtractQuestion);
        if (answer < 0) return false;
        choice.deleteAfter = answer == 1;
    }
    if (archive.newZip == 0 && !SaveZipTimeStamp()) return false;
    if ((mode == kModeDelete || (mode == kModeExtract && choice.deleteAfter)) && TagsCoverArchive(n)) {
        int answer = mode == kModeDelete ? AskYesNo("Erase ZIP? (Y/N)", kTopicDeleteErase)
                                         : AskYesNo("Erase ZIP after extracting files? (Y/N)", kTopicExtractErase);
        if (answer < 0) return false;
        choice.eraseArchive = answer == 1;
    }
    return true;
}

// The programs' screen: every cell blank in their colours, the console
// cleared.
void ClearForPrograms() {
    FillRect(1, 1, 25, 80, ' ', kProgramAttr);
    ConsoleSetAttr(kProgramAttr);
    ConsoleClear();
}

// The judgement of the first run, which exited with `code`: true when it did
// what was asked; otherwise the failure is printed and waited for, and an
// archive it changed is read again.
bool FirstRunDone(char mode, int code, bool deleteAfter, NameTable& list, int n, const std::string& dir) {
    int64_t size = 0;
    // A non-zero exit is a failure even when the archive changed: pkzip
    // -m that could not remove its sources has still changed it.
    if (mode == kModeAdd && archive.newZip != 0) {
        if (!RegularFileAt(archive.zipPath, size)) {
            ShowFailure("\nERROR CREATING ZIP!");
            return false;
        }
        if (code != 0) {
            archive.newZip = 0;
            ReadZipDirectory();
            ShowFailure("\nERROR CREATING ZIP!");
            return false;
        }
    } else if (mode == kModeAdd || mode == kModeDelete) {
        if (code != 0 || ZipTimeStampChanged() == 0) {
            ReadAgainIfChanged();
            ShowFailure(mode == kModeAdd ? "\nERROR UPDATING ZIP!" : "\nERROR DELETING FROM ZIP!");
            return false;
        }
    } else if (code != 0 || (deleteAfter && (!AllExtracted(list, n, dir) || !ExtractedFilesOnDisk(dir)))) {
        // Nothing may be deleted unless every member is safe on disk.
        ReadAgainIfChanged();
        ShowFailure("\nERROR EXTRACTING FILES!");
        return false;
    }
    return true;
}

// After an extraction: the members deleted from the archive ("pkzip -d" over
// the same list file) once the user presses D. False after Esc, or when the
// list file or the archive is no longer as it was, or the run failed (the
// failure printed and waited for).
bool DeleteExtracted(ListFile& listFile, const char* listName, const std::string& dir,
                     const std::vector<std::string>& environment) {
    KitSetHelpCategory(kTopicSecondPass);
    ConsolePuts("\n\nPress <D> to delete or <ESC> to abort...");
    for (;;) {
        int key = ReadKey();
        if (key == kcEsc) return false;
        if (key == 'd' || key == 'D') break;
    }
    ConsolePuts("\n\n");
    if (!listFile.StillOurs()) {
        ShowFailure("\nLIST FILE CHANGED, NOTHING DELETED!");
        return false;
    }
    // What was extracted is what was read: an archive rewritten since
    // may hold other members under the same names.
    if (!ArchiveAsRead()) return false;
    int code = Run(ArchiverWords(kModeExtract, false, true, archive.zipPath, listName, dir.c_str()), environment);
    if (code != 0 || ZipTimeStampChanged() == 0) {
        ReadAgainIfChanged();
        ShowFailure("\nERROR DELETING FROM ZIP!");
        return false;
    }
    return true;
}

// Erases the archive that was read; after it no ZIP is in use. False when
// it is no longer as read or is still there (the failure printed and
// waited for).
bool EraseArchive() {
    if (!ArchiveAsRead()) return false;
    // Through a link the archive is the file it leads to: that goes first,
    // then the link. The command interpreter's erase would remove only the
    // link's name and leave the archive with all its members.
    int dosError = 0;
    int link = DosEraseThroughLink(archive.zipPath, archive.zipIdentity.id, dosError);
    if (link == kLinkElsewhere) {
        ShowFailure("\nLINK LEADS TO ANOTHER FILE, NOTHING ERASED!");
        ReadZipDirectory();
        return false;
    }
    if (link == kLinkRefused) {
        ConsolePuts(dosError == kDosAccessDenied ? "Access denied\r\n" : "Path not found\r\n");
        ShowFailure("\nERROR DELETING ZIP!");
        ReadZipDirectory();
        return false;
    }
    int code = link == kLinkErased ? 0 : Run({"erase", archive.zipPath}, {});
    if (code != 0 || !ArchiveGone()) {
        ShowFailure("\nERROR DELETING ZIP!");
        ReadZipDirectory();
        return false;
    }
    archive.memberCount = 0;
    std::string note = std::string("\nDeleting ") + archive.zipPath;
    ConsolePuts(note.c_str());
    archive.zipPath[0] = '\0';
    return true;
}

// What each tagged name of `list` (files of folder `dir`) names now: the
// host file through its link, or {0, 0} for a name that names no ordinary
// file. One search of the folder names them all, by the same rule as the
// listing (a look-up a name would list the folder again for each alias).
void SourcesNow(NameTable& list, int n, const std::string& dir, SourceIds& now) {
    std::unordered_map<std::string, DosFileId> found;
    DosFind find;
    if (DosFindFirst(InFolder(dir, "*.*").c_str(), 0, find) == 0) {
        do found.emplace(find.name, DosFileId{find.device, find.inode});
        while (DosFindNext(find) == 0);
    }
    for (int i = 0; i < n; ++i) {
        bool tagged = tagArray[static_cast<size_t>(i)] != kUntagged;
        auto hit = tagged ? found.find(list[static_cast<size_t>(i)].data()) : found.end();
        now[static_cast<size_t>(i)] = hit != found.end() ? hit->second : DosFileId{};
    }
}

// True when every tagged item names the file it named when listed.
bool SameSources(const SourceIds& listed, const SourceIds& now, int n) {
    for (int i = 0; i < n; ++i) {
        const size_t at = static_cast<size_t>(i);
        if (tagArray[at] != kUntagged && (now[at].inode == 0 || !(listed[at] == now[at]))) return false;
    }
    return true;
}

}  // namespace

int (*syncExtractedFiles)(int folderFd) = syncfs;

std::vector<std::string> ArchiverWords(char mode, bool move, bool secondPass, const char* zipPath,
                                       const char* listName, const char* outDir) {
    std::string list = std::string("@") + listName;
    if (secondPass || mode == kModeDelete) return {"pkzip", "-d", zipPath, list};
    if (mode == kModeAdd) return {"pkzip", move ? "-m" : "-a", zipPath, list};
    return {"pkunzip", "-o", zipPath, list, TrimmedEnd(outDir)};
}

std::string SourcesExpectEntry(const SourceIds& ids, int n) {
    std::string entry = "TULVEX_EXPECT_FILES=";
    bool first = true;
    for (int i = 0; i < n; ++i) {
        const size_t at = static_cast<size_t>(i);
        if (tagArray[at] == kUntagged) continue;
        char text[48];
        std::snprintf(text, sizeof text, "%s%llu:%llu", first ? "" : " ",
                      static_cast<unsigned long long>(ids[at].device), static_cast<unsigned long long>(ids[at].inode));
        entry += text;
        first = false;
    }
    return entry;
}

std::string ListFileLine(char mode, const char* dir, const char* name) {
    if (mode != kModeAdd) return name;
    return InFolder(TrimmedEnd(dir), name);
}

int RunArchiver(std::array<std::array<char, 13>, kMaxNames>& list, int n, const char* path, char mode,
                const SourceIds* sources) {
    SavedScreen screen;
    const std::string dir = TrimmedEnd(path);
    RunChoice choice;
    if (!AskQuestions(n, mode, choice)) return 0;
    // The questions may have taken a while: the archive must still be the
    // file read, holding what was read, and the archiver is told what that
    // was (it checks again under its lock).
    CommandWords first;
    if (archive.newZip == 0 && !ZipReadyForRun(first)) return 0;
    // The same for the files: a name is looked up afresh on every call, and
    // an alias may have come to name another file since the folder was
    // listed (a newcomer sorted before it takes its number).
    if (mode == kModeAdd) {
        SourceIds now;
        SourcesNow(list, n, dir, now);
        if (sources != nullptr && !SameSources(*sources, now, n)) {
            MessageBox("FILES CHANGED");
            return kRunSourcesChanged;
        }
        first.environment.push_back(SourcesExpectEntry(now, n));
    }

    const bool runsProgram = !(mode == kModeDelete && choice.eraseArchive);
    ListFile listFile;
    bool listWritten = runsProgram && listFile.Write(list, n, dir, mode);

    ClearForPrograms();
    if (runsProgram && !listWritten) {
        ShowFailure("\nERROR CREATING LIST FILE!");
        return 0;
    }

    const char* listName = WorkFileName(listFile.file.path);
    if (runsProgram) {
        int code = Run(ArchiverWords(mode, choice.deleteAfter, false, archive.zipPath, listName, dir.c_str()),
                       first.environment);
        if (!FirstRunDone(mode, code, choice.deleteAfter, list, n, dir)) return 0;
    }
    archive.newZip = 0;

    if (mode == kModeExtract && choice.deleteAfter && !choice.eraseArchive &&
        !DeleteExtracted(listFile, listName, dir, first.environment))
        return 0;

    HideCursor();
    if (!choice.eraseArchive)
        ReadZipDirectory();
    else if (!EraseArchive())
        return 0;
    KitSetHelpCategory(kTopicUpdateDone);
    ShowCursor();
    PressEnterToContinue();
    HideCursor();
    ConsoleClear();
    return 0;
}
