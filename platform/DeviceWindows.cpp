#include "DeviceWindows.h"

#include "DeviceFile_p.h"
#include "DeviceFolder.h"
#include "Journal.h"
#include "SystemMetrics.h"
#include "WindowSystem_p.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <thread>

#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

// The window table is the file "windows.table" in the device folder, mapped shared into
// every process that uses windows: a header and a fixed array of entries. Access is
// serialised by a process-local mutex (threads) plus an exclusive flock on the file
// (processes); the flock goes away with a process that dies holding it.
//
// Procedures and classes are process-local. Each process keeps the procedure of each of
// its windows and the thread that owns it; messages for another thread go to that
// thread's queue, messages for another process go as datagrams to the owner's socket
// "run/<pid>" in the device folder, where a receiver thread puts them on the owning
// thread's queue.
//
// Destroying a window that the calling thread does not own: the entry leaves the table at
// once (every process sees the window gone as soon as destroyWindow() returns) and
// WM_DESTROY is queued to the owner; the owner's process keeps the procedure until that
// WM_DESTROY has been dispatched, so the owner still runs it.
//
// Writes go to the mapping, which file watches do not see: a change of the table also
// touches the file's times (futimens), so a WindowTableWatch in any process learns of it
// through inotify and nobody needs to look at the table from time to time.

using WindowSystem::Packet;
using WindowSystem::PacketMagic;

namespace {

const std::int32_t Desktop = 1;
const std::int32_t FirstHandle = 0x100;
const std::uint32_t Capacity = 1024;
const std::uint32_t Version = 3;
const char Magic[8] = {'K', 'X', 'W', 'I', 'N', 'T', 'B', 'L'};
const int MaxDepth = 64;                      // guards walks up the parent chain
// Coordinates and sizes stay within this bound either way, whatever another process wrote
// into the table, so that rectangles and their differences fit in a LONG.
const std::int64_t CoordinateBound = std::int64_t(1) << 29;

struct TableHeader
{
    char magic[8];
    std::uint32_t version;
    std::uint32_t capacity;
    std::uint32_t entrySize;
    std::int32_t nextHandle;
    std::int32_t foreground;
    std::int32_t focus;
    char reserved[32];
};

struct TableEntry
{
    std::int32_t handle; // 0: free slot
    std::int32_t ownerPid;
    std::uint64_t ownerStart; // the owner's start time, tells a reused pid apart
    std::uint64_t ownerThread; // a thread number inside the owner process
    char className[64];
    std::int32_t parent;
    std::int32_t style;
    std::int32_t x; // relative to the parent
    std::int32_t y;
    std::int32_t width;
    std::int32_t height;
    std::uint8_t visible;
    std::uint8_t enabled;
    std::uint8_t reserved[2];
    std::int32_t menuBar;
    std::uint64_t nativeId;
    char title[256]; // the window's text, UTF-8, zero-terminated
};

// The entries start at the first offset after the header that suits their 64-bit fields.
const size_t EntriesOffset = (sizeof(TableHeader) + alignof(TableEntry) - 1) / alignof(TableEntry) * alignof(TableEntry);
const size_t TableSize = EntriesOffset + Capacity * sizeof(TableEntry);

struct LocalWindow
{
    DeviceWindows::WindowProc proc;
    std::uint64_t thread = 0;
    bool destroying = false;
};

// This process's side of the window system.
struct Local
{
    std::mutex mutex;
    std::map<std::string, DeviceWindows::WindowProc> classes; // by lower-case name
    std::map<HWND, LocalWindow> windows;
    std::map<std::uint64_t, std::shared_ptr<ThreadQueue>> queues;
    bool receiverStarted = false;
    std::string socketPath;

    // The mapped table.
    std::mutex tableMutex;
    std::string tablePath;
    int tableFd = -1;
    void *tableMap = nullptr;
};

Local &local()
{
    // Never destroyed: the receiver thread and late thread exits may still use it.
    static Local *l = new Local;
    return *l;
}

std::int32_t boundCoordinate(std::int64_t v)
{
    return static_cast<std::int32_t>(std::clamp(v, -CoordinateBound, CoordinateBound));
}

std::int32_t boundSize(std::int64_t v)
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, 0, CoordinateBound));
}

// The class name of an entry: the field need not end in a NUL when another process wrote it.
std::string entryClassName(const TableEntry &e)
{
    return std::string(e.className, ::strnlen(e.className, sizeof e.className));
}

// The title of an entry, read within its field as the class name is.
std::string entryTitle(const TableEntry &e)
{
    return std::string(e.title, ::strnlen(e.title, sizeof e.title));
}

std::string lowerCase(std::string s)
{
    for (char &c : s) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

std::uint64_t currentThreadNumber()
{
    static std::atomic<std::uint64_t> next{1};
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
    const char *p = std::strrchr(buffer, ')');
    if (!p)
        return 0;
    // After the command name: field 3 (state) ... field 22 (start time).
    for (int field = 2; field < 22 && p; ++field)
        p = std::strchr(p + 1, ' ');
    return p ? std::strtoull(p + 1, nullptr, 10) : 0;
}

std::uint64_t ownStart()
{
    static const std::uint64_t start = processStart(::getpid());
    return start;
}

bool ownerAlive(const TableEntry &e)
{
    if (e.ownerPid == ::getpid())
        return e.ownerStart == ownStart();
    if (e.ownerPid <= 0)
        return false;
    if (::kill(e.ownerPid, 0) != 0 && errno == ESRCH)
        return false;
    const std::uint64_t start = processStart(e.ownerPid);
    return start == 0 || start == e.ownerStart;
}

// --- the table -------------------------------------------------------------------------

// Exclusive access to the table for the lifetime of the object.
class TableAccess
{
public:
    TableAccess()
        : lock(local().tableMutex)
    {
        ok = attach();
        if (ok) {
            while (::flock(local().tableFd, LOCK_EX) != 0 && errno == EINTR) {
            }
            ok = checkLayout();
            if (!ok)
                ::flock(local().tableFd, LOCK_UN);
        }
    }
    ~TableAccess()
    {
        if (!ok)
            return;
        if (dirty)
            ::futimens(local().tableFd, nullptr); // tells the watches, while the change is complete
        ::flock(local().tableFd, LOCK_UN);
    }
    TableAccess(const TableAccess &) = delete;
    TableAccess &operator=(const TableAccess &) = delete;

    bool valid() const { return ok; }
    // The caller changed the table: watches hear of it when the access ends.
    void changed() { dirty = true; }
    TableHeader &header() { return *static_cast<TableHeader *>(local().tableMap); }
    TableEntry *entries()
    {
        return reinterpret_cast<TableEntry *>(static_cast<char *>(local().tableMap) + EntriesOffset);
    }

    // The live entry of a window; an entry of a dead process is dropped on the way.
    TableEntry *find(HWND hwnd)
    {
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

    // Every live entry, in handle order (creation order).
    std::vector<TableEntry *> all()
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
        std::sort(list.begin(), list.end(), [](TableEntry *a, TableEntry *b) { return a->handle < b->handle; });
        return list;
    }

    TableEntry *allocate()
    {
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

    void remove(TableEntry &e)
    {
        if (header().foreground == e.handle)
            header().foreground = 0;
        if (header().focus == e.handle)
            header().focus = 0;
        std::memset(&e, 0, sizeof(TableEntry));
        changed();
    }

    // Screen position of a window: its own offset plus those of its ancestors (summed in a
    // wide type: the table may hold anything).
    void screenOrigin(const TableEntry &e, std::int64_t &x, std::int64_t &y)
    {
        x = e.x;
        y = e.y;
        HWND p = e.parent;
        for (int depth = 0; p && depth < MaxDepth; ++depth) {
            const TableEntry *pe = find(p);
            if (!pe)
                break;
            x += pe->x;
            y += pe->y;
            p = pe->parent;
        }
    }

    bool isAncestor(HWND ancestor, HWND hwnd)
    {
        for (int depth = 0; hwnd && depth < MaxDepth; ++depth) {
            if (hwnd == ancestor)
                return true;
            const TableEntry *e = find(hwnd);
            hwnd = e ? e->parent : 0;
        }
        return false;
    }

private:
    // Maps the table of the current device folder (again, when a test switched folders).
    bool attach()
    {
        Local &l = local();
        const std::string path = DeviceFolder::file("windows.table");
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

    // A table file replaced or cut short by something else is not touched (a mapped page
    // beyond the end of the file would crash the process).
    bool checkLayout()
    {
        struct stat st;
        return ::fstat(local().tableFd, &st) == 0 && static_cast<size_t>(st.st_size) == TableSize;
    }

    std::lock_guard<std::mutex> lock;
    bool ok = false;
    bool dirty = false; // the table was changed through this access
};

// --- queues and cross-process delivery ---------------------------------------------------

struct QueueHolder
{
    std::shared_ptr<ThreadQueue> queue;
    std::uint64_t thread = 0;
    ~QueueHolder()
    {
        if (!queue)
            return;
        Local &l = local();
        {
            std::lock_guard<std::mutex> lock(l.mutex);
            l.queues.erase(thread);
        }
        queue->close();
    }
};

std::shared_ptr<ThreadQueue> queueOfThread(std::uint64_t thread)
{
    Local &l = local();
    std::lock_guard<std::mutex> lock(l.mutex);
    auto it = l.queues.find(thread);
    return it != l.queues.end() ? it->second : nullptr;
}

// Puts a message on the queue of the thread that owns hwnd in this process.
bool deliverLocally(const MSG &msg)
{
    std::uint64_t thread = 0;
    {
        Local &l = local();
        std::lock_guard<std::mutex> lock(l.mutex);
        auto it = l.windows.find(msg.hwnd);
        if (it == l.windows.end())
            return false;
        thread = it->second.thread;
    }
    std::shared_ptr<ThreadQueue> queue = queueOfThread(thread);
    return queue && queue->push(msg);
}

std::string runFolder()
{
    return DeviceFolder::file("run");
}

// The run folder must be a real folder of this user that no one else can enter.
bool runFolderSafe(bool create)
{
    const std::string folder = runFolder();
    if (create && ::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st;
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return false;
    if ((st.st_mode & 0077) != 0 && (!create || ::chmod(folder.c_str(), 0700) != 0))
        return false;
    return true;
}

// A Unix socket address for a path; long paths go through the folder's descriptor.
bool socketAddress(const std::string &path, sockaddr_un &addr, int &dirFd)
{
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    dirFd = -1;
    std::string name = path;
    if (name.size() >= sizeof addr.sun_path) {
        const std::string::size_type slash = path.rfind('/');
        dirFd = ::open(path.substr(0, slash).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (dirFd < 0)
            return false;
        name = "/proc/self/fd/" + std::to_string(dirFd) + path.substr(slash);
        if (name.size() >= sizeof addr.sun_path) {
            ::close(dirFd);
            dirFd = -1;
            return false;
        }
    }
    std::memcpy(addr.sun_path, name.c_str(), name.size() + 1);
    return true;
}

void receiverThread(int fd)
{
    const uid_t uid = ::getuid();
    for (;;) {
        Packet packet;
        iovec iov{&packet, sizeof packet};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
        msghdr mh{};
        mh.msg_iov = &iov;
        mh.msg_iovlen = 1;
        mh.msg_control = control;
        mh.msg_controllen = sizeof control;
        const ssize_t n = ::recvmsg(fd, &mh, MSG_CMSG_CLOEXEC);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // Only messages from a process of this user count.
        bool fromUser = false;
        for (cmsghdr *c = CMSG_FIRSTHDR(&mh); c; c = CMSG_NXTHDR(&mh, c)) {
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS) {
                ucred cred;
                std::memcpy(&cred, CMSG_DATA(c), sizeof cred);
                fromUser = cred.uid == uid;
            }
        }
        if (!fromUser || n != static_cast<ssize_t>(sizeof packet) || (mh.msg_flags & (MSG_TRUNC | MSG_CTRUNC))
            || packet.magic != PacketMagic)
            continue;
        MSG msg;
        msg.hwnd = packet.hwnd;
        msg.message = packet.message;
        msg.wParam = static_cast<WPARAM>(packet.wParam);
        msg.lParam = static_cast<LPARAM>(packet.lParam);
        deliverLocally(msg); // a window that is no longer here drops it
    }
}

void removeSocket()
{
    Local &l = local();
    if (!l.socketPath.empty())
        ::unlink(l.socketPath.c_str());
}

// Opens this process's socket and starts the thread that receives messages from other
// processes (once, when the process makes its first window).
void ensureReceiver()
{
    Local &l = local();
    {
        std::lock_guard<std::mutex> lock(l.mutex);
        if (l.receiverStarted)
            return;
        l.receiverStarted = true;
    }
    if (!runFolderSafe(true))
        return;
    const std::string path = runFolder() + "/" + std::to_string(::getpid());
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    sockaddr_un addr;
    int dirFd = -1;
    const int on = 1;
    bool ok = socketAddress(path, addr, dirFd);
    if (ok) {
        ::unlink(path.c_str()); // left by a dead process with the same pid
        ok = ::setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) == 0
            && ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
    }
    if (dirFd >= 0)
        ::close(dirFd);
    if (!ok) {
        ::close(fd);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(l.mutex);
        l.socketPath = path;
    }
    std::atexit(removeSocket);
    std::thread(receiverThread, fd).detach();
}

bool sendToProcess(int pid, const MSG &msg)
{
    if (!runFolderSafe(false))
        return false;
    Packet packet{};
    packet.magic = PacketMagic;
    packet.hwnd = msg.hwnd;
    packet.message = msg.message;
    packet.wParam = static_cast<std::uint64_t>(msg.wParam);
    packet.lParam = static_cast<std::int64_t>(msg.lParam);
    const std::string path = runFolder() + "/" + std::to_string(pid);
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_un addr;
    int dirFd = -1;
    bool ok = socketAddress(path, addr, dirFd);
    if (ok) {
        ssize_t n;
        do {
            n = ::sendto(fd, &packet, sizeof packet, MSG_NOSIGNAL, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
        } while (n < 0 && errno == EINTR);
        ok = n == static_cast<ssize_t>(sizeof packet);
    }
    if (dirFd >= 0)
        ::close(dirFd);
    ::close(fd);
    return ok;
}

struct Owner
{
    int pid = 0;
    std::uint64_t thread = 0;
};

bool ownerOf(HWND hwnd, Owner &owner)
{
    TableAccess t;
    const TableEntry *e = t.find(hwnd);
    if (!e)
        return false;
    owner.pid = e->ownerPid;
    owner.thread = e->ownerThread;
    return true;
}

bool isCallingThread(const Owner &owner)
{
    return owner.pid == ::getpid() && owner.thread == currentThreadNumber();
}

bool post(const Owner &owner, const MSG &msg)
{
    if (owner.pid == ::getpid())
        return deliverLocally(msg);
    return sendToProcess(owner.pid, msg);
}

LRESULT callProcedure(const MSG &msg)
{
    DeviceWindows::WindowProc proc;
    {
        Local &l = local();
        std::lock_guard<std::mutex> lock(l.mutex);
        auto it = l.windows.find(msg.hwnd);
        if (it == l.windows.end())
            return 0;
        proc = it->second.proc;
    }
    return proc ? proc(msg.hwnd, msg.message, msg.wParam, msg.lParam) : 0;
}

void forgetLocalWindow(HWND hwnd)
{
    Local &l = local();
    std::lock_guard<std::mutex> lock(l.mutex);
    l.windows.erase(hwnd);
}

// Runs `use` on the live entry of hwnd; false when there is none. With `Change`, watches
// hear of it when the entry really changed.
template<bool Change = false, typename Use>
bool withEntry(HWND hwnd, Use use)
{
    TableAccess t;
    TableEntry *e = t.find(hwnd);
    if (!e)
        return false;
    if constexpr (Change) {
        const TableEntry before = *e;
        use(*e);
        if (std::memcmp(&before, e, sizeof before) != 0)
            t.changed();
    } else {
        use(*e);
    }
    return true;
}

template<typename Change>
bool changeEntry(HWND hwnd, Change change)
{
    return withEntry<true>(hwnd, change);
}

} // namespace

// --- shared with MessageLoop -----------------------------------------------------------

std::shared_ptr<ThreadQueue> WindowSystem::currentQueue()
{
    thread_local QueueHolder holder;
    if (!holder.queue) {
        auto queue = std::make_shared<ThreadQueue>();
        queue->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        holder.thread = currentThreadNumber();
        Local &l = local();
        std::lock_guard<std::mutex> lock(l.mutex);
        l.queues[holder.thread] = queue;
        holder.queue = queue;
    }
    return holder.queue;
}

LRESULT WindowSystem::dispatch(const MSG &msg)
{
    if (!msg.hwnd)
        return 0;
    const LRESULT result = callProcedure(msg);
    // WM_DESTROY of a window that has already left the table: this was the last message
    // its procedure gets here.
    if (msg.message == WM_DESTROY && !DeviceWindows::isWindow(msg.hwnd))
        forgetLocalWindow(msg.hwnd);
    return result;
}

// --- classes ---------------------------------------------------------------------------

bool DeviceWindows::registerClass(const std::string &className, WindowProc proc)
{
    if (className.empty() || className.size() >= sizeof(TableEntry::className) || !proc)
        return false;
    Local &l = local();
    std::lock_guard<std::mutex> lock(l.mutex);
    return l.classes.emplace(lowerCase(className), std::move(proc)).second;
}

bool DeviceWindows::unregisterClass(const std::string &className)
{
    Local &l = local();
    std::lock_guard<std::mutex> lock(l.mutex);
    return l.classes.erase(lowerCase(className)) > 0;
}

bool DeviceWindows::isClassRegistered(const std::string &className)
{
    Local &l = local();
    std::lock_guard<std::mutex> lock(l.mutex);
    return l.classes.count(lowerCase(className)) > 0;
}

// --- windows ---------------------------------------------------------------------------

HWND DeviceWindows::createWindow(const std::string &className, LONG style, int x, int y, int width, int height,
                                 HWND parent, WindowProc proc)
{
    if (className.empty() || className.size() >= sizeof(TableEntry::className))
        return 0;
    if (!proc) {
        Local &l = local();
        std::lock_guard<std::mutex> lock(l.mutex);
        auto it = l.classes.find(lowerCase(className));
        if (it == l.classes.end())
            return 0;
        proc = it->second;
    }
    if (parent == Desktop)
        parent = 0;
    WindowSystem::currentQueue();
    ensureReceiver(); // before the window can be found by others

    TableAccess t;
    if (!t.valid() || (parent && !t.find(parent)))
        return 0;
    TableEntry *e = t.allocate();
    if (!e)
        return 0;
    e->ownerPid = ::getpid();
    e->ownerStart = ownStart();
    e->ownerThread = currentThreadNumber();
    std::memcpy(e->className, className.c_str(), className.size() + 1);
    e->parent = parent;
    e->style = style;
    e->x = boundCoordinate(x);
    e->y = boundCoordinate(y);
    e->width = boundSize(width);
    e->height = boundSize(height);
    e->visible = (style & WS_VISIBLE) ? 1 : 0;
    e->enabled = (style & WS_DISABLED) ? 0 : 1;
    Local &l = local();
    std::lock_guard<std::mutex> lock(l.mutex);
    LocalWindow &w = l.windows[e->handle];
    w.proc = std::move(proc);
    w.thread = e->ownerThread;
    return e->handle;
}

bool DeviceWindows::destroyWindow(HWND hwnd)
{
    struct Doomed
    {
        HWND hwnd;
        Owner owner;
    };
    std::vector<Doomed> order;
    {
        TableAccess t;
        if (!t.find(hwnd))
            return false;
        // Children first, depth first, then the window itself.
        const std::vector<TableEntry *> all = t.all();
        std::set<HWND> seen;
        std::function<void(HWND, int)> collect = [&](HWND h, int depth) {
            if (depth > MaxDepth || !seen.insert(h).second)
                return;
            for (TableEntry *e : all) {
                if (e->parent == h)
                    collect(e->handle, depth + 1);
            }
            const TableEntry *e = t.find(h);
            order.push_back(Doomed{h, Owner{e->ownerPid, e->ownerThread}});
        };
        collect(hwnd, 0);
    }
    {
        // A procedure that destroys its own window again while handling WM_DESTROY.
        Local &l = local();
        std::lock_guard<std::mutex> lock(l.mutex);
        auto it = l.windows.find(hwnd);
        if (it != l.windows.end() && it->second.destroying)
            return true;
        for (const Doomed &d : order) {
            auto w = l.windows.find(d.hwnd);
            if (w != l.windows.end())
                w->second.destroying = true;
        }
    }
    for (const Doomed &d : order) {
        MSG msg;
        msg.hwnd = d.hwnd;
        msg.message = WM_DESTROY;
        if (isCallingThread(d.owner)) {
            callProcedure(msg);
            {
                TableAccess t;
                if (TableEntry *e = t.find(d.hwnd))
                    t.remove(*e);
            }
            forgetLocalWindow(d.hwnd);
            continue;
        }
        {
            TableAccess t;
            if (TableEntry *e = t.find(d.hwnd))
                t.remove(*e);
        }
        post(d.owner, msg);
    }
    return true;
}

bool DeviceWindows::isWindow(HWND hwnd)
{
    TableAccess t;
    return t.find(hwnd) != nullptr;
}

DeviceWindows::Presence DeviceWindows::presence(HWND hwnd)
{
    TableAccess t;
    if (!t.valid())
        return Unknown;
    return t.find(hwnd) ? Present : Gone;
}

std::vector<HWND> DeviceWindows::topLevelWindows()
{
    return children(0);
}

HWND DeviceWindows::findWindowByTitle(const std::string &title)
{
    TableAccess t;
    for (const TableEntry *e : t.all()) {
        if (e->parent == 0 && title == entryTitle(*e))
            return e->handle;
    }
    return 0;
}

bool DeviceWindows::setWindowText(HWND hwnd, const std::string &title)
{
    // Cut to what the table holds, never inside a UTF-8 sequence.
    std::string::size_type length = std::min(title.size(), sizeof(TableEntry::title) - 1);
    while (length > 0 && length < title.size() && (static_cast<unsigned char>(title[length]) & 0xC0) == 0x80)
        --length;
    return changeEntry(hwnd, [&](TableEntry &e) {
        std::memset(e.title, 0, sizeof e.title);
        std::memcpy(e.title, title.data(), length);
    });
}

std::string DeviceWindows::windowText(HWND hwnd)
{
    std::string title;
    withEntry(hwnd, [&](TableEntry &e) { title = entryTitle(e); });
    return title;
}

HWND DeviceWindows::findWindow(const std::string &className)
{
    const std::string wanted = lowerCase(className);
    TableAccess t;
    for (const TableEntry *e : t.all()) {
        if (e->parent == 0 && lowerCase(entryClassName(*e)) == wanted)
            return e->handle;
    }
    return 0;
}

std::string DeviceWindows::className(HWND hwnd)
{
    std::string name;
    withEntry(hwnd, [&](TableEntry &e) { name = entryClassName(e); });
    return name;
}

HWND DeviceWindows::parent(HWND hwnd)
{
    HWND p = 0;
    withEntry(hwnd, [&](TableEntry &e) { p = e.parent; });
    return p;
}

HWND DeviceWindows::setParent(HWND hwnd, HWND newParent)
{
    if (newParent == Desktop)
        newParent = 0;
    TableAccess t;
    TableEntry *e = t.find(hwnd);
    if (!e || (newParent && (!t.find(newParent) || t.isAncestor(hwnd, newParent))))
        return 0;
    const HWND old = e->parent;
    e->parent = newParent;
    if (old != newParent)
        t.changed();
    return old;
}

HWND DeviceWindows::firstChild(HWND hwnd)
{
    const std::vector<HWND> list = children(hwnd);
    return list.empty() ? 0 : list.front();
}

std::vector<HWND> DeviceWindows::children(HWND hwnd)
{
    std::vector<HWND> list;
    if (hwnd == Desktop)
        hwnd = 0;
    TableAccess t;
    if (hwnd && !t.find(hwnd))
        return list;
    for (const TableEntry *e : t.all()) {
        if (e->parent == hwnd)
            list.push_back(e->handle);
    }
    return list;
}

HWND DeviceWindows::desktopWindow()
{
    return Desktop;
}

LONG DeviceWindows::style(HWND hwnd)
{
    LONG s = 0;
    withEntry(hwnd, [&](TableEntry &e) { s = e.style; });
    return s;
}

LONG DeviceWindows::setStyle(HWND hwnd, LONG style)
{
    LONG old = 0;
    changeEntry(hwnd, [&](TableEntry &e) {
        old = e.style;
        e.style = style;
        e.visible = (style & WS_VISIBLE) ? 1 : 0;
        e.enabled = (style & WS_DISABLED) ? 0 : 1;
    });
    return old;
}

RECT DeviceWindows::windowRect(HWND hwnd)
{
    RECT r;
    if (hwnd == Desktop) {
        r.right = SystemMetrics::get(SM_CXSCREEN);
        r.bottom = SystemMetrics::get(SM_CYSCREEN);
        return r;
    }
    TableAccess t;
    if (TableEntry *e = t.find(hwnd)) {
        std::int64_t x = 0;
        std::int64_t y = 0;
        t.screenOrigin(*e, x, y);
        r.left = boundCoordinate(x);
        r.top = boundCoordinate(y);
        r.right = boundCoordinate(std::int64_t(r.left) + boundSize(e->width));
        r.bottom = boundCoordinate(std::int64_t(r.top) + boundSize(e->height));
    }
    return r;
}

RECT DeviceWindows::clientRect(HWND hwnd)
{
    if (hwnd == Desktop)
        return windowRect(hwnd);
    RECT r;
    withEntry(hwnd, [&](TableEntry &e) {
        r.right = boundSize(e.width);
        r.bottom = boundSize(e.height);
    });
    return r;
}

bool DeviceWindows::setWindowPos(HWND hwnd, int x, int y, int width, int height, int flags)
{
    bool resized = false;
    int w = 0;
    int h = 0;
    const bool found = changeEntry(hwnd, [&](TableEntry &e) {
        if (!(flags & NoMove)) {
            e.x = boundCoordinate(x);
            e.y = boundCoordinate(y);
        }
        if (!(flags & NoSize)) {
            width = boundSize(width);
            height = boundSize(height);
            resized = e.width != width || e.height != height;
            e.width = width;
            e.height = height;
        }
        w = e.width;
        h = e.height;
    });
    if (!found)
        return false;
    if (resized)
        sendMessage(hwnd, WM_SIZE, 0, MAKELPARAM(w, h));
    return true;
}

bool DeviceWindows::moveWindow(HWND hwnd, int x, int y, int width, int height)
{
    return setWindowPos(hwnd, x, y, width, height, NoZOrder);
}

bool DeviceWindows::showWindow(HWND hwnd, bool show)
{
    return changeEntry(hwnd, [&](TableEntry &e) {
        e.visible = show ? 1 : 0;
        e.style = show ? (e.style | WS_VISIBLE) : (e.style & ~WS_VISIBLE);
    });
}

bool DeviceWindows::isVisible(HWND hwnd)
{
    // Visible when the window and all its ancestors are.
    TableAccess t;
    const TableEntry *e = t.find(hwnd);
    for (int depth = 0; e && depth < MaxDepth; ++depth) {
        if (!e->visible)
            return false;
        if (!e->parent)
            return true;
        e = t.find(e->parent);
    }
    return false;
}

bool DeviceWindows::enableWindow(HWND hwnd, bool enable)
{
    return changeEntry(hwnd, [&](TableEntry &e) {
        e.enabled = enable ? 1 : 0;
        e.style = enable ? (e.style & ~WS_DISABLED) : (e.style | WS_DISABLED);
    });
}

bool DeviceWindows::isEnabled(HWND hwnd)
{
    bool enabled = false;
    withEntry(hwnd, [&](TableEntry &e) { enabled = e.enabled != 0; });
    return enabled;
}

bool DeviceWindows::setForegroundWindow(HWND hwnd)
{
    std::string title;
    {
        TableAccess t;
        TableEntry *e = t.find(hwnd);
        if (!e)
            return false;
        if (t.header().foreground == hwnd)
            return true;
        t.header().foreground = hwnd;
        t.changed();
        title = entryTitle(*e);
    }
    // Nothing on this machine comes to the front: a person or a test follows the change
    // here.
    Journal::record("window.foreground", {{"window", std::to_string(hwnd)}, {"title", title}});
    return true;
}

HWND DeviceWindows::foregroundWindow()
{
    TableAccess t;
    if (!t.valid())
        return 0;
    const HWND h = t.header().foreground;
    return t.find(h) ? h : 0;
}

HWND DeviceWindows::setFocus(HWND hwnd)
{
    HWND old = 0;
    {
        TableAccess t;
        if (!t.valid() || (hwnd && !t.find(hwnd)))
            return 0;
        old = t.header().focus;
        if (old && !t.find(old))
            old = 0;
        t.header().focus = hwnd;
        if (old != hwnd)
            t.changed();
    }
    if (old == hwnd)
        return old;
    if (old)
        sendMessage(old, WM_KILLFOCUS, static_cast<WPARAM>(hwnd), 0);
    if (hwnd)
        sendMessage(hwnd, WM_SETFOCUS, static_cast<WPARAM>(old), 0);
    return old;
}

HWND DeviceWindows::focus()
{
    TableAccess t;
    if (!t.valid())
        return 0;
    const HWND h = t.header().focus;
    return t.find(h) ? h : 0;
}

HWND DeviceWindows::menuBar(HWND hwnd)
{
    TableAccess t;
    TableEntry *e = t.find(hwnd);
    if (!e || !e->menuBar || !t.find(e->menuBar))
        return 0;
    return e->menuBar;
}

void DeviceWindows::setMenuBar(HWND hwnd, HWND menuBar)
{
    changeEntry(hwnd, [&](TableEntry &e) { e.menuBar = menuBar; });
}

std::uint64_t DeviceWindows::nativeId(HWND hwnd)
{
    std::uint64_t id = 0;
    withEntry(hwnd, [&](TableEntry &e) { id = e.nativeId; });
    return id;
}

void DeviceWindows::setNativeId(HWND hwnd, std::uint64_t id)
{
    changeEntry(hwnd, [&](TableEntry &e) { e.nativeId = id; });
}

int DeviceWindows::ownerProcess(HWND hwnd)
{
    int pid = 0;
    withEntry(hwnd, [&](TableEntry &e) { pid = e.ownerPid; });
    return pid;
}

LRESULT DeviceWindows::sendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    Owner owner;
    if (!ownerOf(hwnd, owner))
        return 0;
    MSG msg;
    msg.hwnd = hwnd;
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    if (isCallingThread(owner))
        return WindowSystem::dispatch(msg);
    post(owner, msg);
    return 0;
}

bool DeviceWindows::postMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    Owner owner;
    if (!ownerOf(hwnd, owner))
        return false;
    MSG msg;
    msg.hwnd = hwnd;
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    return post(owner, msg);
}
