#include "vcl_core.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

bool isProgram(const AnsiString &path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The program's file as the shell would find it: a name with a "/" as it
// stands, any other on PATH. Empty when there is none.
AnsiString findProgram(const AnsiString &name)
{
    if (name.find('/') != AnsiString::npos)
        return isProgram(name) ? name : AnsiString();
    const char *path = std::getenv("PATH");
    const AnsiString dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == AnsiString::npos)
            end = dirs.size();
        const AnsiString dir = dirs.substr(start, end - start);
        const AnsiString candidate = (dir.empty() ? AnsiString(".") : dir) + '/' + name;
        if (isProgram(candidate))
            return candidate;
        start = end + 1;
    }
    return AnsiString();
}

// Starts the program detached (a grandchild, re-parented at once, so no zombie
// is left) with the arguments' bytes as they are. Answers whether it runs.
bool startDetached(const AnsiString &program, const AnsiString *argument)
{
    char *argv[3] = {const_cast<char *>(program.c_str()),
                     argument ? const_cast<char *>(argument->c_str()) : nullptr, nullptr};
    // The grandchild tells a failed exec through the pipe; a successful one closes it.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return false;
    const pid_t child = ::fork();
    if (child == 0) {
        // Only async-signal-safe calls from here on.
        ::close(report[0]);
        ::setsid();
        if (::fork() == 0) {
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            ::signal(SIGPIPE, SIG_DFL);
            ::execve(argv[0], argv, environ);
            const int error = errno;
            [[maybe_unused]] const ssize_t n = ::write(report[1], &error, sizeof error);
            ::_exit(127);
        }
        ::_exit(0);
    }
    ::close(report[1]);
    if (child < 0) {
        ::close(report[0]);
        return false;
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    int error = 0;
    ssize_t n;
    while ((n = ::read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    ::close(report[0]);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && n == 0;
}

} // namespace

unsigned WinExec(const AnsiString &cmdLine, unsigned /*showCmd: every program opens its own window*/)
{
    // The program name ends at the first blank; everything after it, blanks
    // included, is one argument. No shell sees the line, and nothing decodes it.
    const auto blank = cmdLine.find(' ');
    const AnsiString program = cmdLine.substr(0, blank);
    const bool hasArgument = blank != AnsiString::npos;
    const AnsiString argument = hasArgument ? cmdLine.substr(blank + 1) : AnsiString();
    if (program.empty())
        return 2;  // ERROR_FILE_NOT_FOUND

    AnsiString executable = findProgram(program);
    if (executable.empty()) {
        // No program of that name: let the desktop open the file with what it prefers.
        executable = findProgram("xdg-open");
        if (executable.empty() || !hasArgument)
            return 2;
    }
    return startDetached(executable, hasArgument ? &argument : nullptr) ? 33 : 2;
}
