#include "ProcessList.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Reads a small /proc file whole; false when it cannot be read (the process is gone).
bool readProcFile(int pid, const char *name, std::string &text)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/%s", pid, name);
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    text.clear();
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(n));
    ::close(fd);
    return n == 0 && !text.empty();
}

// The real user id from the "Uid:" line of /proc/<pid>/status.
bool realUid(const std::string &status, uid_t &uid)
{
    const std::string::size_type at = status.find("\nUid:");
    if (at == std::string::npos)
        return false;
    char *end = nullptr;
    const unsigned long value = std::strtoul(status.c_str() + at + 5, &end, 10);
    if (end == status.c_str() + at + 5)
        return false;
    uid = static_cast<uid_t>(value);
    return true;
}

// Reads one process; false when it is not a live process of this user.
bool readProcess(int pid, ProcessList::Process &process)
{
    std::string status;
    uid_t uid = 0;
    if (!readProcFile(pid, "status", status) || !realUid(status, uid) || uid != ::getuid())
        return false;

    // /proc/<pid>/stat: "pid (comm) state ppid ..."; the name may hold spaces and
    // parentheses, so the fields start after the last ')'.
    std::string stat;
    if (!readProcFile(pid, "stat", stat))
        return false;
    const std::string::size_type open = stat.find('(');
    const std::string::size_type close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open || close + 4 > stat.size())
        return false;
    const char state = stat[close + 2];
    if (state == 'Z' || state == 'X' || state == 'x')
        return false;
    process.pid = pid;
    process.parentPid = std::atoi(stat.c_str() + close + 4);

    // The executable's file name; a program replaced on disk since it started shows
    // as "<path> (deleted)". Without access to the link, the short command name.
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/exe", pid);
    char target[4096];
    const ssize_t n = ::readlink(path, target, sizeof target - 1);
    if (n > 0) {
        std::string exe(target, static_cast<size_t>(n));
        const std::string deleted = " (deleted)";
        if (exe.size() > deleted.size() && exe.compare(exe.size() - deleted.size(), deleted.size(), deleted) == 0)
            exe.resize(exe.size() - deleted.size());
        const std::string::size_type slash = exe.rfind('/');
        process.exeFile = slash == std::string::npos ? exe : exe.substr(slash + 1);
    } else {
        process.exeFile = stat.substr(open + 1, close - open - 1);
    }
    return true;
}

} // namespace

bool ProcessList::snapshot(std::vector<Process> &processes)
{
    processes.clear();
    DIR *dir = ::opendir("/proc");
    if (!dir)
        return false;
    while (const dirent *entry = ::readdir(dir)) {
        char *end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != 0)
            continue;
        Process process;
        if (readProcess(static_cast<int>(pid), process))
            processes.push_back(process);
    }
    ::closedir(dir);
    return true;
}

bool ProcessList::isRunning(int pid)
{
    Process process;
    return pid > 0 && readProcess(pid, process);
}

std::string ProcessList::executablePath(int pid, std::size_t maxLength)
{
    if (pid <= 0 || maxLength == 0)
        return std::string();
    char link[64];
    std::snprintf(link, sizeof link, "/proc/%d/exe", pid);
    std::string path(maxLength + 1, '\0');
    const ssize_t n = ::readlink(link, &path[0], path.size());
    if (n <= 0 || static_cast<std::size_t>(n) > maxLength)
        return std::string();
    path.resize(static_cast<std::size_t>(n));
    return path;
}

int ProcessList::exitNotice(int pid)
{
#ifdef SYS_pidfd_open
    if (pid <= 0)
        return -1;
    const long fd = ::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0);
    if (fd < 0)
        return -1;
    // pidfds are opened close-on-exec by the kernel.
    return static_cast<int>(fd);
#else
    (void)pid;
    return -1;
#endif
}
