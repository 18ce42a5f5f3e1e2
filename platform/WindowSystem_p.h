#pragma once

// What DeviceWindows and MessageLoop share inside the library: the per-thread message
// queues and the dispatch of a message to its window's procedure. Not exported.

#include "PlatformTypes.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include <unistd.h>

// The message queue of one thread. wakeFd (an eventfd) is readable exactly while
// messages are queued, so a thread with another event loop can watch it.
struct ThreadQueue
{
    // Like the device, a thread's queue holds a bounded number of messages.
    static constexpr size_t MaxMessages = 10000;

    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<MSG> messages;
    int wakeFd = -1;

    bool push(const MSG &msg)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (messages.size() >= MaxMessages)
            return false;
        if (wakeFd < 0)
            return false; // the thread has ended
        if (messages.empty()) {
            const std::uint64_t one = 1;
            const ssize_t n = ::write(wakeFd, &one, sizeof one);
            (void)n;
        }
        messages.push_back(msg);
        arrived.notify_all();
        return true;
    }

    // Takes (or, with remove false, copies) the oldest message, waiting at most timeoutMs
    // (negative: no limit, 0: not at all).
    bool take(MSG &msg, bool remove, int timeoutMs)
    {
        std::unique_lock<std::mutex> lock(mutex);
        if (timeoutMs < 0)
            arrived.wait(lock, [this] { return !messages.empty(); });
        else if (timeoutMs > 0)
            arrived.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return !messages.empty(); });
        if (messages.empty())
            return false;
        msg = messages.front();
        if (remove) {
            messages.pop_front();
            if (messages.empty())
                drainWakeFd();
        }
        return true;
    }

    // The owning thread ends: later posts fail instead of writing to a closed descriptor.
    void close()
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (wakeFd >= 0)
            ::close(wakeFd);
        wakeFd = -1;
        messages.clear();
    }

    std::deque<MSG> takeAll()
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::deque<MSG> all;
        all.swap(messages);
        if (!all.empty())
            drainWakeFd();
        return all;
    }

private:
    void drainWakeFd()
    {
        if (wakeFd < 0)
            return;
        std::uint64_t count = 0;
        const ssize_t n = ::read(wakeFd, &count, sizeof count);
        (void)n;
    }
};

namespace WindowSystem {

// The calling thread's queue, made on first use.
std::shared_ptr<ThreadQueue> currentQueue();
// Runs the procedure of msg.hwnd in this process; 0 when the window has none here.
LRESULT dispatch(const MSG &msg);
} // namespace WindowSystem
