#include "FileLock.h"

#include "RegularFile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// The system's list of locks is read this far at most: far more than a machine holds.
const size_t MaxLockList = 4 * 1024 * 1024;
// A process's own files are read this far at most.
const size_t MaxProcessFile = 4096;

std::string readProcFile(const std::string &path, size_t limit)
{
    // The files of /proc say a size of 0 and read on: the read stops at the bound.
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    std::string contents;
    RegularFile::Problem problem = RegularFile::NoProblem;
    if (!fd.valid() || !RegularFile::readOpen(fd.get(), limit, contents, problem))
        return std::string();
    return contents;
}

// The holder named in one line of the list of locks for the file of device `device` and
// number `inode`, or 0. A line reads "1: FLOCK  ADVISORY  WRITE 1234 fe:00:5678 0 EOF";
// one whose type is "->" is a process waiting for the lock, not holding it.
pid_t holderIn(const char *line, dev_t device, ino_t inode, bool matchDevice)
{
    char type[32] = {};
    char kind[32] = {};
    char access[32] = {};
    long pid = 0;
    unsigned major = 0;
    unsigned minor = 0;
    unsigned long long number = 0;
    const char *colon = std::strchr(line, ':');
    if (!colon || std::sscanf(colon + 1, "%31s %31s %31s %ld %x:%x:%llu", type, kind, access, &pid, &major,
                               &minor, &number) != 7)
        return 0;
    if (std::strcmp(type, "->") == 0 || number != static_cast<unsigned long long>(inode) || pid <= 0)
        return 0;
    if (matchDevice && (major != ::major(device) || minor != ::minor(device)))
        return 0;
    return static_cast<pid_t>(pid);
}

} // namespace

bool FileLock::take(int fd, int milliseconds)
{
    struct timespec start{};
    ::clock_gettime(CLOCK_MONOTONIC, &start);
    useconds_t pause = 2000;
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno == ENOLCK || errno == EOPNOTSUPP)
            return true; // a file system without locks: nothing to wait for
        if (errno != EWOULDBLOCK && errno != EINTR)
            return false;
        struct timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        const long long waited = (now.tv_sec - start.tv_sec) * 1000LL + (now.tv_nsec - start.tv_nsec) / 1000000;
        if (waited >= milliseconds) {
            errno = EWOULDBLOCK;
            return false;
        }
        ::usleep(pause);
        if (pause < 100000)
            pause *= 2;
    }
}

std::string FileLock::holderOf(int fd)
{
    struct stat st{};
    if (::fstat(fd, &st) != 0)
        return "another process";
    const std::string list = readProcFile("/proc/locks", MaxLockList);
    // The device as the list gives it first; then the number alone, for a file system
    // whose files say another device than their locks do.
    for (const bool matchDevice : {true, false}) {
        size_t at = 0;
        while (at < list.size()) {
            size_t end = list.find('\n', at);
            if (end == std::string::npos)
                end = list.size();
            const std::string line = list.substr(at, end - at);
            at = end + 1;
            if (const pid_t pid = holderIn(line.c_str(), st.st_dev, st.st_ino, matchDevice))
                return describeProcess(pid);
        }
    }
    return "another process";
}

std::string FileLock::describeProcess(pid_t pid)
{
    std::string words = "process " + std::to_string(pid);
    const std::string folder = "/proc/" + std::to_string(pid);
    const std::string stat = readProcFile(folder + "/stat", MaxProcessFile);
    if (stat.empty())
        return ::kill(pid, 0) == 0 || errno == EPERM ? words : words + ", which has ended";
    // "1234 (name) S ...": the name may hold any character, the state follows its last ')'.
    const size_t open = stat.find('(');
    const size_t close = stat.rfind(')');
    std::string name = open != std::string::npos && close != std::string::npos && close > open
        ? stat.substr(open + 1, close - open - 1)
        : std::string();
    for (char &c : name) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '?';
    }
    const char state = close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : '?';
    const char *how = state == 'T' ? "stopped"
        : state == 't'             ? "stopped by a debugger"
        : state == 'Z'             ? "ended"
                                   : nullptr;
    if (name.empty() && !how)
        return words;
    words += " (" + name;
    if (how)
        words += std::string(name.empty() ? "" : ", ") + how;
    return words + ")";
}
