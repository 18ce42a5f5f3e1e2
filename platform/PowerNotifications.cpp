#include "PowerNotifications.h"

#include "PointToPointQueue.h"
#include "SyncTable_p.h"

#include <cstring>
#include <map>
#include <mutex>
#include <vector>

namespace {

struct Request
{
    HANDLE queue = 0;
    DWORD types = 0;
};

struct PowerState
{
    std::mutex mutex;
    std::map<HANDLE, Request> requests;
};

PowerState &powerState()
{
    static PowerState *s = new PowerState;
    return *s;
}

void appendU32(std::vector<char> &out, std::uint32_t v)
{
    char bytes[4];
    std::memcpy(bytes, &v, 4);
    out.insert(out.end(), bytes, bytes + 4);
}

} // namespace

HANDLE PowerNotifications::request(HANDLE queue, DWORD types)
{
    if (!queue || !types)
        return 0;
    HANDLE h = 0;
    {
        // Notification handles come from the same counter as events and queues, so a
        // handle never means two things.
        SyncTable &t = syncTable();
        std::lock_guard<std::mutex> lock(t.mutex);
        if (!t.queues.count(queue))
            return 0;
        h = t.newHandle();
    }
    PowerState &s = powerState();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.requests[h] = Request{queue, types};
    return h;
}

void PowerNotifications::stop(HANDLE notification)
{
    PowerState &s = powerState();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.requests.erase(notification);
}

void PowerNotifications::inject(DWORD messageType, DWORD flags, const std::u16string &stateName)
{
    // The record in host byte order: type, flags, name length in bytes, UTF-16 name.
    std::vector<char> record;
    appendU32(record, messageType);
    appendU32(record, flags);
    appendU32(record, static_cast<std::uint32_t>(stateName.size() * sizeof(char16_t)));
    const char *name = reinterpret_cast<const char *>(stateName.data());
    record.insert(record.end(), name, name + stateName.size() * sizeof(char16_t));

    std::vector<HANDLE> targets;
    {
        PowerState &s = powerState();
        std::lock_guard<std::mutex> lock(s.mutex);
        for (const auto &r : s.requests) {
            if (r.second.types & messageType)
                targets.push_back(r.second.queue);
        }
    }
    // A full or closed queue simply misses the record, as a slow reader would.
    for (HANDLE q : targets)
        PointToPointQueue::write(q, record.data(), static_cast<int>(record.size()));
}
