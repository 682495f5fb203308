/* A preloaded library for the fault tests: counts the calls that change a
 * file under TULVEX_FAIL_UNDER (a folder; every other file is left alone)
 * and makes the one numbered TULVEX_FAIL_AT (1-based) fail with
 * TULVEX_FAIL_ERRNO (EIO when not given) without doing anything. Each
 * counted call is appended to TULVEX_FAIL_LOG as "N name path", the failed
 * one with " FAIL" after it (a path relative to a folder descriptor made
 * whole); a link that puts a file in place counts too. Closes and locks of
 * such files are logged as "- close path" and "- flock path" (never
 * failed), so that a test can read the order of the calls.
 * TULVEX_FAIL_KILL=1: the Nth call kills the program (SIGKILL) instead,
 * before it does anything. TULVEX_FAIL_NO_RENAMEAT2=1: renameat2 answers
 * EINVAL whatever it is asked, as on a file system without it (counted,
 * never done).
 * With TULVEX_FAIL_LISTINGS=1 the reads of a folder's entries under
 * TULVEX_FAIL_UNDER are counted (and failed) too: getdents64 (each read of
 * a batch) and readdir and readdir64 (each entry), logged
 * with the folder's path, as a folder whose listing fails after it was
 * opened (an I/O error, a FUSE or network folder gone). */
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdio_ext.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

static long counted;

#define REAL(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))

static int Under(const char* path) {
    const char* under = getenv("TULVEX_FAIL_UNDER");
    if (under == NULL || *under == '\0' || path == NULL || *path == '\0') return 0;
    char full[4096];
    if (path[0] != '/') {
        char cwd[2048];
        if (getcwd(cwd, sizeof cwd) == NULL) return 0;
        snprintf(full, sizeof full, "%s/%s", cwd, path);
        path = full;
    }
    size_t n = strlen(under);
    return strncmp(path, under, n) == 0 && (path[n] == '/' || path[n] == '\0' || under[n - 1] == '/');
}

static void FdPath(int fd, char* out, size_t size) {
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t got = readlink(link, out, size - 1);
    /* Pipes, sockets and the like ("pipe:[N]") are no files of a folder. */
    out[got > 0 && out[0] == '/' ? got : 0] = '\0';
    /* An unnamed file (O_TMPFILE) linked in later is still shown under the
     * name it was made with ("/dir/#123 (deleted)"): its folder is searched
     * for the name it has now. */
    static const char deleted[] = " (deleted)";
    size_t length = strlen(out), tail = sizeof deleted - 1;
    struct stat st;
    if (length <= tail || strcmp(out + length - tail, deleted) != 0 || fstat(fd, &st) != 0 || st.st_nlink == 0)
        return;
    char* slash = strrchr(out, '/');
    if (slash == NULL) return;
    *slash = '\0';
    DIR* dir = opendir(out[0] ? out : "/");
    struct dirent* entry;
    while (dir != NULL && (entry = readdir(dir)) != NULL)
        if (entry->d_ino == st.st_ino) {
            size_t head = strlen(out);
            snprintf(out + head, size - head, "/%s", entry->d_name);
            closedir(dir);
            return;
        }
    if (dir != NULL) closedir(dir);
    *slash = '/';
}

/* `path` as named relative to the folder open as `dir` (AT_FDCWD: the
 * current directory), made absolute in `out` for Under(). */
static const char* AtPath(int dir, const char* path, char* out, size_t size) {
    if (path == NULL || path[0] == '/' || dir == AT_FDCWD) return path;
    char folder[2048];
    FdPath(dir, folder, sizeof folder);
    size_t head = strlen(folder), tail = strlen(path);
    if (head == 0 || head + tail + 2 > size) return path;
    memcpy(out, folder, head);
    out[head] = '/';
    memcpy(out + head + 1, path, tail + 1);
    return out;
}

static void Log(const char* line) {
    const char* log = getenv("TULVEX_FAIL_LOG");
    if (log == NULL || *log == '\0') return;
    int fd = open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    ssize_t (*real)(int, const void*, size_t) = REAL(write);
    if (real(fd, line, strlen(line)) < 0) { /* a lost log line shows in the test */ }
    close(fd);
}

/* Counts a call on `path` (and `other`, for renames); 1 when it must fail. */
static int Fails(const char* name, const char* path, const char* other) {
    if (!Under(path) && !Under(other)) return 0;
    long at = getenv("TULVEX_FAIL_AT") ? atol(getenv("TULVEX_FAIL_AT")) : 0;
    long number = __atomic_add_fetch(&counted, 1, __ATOMIC_SEQ_CST);
    int fail = number == at;
    char line[8400];
    snprintf(line, sizeof line, "%ld %s %s%s%s%s\n", number, name, path ? path : "", other ? " " : "",
             other ? other : "", fail ? " FAIL" : "");
    Log(line);
    if (fail && getenv("TULVEX_FAIL_KILL") != NULL && atoi(getenv("TULVEX_FAIL_KILL")) == 1) raise(SIGKILL);
    if (fail) {
        const char* code = getenv("TULVEX_FAIL_ERRNO");
        errno = code ? atoi(code) : EIO;
    }
    return fail;
}

static int FdFails(const char* name, int fd) {
    char path[4096];
    FdPath(fd, path, sizeof path);
    return Fails(name, path, NULL);
}

static void Note(const char* name, int fd) {
    char path[4096], line[4200];
    FdPath(fd, path, sizeof path);
    if (!Under(path)) return;
    snprintf(line, sizeof line, "- %s %s\n", name, path);
    Log(line);
}

ssize_t write(int fd, const void* data, size_t size) {
    if (FdFails("write", fd)) return -1;
    return REAL(write)(fd, data, size);
}

ssize_t pwrite(int fd, const void* data, size_t size, off_t at) {
    if (FdFails("pwrite", fd)) return -1;
    return REAL(pwrite)(fd, data, size, at);
}

ssize_t pwrite64(int fd, const void* data, size_t size, off64_t at) {
    if (FdFails("pwrite", fd)) return -1;
    return REAL(pwrite64)(fd, data, size, at);
}

ssize_t writev(int fd, const struct iovec* parts, int count) {
    if (FdFails("writev", fd)) return -1;
    return REAL(writev)(fd, parts, count);
}

int fsync(int fd) {
    if (FdFails("fsync", fd)) return -1;
    return REAL(fsync)(fd);
}

int fdatasync(int fd) {
    if (FdFails("fdatasync", fd)) return -1;
    return REAL(fdatasync)(fd);
}

int ftruncate(int fd, off_t length) {
    if (FdFails("ftruncate", fd)) return -1;
    return REAL(ftruncate)(fd, length);
}

int ftruncate64(int fd, off64_t length) {
    if (FdFails("ftruncate", fd)) return -1;
    return REAL(ftruncate64)(fd, length);
}

ssize_t copy_file_range(int in, off64_t* inAt, int out, off64_t* outAt, size_t length, unsigned int flags) {
    if (FdFails("copy_file_range", out)) return -1;
    return REAL(copy_file_range)(in, inAt, out, outAt, length, flags);
}

int rename(const char* from, const char* to) {
    if (Fails("rename", from, to)) return -1;
    return REAL(rename)(from, to);
}

int renameat(int fromDir, const char* from, int toDir, const char* to) {
    char a[4096], b[4096];
    if (Fails("rename", AtPath(fromDir, from, a, sizeof a), AtPath(toDir, to, b, sizeof b))) return -1;
    return REAL(renameat)(fromDir, from, toDir, to);
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned int flags) {
    char a[4096], b[4096];
    if (Fails("rename", AtPath(fromDir, from, a, sizeof a), AtPath(toDir, to, b, sizeof b))) return -1;
    const char* none = getenv("TULVEX_FAIL_NO_RENAMEAT2");
    if (none != NULL && atoi(none) == 1) {
        errno = EINVAL;
        return -1;
    }
    return REAL(renameat2)(fromDir, from, toDir, to, flags);
}

/* The link that puts a finished file in place under its name. */
int linkat(int fromDir, const char* from, int toDir, const char* to, int flags) {
    char b[4096];
    if (Fails("link", AtPath(toDir, to, b, sizeof b), NULL)) return -1;
    return REAL(linkat)(fromDir, from, toDir, to, flags);
}

int unlink(const char* path) {
    if (Fails("unlink", path, NULL)) return -1;
    return REAL(unlink)(path);
}

int unlinkat(int dir, const char* path, int flags) {
    char a[4096];
    if (Fails("unlink", AtPath(dir, path, a, sizeof a), NULL)) return -1;
    return REAL(unlinkat)(dir, path, flags);
}

int remove(const char* path) {
    if (Fails("unlink", path, NULL)) return -1;
    return REAL(remove)(path);
}

/* Streams: glibc's own writes inside fwrite and fclose pass no interposed
 * call, so the stream calls of files opened for writing are counted too. */
static int Writable(FILE* stream) {
    int flags = fcntl(fileno(stream), F_GETFL);
    return flags >= 0 && (flags & O_ACCMODE) != O_RDONLY;
}

size_t fwrite(const void* data, size_t size, size_t count, FILE* stream) {
    if (size * count > 0 && FdFails("fwrite", fileno(stream))) return 0;
    return REAL(fwrite)(data, size, count, stream);
}

int fputs(const char* text, FILE* stream) {
    if (*text != '\0' && FdFails("fputs", fileno(stream))) return EOF;
    return REAL(fputs)(text, stream);
}

int fputc(int c, FILE* stream) {
    if (FdFails("fputc", fileno(stream))) return EOF;
    return REAL(fputc)(c, stream);
}

int fflush(FILE* stream) {
    if (stream != NULL && Writable(stream) && FdFails("fflush", fileno(stream))) {
        __fpurge(stream);
        return EOF;
    }
    return REAL(fflush)(stream);
}

int fclose(FILE* stream) {
    if (stream != NULL && Writable(stream) && FdFails("fclose", fileno(stream))) {
        int code = errno;
        /* What was buffered is lost, as when the flush fails; the stream
         * is gone either way. */
        __fpurge(stream);
        REAL(fclose)(stream);
        errno = code;
        return EOF;
    }
    return REAL(fclose)(stream);
}

int close(int fd) {
    Note("close", fd);
    return REAL(close)(fd);
}

int flock(int fd, int operation) {
    Note("flock", fd);
    return REAL(flock)(fd, operation);
}

/* Listings, counted only when asked for: they change nothing, and the
 * tests of the writes number the calls without them. */
static int Listings(void) {
    const char* listings = getenv("TULVEX_FAIL_LISTINGS");
    return listings != NULL && strcmp(listings, "1") == 0;
}

ssize_t getdents64(int fd, void* buffer, size_t size) {
    if (Listings() && FdFails("getdents64", fd)) return -1;
    return REAL(getdents64)(fd, buffer, size);
}

struct dirent* readdir(DIR* dir) {
    if (Listings() && FdFails("readdir", dirfd(dir))) return NULL;
    return REAL(readdir)(dir);
}

struct dirent64* readdir64(DIR* dir) {
    if (Listings() && FdFails("readdir", dirfd(dir))) return NULL;
    return REAL(readdir64)(dir);
}
