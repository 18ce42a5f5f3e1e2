/*
 * Implements the queues on the process-wide sync table, with every operation under its mutex.
 * `create` reuses the live queue registered under a name or makes a new one, then binds a fresh
 * handle to it. `write` appends a copy of the bytes and `read` pops the oldest message without
 * blocking. `close` drops the handle and prunes dead names.
 */
#include "PointToPointQueue.h"

#include "SyncTable_p.h"

HANDLE PointToPointQueue::create(const std::string &name, bool readAccess, int maxMessages, int maxMessageSize)
{
    (void)readAccess; // reader and writer handles behave alike inside one process
    if (maxMessageSize <= 0)
        return 0;
    SyncTable &t = syncTable();
    std::lock_guard<std::mutex> lock(t.mutex);
    std::shared_ptr<SyncQueue> queue;
    if (!name.empty()) {
        auto it = t.queueNames.find(name);
        if (it != t.queueNames.end())
            queue = it->second.lock();
    }
    // Only a new queue takes these limits; a later create under the same name keeps the first
    // creator's limits.
    if (!queue) {
        queue = std::make_shared<SyncQueue>();
        // A limit of 0 or less becomes 0, which `write` treats as no limit on the count.
        queue->maxMessages = maxMessages > 0 ? maxMessages : 0;
        queue->maxMessageSize = maxMessageSize;
        if (!name.empty())
            t.queueNames[name] = queue;
    }
    const HANDLE h = t.newHandle();
    t.queues[h] = queue;
    return h;
}

void PointToPointQueue::close(HANDLE queue)
{
    SyncTable &t = syncTable();
    std::lock_guard<std::mutex> lock(t.mutex);
    if (t.queues.erase(queue) == 0)
        return;
    // Names hold weak references, so once a queue's last handle closes, its name is freed and the
    // next create starts an empty queue.
    for (auto n = t.queueNames.begin(); n != t.queueNames.end();) {
        if (n->second.expired())
            n = t.queueNames.erase(n);
        else
            ++n;
    }
    t.changed.notify_all();
}

bool PointToPointQueue::read(HANDLE queue, std::vector<char> &message)
{
    SyncTable &t = syncTable();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.queues.find(queue);
    if (it == t.queues.end() || it->second->messages.empty())
        return false;
    message = std::move(it->second->messages.front());
    it->second->messages.pop_front();
    return true;
}

bool PointToPointQueue::write(HANDLE queue, const void *data, int size)
{
    // A zero-size write with null data is allowed and queues an empty message.
    if (size < 0 || (size > 0 && !data))
        return false;
    SyncTable &t = syncTable();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.queues.find(queue);
    if (it == t.queues.end())
        return false;
    SyncQueue &q = *it->second;
    if (size > q.maxMessageSize)
        return false;
    if (q.maxMessages > 0 && static_cast<int>(q.messages.size()) >= q.maxMessages)
        return false;
    const char *bytes = static_cast<const char *>(data);
    q.messages.emplace_back(bytes, bytes + size);
    // Wakes every thread waiting on the table so that it re-checks which handles are now readable.
    t.changed.notify_all();
    return true;
}
