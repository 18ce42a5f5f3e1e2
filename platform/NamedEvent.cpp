/*
 * Implements NamedEvent over the process-wide SyncTable: each handle maps to a shared SyncEvent,
 * and names map to weak references, so a named event lives only while some handle holds it. Every
 * call takes the table's mutex. set(), create() of a signalled event and close() wake all waiters
 * through the table's condition variable, and waitAny() rechecks every handle after each wake.
 */
#include "NamedEvent.h"

#include "SyncTable_p.h"

#include <chrono>

namespace {
// Only open() sets it; create() leaves the previous value.
thread_local DWORD threadLastError = 0;
const DWORD ErrorNotFound = 2;
} // namespace

SyncTable &syncTable()
{
    static SyncTable *table = new SyncTable; // outlives threads still waiting at exit
    return *table;
}

HANDLE NamedEvent::create(bool manualReset, bool initialState, const std::string &name)
{
    SyncTable &t = syncTable();
    std::lock_guard<std::mutex> lock(t.mutex);
    std::shared_ptr<SyncEvent> event;
    if (!name.empty()) {
        // A second create() under a live name opens the existing event.
        auto it = t.eventNames.find(name);
        // Reusing a live event keeps its own reset mode and state, so the manualReset and
        // initialState arguments then have no effect.
        if (it != t.eventNames.end())
            event = it->second.lock();
    }
    if (!event) {
        event = std::make_shared<SyncEvent>();
        event->manualReset = manualReset;
        event->state = initialState;
        if (!name.empty())
            t.eventNames[name] = event;
    }
    const HANDLE h = t.newHandle();
    t.events[h] = event;
    // Waiters are woken when the new handle's event is already signalled.
    if (event->state)
        t.changed.notify_all();
    return h;
}

HANDLE NamedEvent::open(const std::string &name)
{
    SyncTable &t = syncTable();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.eventNames.find(name);
    std::shared_ptr<SyncEvent> event = it != t.eventNames.end() ? it->second.lock() : nullptr;
    // An empty name, an unknown name, or a name whose event no handle holds any more gives 0 with
    // error 2.
    if (name.empty() || !event) {
        threadLastError = ErrorNotFound;
        return 0;
    }
    threadLastError = 0;
    const HANDLE h = t.newHandle();
    t.events[h] = event;
    return h;
}

bool NamedEvent::set(HANDLE event)
{
    SyncTable &t = syncTable();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.events.find(event);
    if (it == t.events.end())
        return false;
    it->second->state = true;
    // Every waiter wakes. On an auto-reset event the first to recheck clears the state in waitAny,
    // so only one of them returns for it.
    t.changed.notify_all();
    return true;
}

bool NamedEvent::reset(HANDLE event)
{
    SyncTable &t = syncTable();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.events.find(event);
    if (it == t.events.end())
        return false;
    it->second->state = false;
    return true;
}

void NamedEvent::close(HANDLE event)
{
    SyncTable &t = syncTable();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.events.find(event);
    if (it == t.events.end())
        return;
    t.events.erase(it);
    // Drops names whose event lost its last shared reference, so a later create() under that name
    // makes a fresh event.
    for (auto n = t.eventNames.begin(); n != t.eventNames.end();) {
        if (n->second.expired())
            n = t.eventNames.erase(n);
        else
            ++n;
    }
    // A thread waiting on the closed handle must notice that it is gone.
    t.changed.notify_all();
}

int NamedEvent::wait(HANDLE event, DWORD timeoutMs)
{
    return waitAny(&event, 1, timeoutMs);
}

int NamedEvent::waitAny(const HANDLE *handles, int count, DWORD timeoutMs)
{
    if (!handles || count <= 0)
        return Failed;
    SyncTable &t = syncTable();
    std::unique_lock<std::mutex> lock(t.mutex);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Handles are checked in index order, so when several are signalled the lowest index wins.
        // A handle found in neither table gives Failed at once.
        for (int i = 0; i < count; ++i) {
            auto e = t.events.find(handles[i]);
            if (e != t.events.end()) {
                if (e->second->state) {
                    if (!e->second->manualReset)
                        e->second->state = false;
                    return Signalled0 + i;
                }
                continue;
            }
            auto q = t.queues.find(handles[i]);
            if (q == t.queues.end())
                return Failed;
            // A queue counts as signalled while it holds messages; unlike an auto-reset event,
            // nothing is consumed here.
            if (!q->second->messages.empty())
                return Signalled0 + i;
        }
        // A wake may be spurious or meant for other handles, hence the recheck loop. With a
        // timeout of 0 the first wait_until times out at once, leaving only the last look below.
        if (timeoutMs == Infinite)
            t.changed.wait(lock);
        else if (t.changed.wait_until(lock, deadline) == std::cv_status::timeout
                 && std::chrono::steady_clock::now() >= deadline)
            break;
    }
    // One last look: an object may have been signalled right at the deadline.
    for (int i = 0; i < count; ++i) {
        auto e = t.events.find(handles[i]);
        if (e != t.events.end() && e->second->state) {
            if (!e->second->manualReset)
                e->second->state = false;
            return Signalled0 + i;
        }
        auto q = t.queues.find(handles[i]);
        if (q != t.queues.end() && !q->second->messages.empty())
            return Signalled0 + i;
    }
    // Returned as 258. The last look skips handles closed meanwhile instead of reporting Failed.
    return Timeout;
}

DWORD NamedEvent::lastError()
{
    return threadLastError;
}
