/* A faulty disk for tarv, loaded with LD_PRELOAD: fails the Nth write,
 * fsync or close of one output, or stalls its Nth write, as a full disk, a
 * failing one or a slow one would.
 *
 * Environment:
 *   TARV_FAULT_FILE   the output: a path, compared with what each file
 *                     descriptor names (/proc/self/fd/N, " (deleted)" left off)
 *   TARV_FAULT_PREFIX set: TARV_FAULT_FILE need only begin that name (an
 *                     output and its temporary file alike)
 *   TARV_FAULT_OP     write (write and pwrite), fsync, close, or stall
 *   TARV_FAULT_N      which one, counted from 1 over that output's calls of that kind
 *   TARV_FAULT_ERRNO  ENOSPC or EIO (default ENOSPC)
 *   TARV_FAULT_PARTIAL  set: the failing write first writes half its bytes
 *                     and returns that, and the next write of that file
 *                     fails, as a disk that fills up in the middle does; a
 *                     stalled write stalls after writing half
 *   TARV_FAULT_STALL  restart (default): a stalled write waits until a
 *                     signal, then returns EINTR, or waits again if the
 *                     signal's handler asked for SA_RESTART, as the kernel
 *                     does with a slow disk; forever: signals change
 *                     nothing, as with a wait the program cannot end
 *   TARV_FAULT_LOG    a file: every write, pwrite, fsync and close of a
 *                     file under TARV_FAULT_DIR is logged there, one
 *                     "OP PATH" line each, to count the fault points
 *
 * Only a process named tarv is touched: ffmpeg, started by tarv, inherits
 * the environment but not the faults.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

extern char* program_invocation_short_name;

static ssize_t (*real_write)(int, const void*, size_t);
static ssize_t (*real_pwrite)(int, const void*, size_t, off_t);
static ssize_t (*real_pwrite64)(int, const void*, size_t, off_t);
static int (*real_fsync)(int);
static int (*real_fdatasync)(int);
static int (*real_close)(int);

enum { OP_NONE, OP_WRITE, OP_FSYNC, OP_CLOSE, OP_STALL };

static int active;           /* this is tarv and a fault or a log is asked for */
static int op = OP_NONE;
static long target_n;
static long seen;            /* calls of the kind so far on the output */
static int fault_errno = ENOSPC;
static int partial;
static int prefix;
static int stall_forever;
static int failing_fd = -1;  /* after a partial write: the next write fails */
static const char* target;
static const char* log_dir;
static int log_fd = -1;

static void init(void) __attribute__((constructor));
static void init(void) {
    real_write = dlsym(RTLD_NEXT, "write");
    real_pwrite = dlsym(RTLD_NEXT, "pwrite");
    real_pwrite64 = dlsym(RTLD_NEXT, "pwrite64");
    real_fsync = dlsym(RTLD_NEXT, "fsync");
    real_fdatasync = dlsym(RTLD_NEXT, "fdatasync");
    real_close = dlsym(RTLD_NEXT, "close");
    if (strcmp(program_invocation_short_name, "tarv") != 0) return;
    const char* o = getenv("TARV_FAULT_OP");
    const char* n = getenv("TARV_FAULT_N");
    const char* e = getenv("TARV_FAULT_ERRNO");
    const char* s = getenv("TARV_FAULT_STALL");
    const char* log = getenv("TARV_FAULT_LOG");
    target = getenv("TARV_FAULT_FILE");
    log_dir = getenv("TARV_FAULT_DIR");
    partial = getenv("TARV_FAULT_PARTIAL") != NULL;
    prefix = getenv("TARV_FAULT_PREFIX") != NULL;
    stall_forever = s && strcmp(s, "forever") == 0;
    if (e && strcmp(e, "EIO") == 0) fault_errno = EIO;
    if (o && target && n) {
        op = strcmp(o, "write") == 0   ? OP_WRITE
             : strcmp(o, "fsync") == 0 ? OP_FSYNC
             : strcmp(o, "close") == 0 ? OP_CLOSE
             : strcmp(o, "stall") == 0 ? OP_STALL
                                       : OP_NONE;
        target_n = atol(n);
    }
    if (log && log_dir) log_fd = open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    active = op != OP_NONE || log_fd >= 0;
}

/* The path fd names, or "" for none. */
static void path_of(int fd, char* out, size_t size) {
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, out, size - 1);
    out[n > 0 ? n : 0] = 0;
    const char* deleted = " (deleted)";
    const size_t len = strlen(out), dl = strlen(deleted);
    if (len > dl && strcmp(out + len - dl, deleted) == 0) out[len - dl] = 0;
}

static void log_call(const char* what, const char* path) {
    if (log_fd < 0 || strncmp(path, log_dir, strlen(log_dir)) != 0) return;
    char line[PATH_MAX + 32];
    const int n = snprintf(line, sizeof line, "%s %s\n", what, path);
    if (n > 0) real_write(log_fd, line, (size_t)n);
}

/* Whether this call, of kind `kind` on fd, is the one to fail. */
static int hit(int fd, int kind, const char* what) {
    if (!active || fd == log_fd) return 0;
    char path[PATH_MAX];
    path_of(fd, path, sizeof path);
    log_call(what, path);
    if (op == OP_NONE || !target) return 0;
    if (prefix ? strncmp(path, target, strlen(target)) != 0 : strcmp(path, target) != 0) return 0;
    const int same = kind == op || (op == OP_STALL && kind == OP_WRITE);
    return same && ++seen == target_n;
}

static int restarts(void) {
    static const int stops[] = {SIGINT, SIGTERM, SIGHUP};
    for (size_t i = 0; i < sizeof stops / sizeof stops[0]; ++i) {
        struct sigaction sa;
        if (sigaction(stops[i], NULL, &sa) == 0 && (sa.sa_flags & SA_RESTART) && sa.sa_handler != SIG_DFL &&
            sa.sa_handler != SIG_IGN)
            return 1;
    }
    return 0;
}

static ssize_t stall(void) {
    for (;;) {
        /* Until a signal's handler has run. */
        poll(NULL, 0, -1);
        if (!stall_forever && !restarts()) {
            errno = EINTR;
            return -1;
        }
    }
}

typedef ssize_t (*pwrite_fn)(int, const void*, size_t, off_t);

static ssize_t faulty_write(int fd, const void* buf, size_t size, off_t at, pwrite_fn positioned) {
    if (fd == failing_fd) {
        failing_fd = -1;
        errno = fault_errno;
        return -1;
    }
    if (hit(fd, OP_WRITE, positioned ? "pwrite" : "write")) {
        if (op == OP_STALL) {
            if (!partial || size < 2) return stall();
            /* Half written, then the disk stalls: a signal's EINTR after
             * bytes were written is a short write. */
            const ssize_t n = positioned ? positioned(fd, buf, size / 2, at) : real_write(fd, buf, size / 2);
            const ssize_t rest = stall();
            return n > 0 ? n : rest;
        }
        if (partial && size > 1) {
            failing_fd = fd;
            size /= 2;
        } else {
            errno = fault_errno;
            return -1;
        }
    }
    return positioned ? positioned(fd, buf, size, at) : real_write(fd, buf, size);
}

ssize_t write(int fd, const void* buf, size_t size) { return faulty_write(fd, buf, size, 0, NULL); }

ssize_t pwrite(int fd, const void* buf, size_t size, off_t at) { return faulty_write(fd, buf, size, at, real_pwrite); }

ssize_t pwrite64(int fd, const void* buf, size_t size, off_t at) {
    return faulty_write(fd, buf, size, at, real_pwrite64);
}

int fsync(int fd) {
    if (hit(fd, OP_FSYNC, "fsync")) {
        errno = fault_errno;
        return -1;
    }
    return real_fsync(fd);
}

int fdatasync(int fd) {
    if (hit(fd, OP_FSYNC, "fsync")) {
        errno = fault_errno;
        return -1;
    }
    return real_fdatasync(fd);
}

int close(int fd) {
    if (hit(fd, OP_CLOSE, "close")) {
        /* As the kernel does: the descriptor is gone all the same. */
        real_close(fd);
        errno = fault_errno;
        return -1;
    }
    return real_close(fd);
}
