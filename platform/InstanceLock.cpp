#include "InstanceLock.h"

#include "DeviceFolder.h"
#include "ProcessList.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char *const Folder = "instances";
const char *const Suffix = ".lock";

std::string lockPath(const std::string &name)
{
    return DeviceFolder::file(std::string(Folder) + "/" + name + Suffix);
}

// A lock name becomes a file name: only letters, digits, "-" and "_" are taken.
bool usableName(const std::string &name)
{
    if (name.empty() || name.size() > 200)
        return false;
    for (const char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!ok)
            return false;
    }
    return true;
}

// Whether another open file (in this process or another) holds the write lock. These are
// open-file-description locks: closing a probe never drops a lock this process holds,
// and a second acquire in the same process is refused like any other.
bool lockedElsewhere(int fd)
{
    struct flock probe = {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = 0;
    probe.l_len = 0;
    return ::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
}

// Opens a lock file for reading and writing, made when `create`. Only a regular file is
// taken: a link is not followed, and a pipe or a device put in its place neither blocks
// the open nor is used.
int openLockFile(const std::string &file, bool create)
{
    const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | (create ? O_CREAT : 0), 0600);
    if (fd < 0)
        return -1;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// What the holder wrote: "<pid> <window>\n<device folder>\n"; fields that cannot be read
// stay 0 or empty.
void readHolder(int fd, InstanceLock::Holder &found)
{
    char text[4200] = {};
    const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    if (n <= 0)
        return;
    if (const char *line = std::strchr(text, '\n')) {
        const char *end = std::strchr(line + 1, '\n');
        if (end && end > line + 1)
            found.deviceFolder.assign(line + 1, end);
    }
    char *end = nullptr;
    const long pid = std::strtol(text, &end, 10);
    if (end == text || pid <= 0 || pid > INT32_MAX)
        return;
    found.pid = static_cast<int>(pid);
    if (*end != ' ')
        return;
    char *windowEnd = nullptr;
    const long window = std::strtol(end + 1, &windowEnd, 10);
    if (windowEnd != end + 1 && window > 0 && window <= INT32_MAX)
        found.window = static_cast<HWND>(window);
}

bool probe(const std::string &file, InstanceLock::Holder &found)
{
    const int fd = openLockFile(file, false);
    if (fd < 0)
        return false;
    const bool held = lockedElsewhere(fd);
    if (held) {
        found = InstanceLock::Holder();
        readHolder(fd, found);
    }
    ::close(fd);
    return held;
}

} // namespace

InstanceLock::~InstanceLock()
{
    release();
}

InstanceLock::Result InstanceLock::acquire(const std::string &name)
{
    release();
    if (!usableName(name))
        return Unavailable;
    const std::string folder = DeviceFolder::file(Folder);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return Unavailable;
    return acquireFile(lockPath(name));
}

InstanceLock::Result InstanceLock::acquireFile(const std::string &file)
{
    release();
    // Close-on-exec: programs the holder starts must not keep its lock alive.
    const int f = openLockFile(file, true);
    if (f < 0)
        return Unavailable;
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    if (::fcntl(f, F_OFD_SETLK, &lock) != 0) {
        const bool busy = errno == EACCES || errno == EAGAIN;
        ::close(f);
        return busy ? HeldElsewhere : Unavailable;
    }
    fd = f;
    path = file;
    setWindow(0);
    return Acquired;
}

InstanceLock::Result InstanceLock::acquireFileAfter(const std::string &file, const std::string &program, int waitMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        const Result result = acquireFile(file);
        if (result != HeldElsewhere || std::chrono::steady_clock::now() >= end)
            return result;
        // A holder whose program cannot be read is on its way out (a process gives up
        // its program before its files, and so before its lock): it is waited for too.
        Holder holder;
        holderOfFile(file, holder);
        const std::string holdersProgram = holder.pid > 0 ? programOf(holder.pid) : std::string();
        if (!holdersProgram.empty() && holdersProgram != program)
            return result;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

std::string InstanceLock::programOf(int pid)
{
    std::string path = ProcessList::executablePath(pid);
    // A program whose file was replaced (rebuilt) while it runs is still that program.
    const std::string deleted = " (deleted)";
    if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
        path.resize(path.size() - deleted.size());
    const std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void InstanceLock::release()
{
    if (fd < 0)
        return;
    // Emptied first: a file left behind names no process.
    if (::ftruncate(fd, 0) != 0) {
        // Nothing more to do: the lock goes with the descriptor all the same.
    }
    ::close(fd);
    fd = -1;
    path.clear();
}

void InstanceLock::setWindow(HWND window)
{
    if (fd < 0)
        return;
    char text[64];
    const int n = std::snprintf(text, sizeof text, "%d %d\n", static_cast<int>(::getpid()), static_cast<int>(window));
    std::string record(text, static_cast<size_t>(n));
    const std::string device = DeviceFolder::path();
    if (device.size() < 4096 && device.find('\n') == std::string::npos)
        record += device + "\n";
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, record.data(), record.size(), 0) != static_cast<ssize_t>(record.size())) {
        // Only the window to bring forward is lost; the lock itself holds.
    }
}

bool InstanceLock::holder(const std::string &name, Holder &found)
{
    return usableName(name) && probe(lockPath(name), found);
}

bool InstanceLock::holderOfFile(const std::string &file, Holder &found)
{
    return probe(file, found);
}

std::string InstanceLock::appFolderLock(const std::string &appFolder)
{
    return appFolder + "/.engine.lock";
}

bool InstanceLock::anyHolder(const std::string &prefix, Holder &found)
{
    DIR *dir = ::opendir(DeviceFolder::file(Folder).c_str());
    if (!dir)
        return false;
    const std::string suffix = Suffix;
    bool any = false;
    while (const dirent *entry = ::readdir(dir)) {
        const std::string file = entry->d_name;
        if (file.size() <= suffix.size() || file.compare(0, prefix.size(), prefix) != 0 ||
            file.compare(file.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        if (probe(DeviceFolder::file(std::string(Folder) + "/" + file), found)) {
            any = true;
            break;
        }
    }
    ::closedir(dir);
    return any;
}

std::string InstanceLock::nameForProgram(const std::string &stem, const std::string &programPath)
{
    // FNV-1a over the path: stable across runs and builds, unlike std::hash.
    std::uint64_t hash = 14695981039346656037ULL;
    for (const char c : programPath) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ULL;
    }
    char key[17];
    std::snprintf(key, sizeof key, "%016llx", static_cast<unsigned long long>(hash));
    return stem + "-" + key;
}
