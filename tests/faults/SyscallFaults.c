/* Loaded with LD_PRELOAD into a program under test: makes the first call of
 * chosen file-system functions fail, or raise a signal, as a full disk, a
 * failing device or a user's Ctrl+C at the worst moment would.
 *
 *   GLEAM_FAIL="CALL=WHAT;CALL=WHAT..."
 *
 * CALL is fsync, rename, linkat or open-tmpfile (an open with O_TMPFILE);
 * WHAT is an error number the call fails with, or "raise" and a signal
 * number, which the call raises before it goes on as usual (if the program
 * survives the signal). Each CALL is affected once, at its first call.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

enum { Fsync, Rename, Linkat, OpenTmpfile, CallCount };
static const char* const names[CallCount] = {"fsync", "rename", "linkat", "open-tmpfile"};
static int spent[CallCount];

/* 1 when this call fails (errno set), 0 when it goes on. */
static int fault(int call) {
    const char* plan = getenv("GLEAM_FAIL");
    if (spent[call] || !plan) return 0;
    const size_t length = strlen(names[call]);
    for (const char* at = plan; *at;) {
        if (strncmp(at, names[call], length) == 0 && at[length] == '=') {
            const char* what = at + length + 1;
            spent[call] = 1;
            if (strncmp(what, "raise", 5) == 0) {
                raise(atoi(what + 5));
                return 0;
            }
            errno = atoi(what);
            return 1;
        }
        const char* next = strchr(at, ';');
        if (!next) break;
        at = next + 1;
    }
    return 0;
}

int fsync(int fd) {
    if (fault(Fsync)) return -1;
    return ((int (*)(int))dlsym(RTLD_NEXT, "fsync"))(fd);
}

int rename(const char* from, const char* to) {
    if (fault(Rename)) return -1;
    return ((int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename"))(from, to);
}

int linkat(int fromDir, const char* from, int toDir, const char* to, int flags) {
    if (fault(Linkat)) return -1;
    return ((int (*)(int, const char*, int, const char*, int))dlsym(RTLD_NEXT, "linkat"))(fromDir, from, toDir,
                                                                                           to, flags);
}

static int hasMode(int flags) { return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE; }

static int openWith(const char* real, const char* path, int flags, mode_t mode) {
    if ((flags & O_TMPFILE) == O_TMPFILE && fault(OpenTmpfile)) return -1;
    return ((int (*)(const char*, int, ...))dlsym(RTLD_NEXT, real))(path, flags, mode);
}

int open(const char* path, int flags, ...) {
    mode_t mode = 0;
    if (hasMode(flags)) {
        va_list args;
        va_start(args, flags);
        mode = (mode_t)va_arg(args, int);
        va_end(args);
    }
    return openWith("open", path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    mode_t mode = 0;
    if (hasMode(flags)) {
        va_list args;
        va_start(args, flags);
        mode = (mode_t)va_arg(args, int);
        va_end(args);
    }
    return openWith("open64", path, flags, mode);
}
