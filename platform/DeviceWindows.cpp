#include "DeviceWindows.h"

#include "DeviceWindows_p.h"
#include "Journal.h"
#include "SystemMetrics.h"

#include <algorithm>
#include <cstring>
#include <set>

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

using namespace WindowSystem;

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

namespace {

thread_local std::uint64_t creationOwner = 0; // see createFor(); 0: the creating thread

} // namespace

std::uint64_t DeviceWindows::currentThread()
{
    return currentThreadNumber();
}

void DeviceWindows::createFor(std::uint64_t thread)
{
    creationOwner = thread;
}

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
    e->ownerThread = creationOwner ? creationOwner : currentThreadNumber();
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
