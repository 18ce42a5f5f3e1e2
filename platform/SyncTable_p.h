#pragma once

// The process's table of waitable objects: events (NamedEvent) and message queues
// (PointToPointQueue). One mutex guards all of them and one condition variable is
// notified whenever any of them becomes signalled, so NamedEvent::waitAny can wait for
// any mix of events and queues without missing a wake-up. Not exported.

#include "PlatformTypes.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct SyncEvent
{
    bool manualReset = false;
    bool state = false;
};

struct SyncQueue
{
    int maxMessages = 0; // 0: no limit
    int maxMessageSize = 0;
    std::deque<std::vector<char>> messages;
};

struct SyncTable
{
    std::mutex mutex;
    std::condition_variable changed; // notified when an event is set or a message is queued
    std::map<HANDLE, std::shared_ptr<SyncEvent>> events;
    std::map<HANDLE, std::shared_ptr<SyncQueue>> queues;
    // Names of live objects; an object disappears with its last handle.
    std::map<std::string, std::weak_ptr<SyncEvent>> eventNames;
    std::map<std::string, std::weak_ptr<SyncQueue>> queueNames;
    HANDLE nextHandle = 0x1000;

    // A handle value never given out before (call with the mutex held).
    HANDLE newHandle() { return nextHandle++; }
};

// The one table of this process (defined in NamedEvent.cpp).
SyncTable &syncTable();
