/* Preloaded into the program, kills it with SIGKILL at one point of saving the
 * report, as a crash or an impatient user would: TARNEL_DIE_AT=write dies after
 * half the report's text is written, TARNEL_DIE_AT=fsync once it is all written. */
#define _GNU_SOURCE
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

static const char banner[] = "TARNEL: Quorvane";

static int dieAt(const char *point)
{
    const char *at = getenv("TARNEL_DIE_AT");
    return at && strcmp(at, point) == 0;
}

ssize_t write(int fd, const void *data, size_t size)
{
    if (size > sizeof banner && memcmp(data, banner, sizeof banner - 1) == 0 && dieAt("write")) {
        syscall(SYS_write, fd, data, size / 2);
        kill(getpid(), SIGKILL);
    }
    return syscall(SYS_write, fd, data, size);
}

int fsync(int fd)
{
    if (dieAt("fsync"))
        kill(getpid(), SIGKILL);
    return (int)syscall(SYS_fsync, fd);
}
