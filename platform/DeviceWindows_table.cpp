/*
 * Keeps the window table in a fixed-size file that is mapped shared by every process using the
 * same device folder, and gives scoped, exclusive access to it. A TableAccess holds
 * local().tableMutex against other threads of this process and an flock on the table file against
 * other processes. attach maps the file once per folder path and reinitialises a table whose size
 * or header does not match; checkLayout refuses a file whose size has changed. Each entry names
 * its owner by pid and start time, and find and all drop the entries of dead owners, so callers
 * see only live windows.
 */
#include "DeviceWindows_p.h"

#include "DeviceFile_p.h"
#include "DeviceFolder.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace WindowSystem {

Local &local()
{
    // Never destroyed: the receiver thread and late thread exits may still use it.
    static Local *l = new Local;
    return *l;
}

std::int32_t boundCoordinate(std::int64_t v)
{
    // For example, 1 << 30 becomes 1 << 29 (536870912) and -(1 << 30) becomes -(1 << 29).
    return static_cast<std::int32_t>(std::clamp(v, -CoordinateBound, CoordinateBound));
}

std::int32_t boundSize(std::int64_t v)
{
    // Sizes are never negative: -5 becomes 0.
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, 0, CoordinateBound));
}

// The class name of an entry: the field need not end in a NUL when another process wrote it.
std::string entryClassName(const TableEntry &e)
{
    // strnlen stops at the end of the field, so 64 bytes without a NUL give a 64-character name.
    return std::string(e.className, ::strnlen(e.className, sizeof e.className));
}

// The title of an entry, read within its field as the class name is.
std::string entryTitle(const TableEntry &e)
{
    return std::string(e.title, ::strnlen(e.title, sizeof e.title));
}

std::string lowerCase(std::string s)
{
    // Only ASCII letters change; other bytes, including UTF-8 sequences, stay as they are.
    for (char &c : s) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

std::uint64_t currentThreadNumber()
{
    static std::atomic<std::uint64_t> next{1};
    // Numbers start at 1, so 0, the default of Owner and QueueHolder, never names a thread.
    thread_local const std::uint64_t number = next++;
    return number;
}

// The start time of a process in clock ticks since boot (field 22 of /proc/<pid>/stat),
// 0 when it cannot be read.
std::uint64_t processStart(int pid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", pid);
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char buffer[1024];
    const ssize_t n = ::read(fd, buffer, sizeof buffer - 1);
    ::close(fd);
    if (n <= 0)
        return 0;
    buffer[n] = 0;
    // The last ')' is searched because the command name may itself contain ')' and spaces.
    const char *p = std::strrchr(buffer, ')');
    if (!p)
        return 0;
    // After the command name: field 3 (state) ... field 22 (start time).
    for (int field = 2; field < 22 && p; ++field)
        p = std::strchr(p + 1, ' ');
    // Gives 0 when the line has fewer than 22 fields.
    return p ? std::strtoull(p + 1, nullptr, 10) : 0;
}

std::uint64_t ownStart()
{
    static const std::uint64_t start = processStart(::getpid());
    return start;
}

bool ownerAlive(const TableEntry &e)
{
    // For this process's own pid, only a matching start time counts, so an entry left by an
    // earlier process with the same pid is treated as dead.
    if (e.ownerPid == ::getpid())
        return e.ownerStart == ownStart();
    if (e.ownerPid <= 0)
        return false;
    // ESRCH means no such process. EPERM means the process exists under another user, and it is
    // treated as alive.
    if (::kill(e.ownerPid, 0) != 0 && errno == ESRCH)
        return false;
    const std::uint64_t start = processStart(e.ownerPid);
    // An unreadable start time (0) keeps the entry rather than dropping a window that may still be
    // live.
    return start == 0 || start == e.ownerStart;
}

// --- the table -------------------------------------------------------------------------

TableAccess::TableAccess()
    : lock(local().tableMutex)
{
    // attach runs before this flock because it takes and releases the file lock itself while
    // initialising.
    ok = attach();
    if (ok) {
        while (::flock(local().tableFd, LOCK_EX) != 0 && errno == EINTR) {
        }
        // The size is checked while the flock is held, since attach truncates the file only under
        // that lock.
        ok = checkLayout();
        // The destructor skips a failed access, so the file lock is released here; the thread lock
        // stays held until destruction.
        if (!ok)
            ::flock(local().tableFd, LOCK_UN);
    }
}

TableAccess::~TableAccess()
{
    if (!ok)
        return;
    // mtime is updated while the flock is still held.
    if (dirty)
        ::futimens(local().tableFd, nullptr); // tells the watches, while the change is complete
    ::flock(local().tableFd, LOCK_UN);
}

TableEntry *TableAccess::find(HWND hwnd)
{
    // Handles at or below Desktop (0, the desktop itself, negative values) never have entries.
    if (!ok || hwnd <= Desktop)
        return nullptr;
    TableEntry *e = entries();
    for (std::uint32_t i = 0; i < Capacity; ++i) {
        if (e[i].handle != hwnd)
            continue;
        if (!ownerAlive(e[i])) {
            remove(e[i]);
            return nullptr;
        }
        return &e[i];
    }
    return nullptr;
}

std::vector<TableEntry *> TableAccess::all()
{
    std::vector<TableEntry *> list;
    if (!ok)
        return list;
    TableEntry *e = entries();
    for (std::uint32_t i = 0; i < Capacity; ++i) {
        if (e[i].handle == 0)
            continue;
        if (!ownerAlive(e[i])) {
            remove(e[i]);
            continue;
        }
        list.push_back(&e[i]);
    }
    // Handles come from an increasing nextHandle, so sorting by handle gives creation order.
    std::sort(list.begin(), list.end(), [](TableEntry *a, TableEntry *b) { return a->handle < b->handle; });
    return list;
}

TableEntry *TableAccess::allocate()
{
    // A counter that is out of range or used up at INT32_MAX stops allocation.
    if (!ok || header().nextHandle <= Desktop || header().nextHandle == INT32_MAX)
        return nullptr;
    TableEntry *e = entries();
    for (int pass = 0; pass < 2; ++pass) {
        for (std::uint32_t i = 0; i < Capacity; ++i) {
            if (e[i].handle == 0) {
                std::memset(&e[i], 0, sizeof(TableEntry));
                e[i].handle = header().nextHandle++;
                changed();
                return &e[i];
            }
        }
        all(); // full: drop the entries of dead processes and try once more
    }
    return nullptr;
}

void TableAccess::remove(TableEntry &e)
{
    // Clears foreground and focus so they never name a freed handle.
    if (header().foreground == e.handle)
        header().foreground = 0;
    if (header().focus == e.handle)
        header().focus = 0;
    std::memset(&e, 0, sizeof(TableEntry));
    changed();
}

void TableAccess::screenOrigin(const TableEntry &e, std::int64_t &x, std::int64_t &y)
{
    x = e.x;
    y = e.y;
    HWND p = e.parent;
    // MaxDepth bounds a cycle in the parent chain. A missing ancestor ends the sum with the
    // offsets found so far.
    for (int depth = 0; p && depth < MaxDepth; ++depth) {
        const TableEntry *pe = find(p);
        if (!pe)
            break;
        x += pe->x;
        y += pe->y;
        p = pe->parent;
    }
}

bool TableAccess::isAncestor(HWND ancestor, HWND hwnd)
{
    // A window counts as its own ancestor. A broken chain gives false.
    for (int depth = 0; hwnd && depth < MaxDepth; ++depth) {
        if (hwnd == ancestor)
            return true;
        const TableEntry *e = find(hwnd);
        hwnd = e ? e->parent : 0;
    }
    return false;
}

bool TableAccess::attach()
{
    Local &l = local();
    const std::string path = DeviceFolder::file("windows.table");
    // The same folder path reuses the mapping made earlier.
    if (l.tableMap && l.tablePath == path)
        return true;
    if (l.tableMap) {
        ::munmap(l.tableMap, TableSize);
        ::close(l.tableFd);
        l.tableMap = nullptr;
        l.tableFd = -1;
    }
    // The table is shared through the file: a pipe or a device in its place (a device
    // could map as memory of this process alone) or a link is no table, and is replaced.
    const int fd = DeviceFile::openRegular(path, O_RDWR | O_NOFOLLOW, true);
    if (fd < 0)
        return false;
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    struct stat st;
    // A file whose size differs, such as a new empty file, is truncated to 0 and then to
    // TableSize, so the whole file reads as zeros.
    bool fresh = ::fstat(fd, &st) == 0 && static_cast<size_t>(st.st_size) != TableSize;
    if (fresh && ::ftruncate(fd, 0) == 0 && ::ftruncate(fd, static_cast<off_t>(TableSize)) != 0)
        fresh = false;
    void *map = ::mmap(nullptr, TableSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) {
        ::flock(fd, LOCK_UN);
        ::close(fd);
        return false;
    }
    auto *h = static_cast<TableHeader *>(map);
    // A wrong magic, version, capacity or entry size wipes the table; handles then start again at
    // FirstHandle.
    if (fresh || std::memcmp(h->magic, Magic, sizeof Magic) != 0 || h->version != Version
        || h->capacity != Capacity || h->entrySize != sizeof(TableEntry)) {
        std::memset(map, 0, TableSize);
        std::memcpy(h->magic, Magic, sizeof Magic);
        h->version = Version;
        h->capacity = Capacity;
        h->entrySize = sizeof(TableEntry);
        h->nextHandle = FirstHandle;
    }
    ::flock(fd, LOCK_UN);
    l.tableFd = fd;
    l.tableMap = map;
    l.tablePath = path;
    return true;
}

bool TableAccess::checkLayout()
{
    struct stat st;
    // Every access needs the size to equal TableSize, so that each mapped page is backed by the
    // file.
    return ::fstat(local().tableFd, &st) == 0 && static_cast<size_t>(st.st_size) == TableSize;
}

} // namespace WindowSystem
