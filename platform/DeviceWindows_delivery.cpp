/*
 * Routes window messages to the thread that owns the window, using per-thread queues inside this
 * process and Unix datagram sockets in a private run folder between processes. Each thread's queue
 * comes from currentQueue and is registered in local().queues under its thread number until the
 * thread exits; deliverLocally finds the owning thread through local().windows. post compares the
 * owner's pid with this process's and chooses deliverLocally or sendToProcess. sendToProcess
 * writes a WindowPacket to the socket named after the target pid, and that process's
 * receiverThread checks the packet and hands it to deliverLocally. Other processes can reach this
 * one only after ensureReceiver has bound its socket.
 */
#include "DeviceWindows_p.h"

#include "DeviceFolder.h"
#include "WindowPacket.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace WindowSystem {

// --- queues and cross-process delivery ---------------------------------------------------

namespace {

// Thread-local owner of one thread's queue, destroyed when the thread exits. The queue is taken
// out of local().queues before it is closed, so queueOfThread no longer hands it out. A holder
// whose thread never asked for a queue does nothing.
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
    // queueOfThread takes l.mutex itself, so it must run after the block above has released it;
    // std::mutex cannot be locked twice by one thread.
    std::shared_ptr<ThreadQueue> queue = queueOfThread(thread);
    // False when the window is not here, when its thread has no registered queue (it never asked
    // for one, or has exited), or when the push is refused.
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
    // An existing entry (EEXIST) is accepted here and checked below like a new one.
    if (create && ::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st;
    // lstat does not follow a link, so a link standing at the folder's name fails the directory
    // test.
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return false;
    // Group or other permission bits are tightened to 0700 only when creating; a sender refuses
    // such a folder outright. For example, mode 0755 makes sendToProcess return false.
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
    // sun_path needs room for the terminating NUL, so a path of exactly sizeof sun_path characters
    // already takes the long route. The folder is then reached through its O_PATH descriptor as
    // /proc/self/fd/N, and substr(slash) keeps the leading slash of the socket's own name. The
    // caller must keep dirFd open until bind or sendto is done.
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
    // Copies the NUL too; it fits because name.size() is below sizeof sun_path.
    std::memcpy(addr.sun_path, name.c_str(), name.size() + 1);
    return true;
}

// Runs detached for the life of the process and reads one packet per datagram; it stops only on a
// receive error other than EINTR.
void receiverThread(int fd)
{
    const uid_t uid = ::getuid();
    for (;;) {
        WindowPacket packet;
        iovec iov{&packet, sizeof packet};
        // Room for one SCM_CREDENTIALS message, which the kernel attaches to each datagram because
        // ensureReceiver set SO_PASSCRED.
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
                // When several credential messages arrive, the last one decides.
                fromUser = cred.uid == uid;
            }
        }
        // Drops any datagram that is not exactly one whole packet: a shorter one, a longer one
        // (MSG_TRUNC), one whose control data was cut (MSG_CTRUNC), or one without the magic
        // value.
        if (!fromUser || n != static_cast<ssize_t>(sizeof packet) || (mh.msg_flags & (MSG_TRUNC | MSG_CTRUNC))
            || packet.magic != WindowPacket::Magic)
            continue;
        MSG msg;
        msg.hwnd = packet.hwnd;
        msg.message = packet.message;
        msg.wParam = static_cast<WPARAM>(packet.wParam);
        msg.lParam = static_cast<LPARAM>(packet.lParam);
        deliverLocally(msg); // a window that is no longer here drops it
    }
}

// Registered with atexit by ensureReceiver; it removes the socket's name at normal exit. An empty
// socketPath means no socket was bound.
void removeSocket()
{
    Local &l = local();
    if (!l.socketPath.empty())
        ::unlink(l.socketPath.c_str());
}

bool sendToProcess(int pid, const MSG &msg)
{
    // Passing false means the folder is neither created nor tightened here; a run folder that is
    // not this user's private folder stops the send.
    if (!runFolderSafe(false))
        return false;
    WindowPacket packet{};
    packet.magic = WindowPacket::Magic;
    packet.hwnd = msg.hwnd;
    packet.message = msg.message;
    packet.wParam = static_cast<std::uint64_t>(msg.wParam);
    packet.lParam = static_cast<std::int64_t>(msg.lParam);
    const std::string path = runFolder() + "/" + std::to_string(pid);
    // An unbound socket for each send; the receiver reads the sender's credentials from the
    // kernel, not from the packet.
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_un addr;
    int dirFd = -1;
    bool ok = socketAddress(path, addr, dirFd);
    if (ok) {
        ssize_t n;
        do {
            // MSG_NOSIGNAL keeps a failed send from raising SIGPIPE. A pid with no bound socket
            // makes sendto fail, so the call returns false.
            n = ::sendto(fd, &packet, sizeof packet, MSG_NOSIGNAL, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
        } while (n < 0 && errno == EINTR);
        ok = n == static_cast<ssize_t>(sizeof packet);
    }
    if (dirFd >= 0)
        ::close(dirFd);
    ::close(fd);
    return ok;
}

} // namespace


// Opens this process's socket and starts the thread that receives messages from other
// processes (once, when the process makes its first window).
void ensureReceiver()
{
    Local &l = local();
    {
        // receiverStarted is set before setup is tried, so a failed setup is never retried and the
        // process then only receives local messages.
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
        // SO_PASSCRED is set before bind, so every datagram the receiver reads carries the
        // sender's credentials.
        ok = ::setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) == 0
            && ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
    }
    // The folder descriptor is needed only while bind resolves the address.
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
    // From here the receiver thread owns fd for the rest of the process.
    std::thread(receiverThread, fd).detach();
}

bool ownerOf(HWND hwnd, Owner &owner)
{
    // find drops entries whose owner has died, so a window of a dead process also gives false.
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
    // Thread numbers are unique only within a process, so the pid is compared as well.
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
    // The procedure is copied under the lock and called after the lock is released, so it may
    // itself take l.mutex, for example to create windows, without deadlocking.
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


} // namespace WindowSystem

// --- shared with MessageLoop -----------------------------------------------------------

std::shared_ptr<ThreadQueue> WindowSystem::currentQueue()
{
    // Constructed on first use in each thread; its destructor unregisters the queue when the
    // thread exits.
    thread_local QueueHolder holder;
    if (!holder.queue) {
        auto queue = std::make_shared<ThreadQueue>();
        // eventfd returns -1 on failure, and that value is stored as it is.
        queue->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        holder.thread = currentThreadNumber();
        Local &l = local();
        std::lock_guard<std::mutex> lock(l.mutex);
        // Registered under the lock so that deliverLocally in other threads can find this queue.
        l.queues[holder.thread] = queue;
        holder.queue = queue;
    }
    return holder.queue;
}

LRESULT WindowSystem::dispatch(const MSG &msg)
{
    // A message without a window is not dispatched and gives 0.
    if (!msg.hwnd)
        return 0;
    const LRESULT result = callProcedure(msg);
    // WM_DESTROY of a window that has already left the table: this was the last message
    // its procedure gets here.
    if (msg.message == WM_DESTROY && !DeviceWindows::isWindow(msg.hwnd))
        forgetLocalWindow(msg.hwnd);
    return result;
}

