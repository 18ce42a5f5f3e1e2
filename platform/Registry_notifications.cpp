#include "Registry_p.h"

#include "DeviceFolder.h"

#include <cerrno>
#include <cstring>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace RegistryStore {

// --- the notification thread -----------------------------------------------------------

void wakeNotifier()
{
    RegistryState &s = state();
    int fd = -1;
    {
        std::lock_guard<std::mutex> lock(s.notifyMutex);
        fd = s.wakeFd;
    }
    if (fd >= 0) {
        const uint64_t one = 1;
        const ssize_t n = ::write(fd, &one, sizeof one);
        (void)n;
    }
}

// The watched data of a notification as one comparable string: for the plain form the
// key's presence and the matching values, for the value form the value alone.
static std::string snapshot(const std::vector<Key> &keys, const Notification &n)
{
    const Key *k = findKey(const_cast<std::vector<Key> &>(keys), n.path);
    std::string out;
    if (!n.valueCallback) {
        if (!k)
            return keyPresent(keys, n.path) ? "key" : "none";
        out = "key";
    } else if (!k) {
        return "none";
    }
    for (const NamedValue &v : k->values) {
        if ((n.name.empty() && !n.valueCallback) || sameText(v.name, n.name))
            out += "\n" + std::to_string(v.value.type) + (v.name.empty() ? std::string("@") : quote(v.name)) + "="
                + dataText(v.value);
    }
    return out.empty() ? "none" : out;
}

// Runs the callbacks of the notifications whose data differ in `keys` from what they saw.
static void checkNotifications(const KeysState &moment)
{
    const std::vector<Key> &keys = *moment.keys;
    RegistryState &s = state();
    std::vector<std::pair<HANDLE, std::shared_ptr<Notification>>> list;
    {
        std::lock_guard<std::mutex> lock(s.notifyMutex);
        list.assign(s.notifications.begin(), s.notifications.end());
    }
    for (auto &entry : list) {
        Notification &n = *entry.second;
        if (moment.fromWrite && moment.write <= n.since)
            continue; // written before the notification began
        const std::string now = snapshot(keys, n);
        if (now == n.lastSeen)
            continue;
        n.lastSeen = now;
        {
            std::lock_guard<std::mutex> lock(s.notifyMutex);
            if (!s.notifications.count(entry.first))
                continue; // closed meanwhile
            s.running = entry.first;
        }
        if (n.valueCallback) {
            Key *k = findKey(const_cast<std::vector<Key> &>(keys), n.path);
            NamedValue *v = k ? findValue(*k, n.name) : nullptr;
            const std::vector<uint8_t> data = v ? Registry::binaryData(v->value) : std::vector<uint8_t>();
            // A present value always comes with a pointer, even when it holds no bytes.
            static const uint8_t none = 0;
            n.valueCallback(entry.first, n.userData, v ? v->value.type : Registry::None,
                            v ? (data.empty() ? &none : data.data()) : nullptr, static_cast<DWORD>(data.size()));
        } else {
            n.callback();
        }
        {
            std::lock_guard<std::mutex> lock(s.notifyMutex);
            s.running = 0;
        }
        s.callbackDone.notify_all();
    }
}

static void notificationThread(int wakeFd)
{
    RegistryState &s = state();
    const int inotifyFd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    std::string watchedFolder;
    FileId watchedId;
    int watch = -1;       // the device folder: the file's edits
    int parentWatch = -1; // the folder that holds it: the device folder removed or made anew
    for (;;) {
        bool rewatched = false;
        // Follow the device folder when a test points the process at another one, or
        // removes the folder and makes it anew. A folder made anew may get the inode of the
        // removed one, so its identity alone does not tell: the holding folder tells of the
        // removal and the making, and a folder without a watch is watched again. A removed
        // folder is only watched for, never made anew here: its remover may be done with it.
        const std::string folder = DeviceFolder::chosenPath();
        const FileId folderId = fileId(folder);
        if (inotifyFd >= 0
            && (watch < 0 || folder != watchedFolder || folderId.dev != watchedId.dev || folderId.ino != watchedId.ino)) {
            if (watch >= 0)
                ::inotify_rm_watch(inotifyFd, watch);
            if (parentWatch >= 0 && folder != watchedFolder)
                ::inotify_rm_watch(inotifyFd, parentWatch);
            const size_t slash = folder.find_last_of('/');
            const std::string parent = slash == std::string::npos ? std::string(".")
                                       : slash == 0                ? std::string("/")
                                                                   : folder.substr(0, slash);
            parentWatch = ::inotify_add_watch(inotifyFd, parent.c_str(), IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO);
            // A new file may also be linked into place whole (as Qt's QSaveFile does when
            // there is none yet): that is a creation without a close or a move.
            watch = ::inotify_add_watch(inotifyFd, folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE);
            watchedFolder = folder;
            watchedId = folderId;
            rewatched = true;
        }
        const std::string folderName = watchedFolder.substr(watchedFolder.find_last_of('/') + 1);
        pollfd fds[2] = {{wakeFd, POLLIN, 0}, {inotifyFd, POLLIN, 0}};
        // A watch just begun reads the file at once (it may have changed before the watch
        // stood). A missing folder is watched for again when the holding folder tells of it
        // being made, or every 200 ms when not even that can be watched.
        int timeout = -1;
        if (inotifyFd >= 0 && watch < 0 && parentWatch < 0)
            timeout = 200;
        else if (inotifyFd >= 0 && watch >= 0 && rewatched)
            timeout = 0;
        const int n = ::poll(fds, inotifyFd >= 0 ? 2 : 1, timeout);
        if (n < 0 && errno != EINTR)
            return;
        if (fds[0].revents & POLLIN) {
            uint64_t count = 0;
            const ssize_t r = ::read(wakeFd, &count, sizeof count);
            (void)r;
        }
        // An edit made before the folder was watched is found by reading the file; a folder
        // that is not there is read once it is made again (reading would make it).
        bool fileChanged = rewatched && watch >= 0;
        if (inotifyFd >= 0 && (fds[1].revents & POLLIN)) {
            alignas(inotify_event) char buffer[4096];
            ssize_t len;
            while ((len = ::read(inotifyFd, buffer, sizeof buffer)) > 0) {
                for (char *p = buffer; p < buffer + len;) {
                    const auto *ev = reinterpret_cast<const inotify_event *>(p);
                    if (ev->wd == watch && ev->len > 0 && std::strcmp(ev->name, FileName) == 0)
                        fileChanged = true;
                    if (ev->wd == parentWatch && ev->len > 0 && folderName == ev->name && watch >= 0) {
                        // The device folder went or came: watch what is there now.
                        ::inotify_rm_watch(inotifyFd, watch);
                        watch = -1;
                    }
                    if (ev->mask & IN_IGNORED) {
                        if (ev->wd == watch)
                            watch = -1;
                        if (ev->wd == parentWatch)
                            parentWatch = -1;
                    }
                    p += sizeof(inotify_event) + ev->len;
                }
            }
        }
        // This process's writes first, one by one, then the file as it is now. Both are
        // taken under the registry's lock, so the file holds no write that is not queued.
        std::deque<KeysState> states;
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            {
                std::lock_guard<std::mutex> notifyLock(s.notifyMutex);
                states.swap(s.pending);
            }
            if (fileChanged) {
                // An edit in place may keep size and (coarse) time: read the file anyway.
                load(s, true);
                states.push_back(KeysState{false, s.writes, std::make_shared<const std::vector<Key>>(s.keys)});
            }
        }
        for (const KeysState &keys : states)
            checkNotifications(keys);
    }
}

HANDLE addNotification(Registry::Root root, const std::string &key, const std::string &name,
                       const std::shared_ptr<Notification> &n)
{
    if (!fullPath(root, key, n->path))
        return 0;
    n->root = root;
    n->name = name;
    RegistryState &s = state();
    {
        // What the notification sees first, and the last write that is part of it.
        std::lock_guard<std::mutex> lock(s.mutex);
        load(s, false);
        n->lastSeen = snapshot(s.keys, *n);
        n->since = s.writes;
    }

    std::lock_guard<std::mutex> lock(s.notifyMutex);
    if (!s.threadStarted) {
        const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (fd < 0)
            return 0;
        s.wakeFd = fd;
        std::thread thread(notificationThread, fd);
        s.threadId = thread.get_id();
        thread.detach();
        s.threadStarted = true;
    }
    const HANDLE h = s.nextNotification++;
    s.notifications[h] = n;
    // Let the thread look at the device folder again: a test may have switched it.
    const uint64_t one = 1;
    const ssize_t written = ::write(s.wakeFd, &one, sizeof one);
    (void)written;
    return h;
}

} // namespace RegistryStore
