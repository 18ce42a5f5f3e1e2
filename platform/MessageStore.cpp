#include "MessageStore.h"

#include "DeviceFile_p.h"
#include "MessageFolders_p.h"
#include "MessageStoreScan.h"
#include "RegularFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

// Every operation on the files and every scan of the notifier threads runs under one
// process-wide lock, so a scan never sees half of a move made by this process: the moves
// of one call reach the sinks in one notification call.

using namespace MessageFolders;

namespace {

const char *const ReceiveFolderName = "Inbox";
const char *const WastebasketName = "Deleted Items";

std::mutex &fileMutex()
{
    static std::mutex *m = new std::mutex;
    return *m;
}

// A message file's text: a regular file of a size a message can have.
bool readMessageFile(const std::string &path, std::string &text)
{
    return RegularFile::read(path, MessageFile::MaxFileSize, text);
}

// A name that may stand for a folder of the store: hidden entries and anything that
// would lead out of the store are none.
bool isFolderName(const std::string &name)
{
    return !name.empty() && name[0] != '.' && name.find('/') == std::string::npos;
}

// The folder named by a folder id, when it exists in the store.
bool folderOfId(const std::string &storePath, const std::string &id, std::string &name)
{
    if (id.size() <= 2 || id.compare(0, 2, "F:") != 0)
        return false;
    const std::string wanted = id.substr(2);
    if (!isFolderName(wanted) || !isDirectory(storePath + "/" + wanted))
        return false;
    name = wanted;
    return true;
}

bool isMessageFile(const std::string &path)
{
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Where a message lives: its folder and file name; with `inFolder` set, only there. An id
// of the form "M:<folder>/<hex>" names the file of that name in that folder; the older
// form "M:<hex>" names the message of that number in the first folder (by name) holding one.
bool findMessage(const std::string &storePath, const std::string &id, const std::string *inFolder,
                 std::string &folder, std::string &file)
{
    if (id.size() <= 2 || id.compare(0, 2, "M:") != 0)
        return false;
    std::uint64_t number = 0;
    const std::string::size_type slash = id.rfind('/');
    if (slash != std::string::npos) {
        const std::string name = id.substr(2, slash - 2);
        const std::string stem = id.substr(slash + 1);
        if (!isFolderName(name) || !parseHex(stem, number) || (inFolder && name != *inFolder)
            || !isDirectory(storePath + "/" + name) || !isMessageFile(storePath + "/" + name + "/" + stem + MessageSuffix))
            return false;
        folder = name;
        file = stem + MessageSuffix;
        return true;
    }
    if (!parseHex(id.substr(2), number))
        return false;
    std::vector<std::string> folders;
    if (!listFolder(storePath, folders))
        return false;
    for (const std::string &f : folders) {
        if (inFolder && f != *inFolder)
            continue;
        std::vector<std::string> files;
        if (!listFolder(storePath + "/" + f, files))
            continue;
        for (const std::string &name : files) {
            std::uint64_t n = 0;
            if (messageNumber(name, n) && n == number) {
                folder = f;
                file = name;
                return true;
            }
        }
    }
    return false;
}

// A file name for a message moved into `folder`, where its own name is taken: the number
// one above the highest of the store.
std::string freeName(const std::string &storePath)
{
    std::uint64_t highest = 0;
    std::vector<std::string> folders;
    listFolder(storePath, folders);
    for (const std::string &f : folders) {
        std::vector<std::string> files;
        listFolder(storePath + "/" + f, files);
        for (const std::string &name : files) {
            std::uint64_t n = 0;
            if (messageNumber(name, n))
                highest = std::max(highest, n);
        }
    }
    char name[24];
    std::snprintf(name, sizeof name, "%llX", static_cast<unsigned long long>(highest + 1));
    return name + std::string(MessageSuffix);
}

} // namespace

struct MessageStore::State
{
    struct Advise
    {
        DWORD mask = 0;
        Sink sink;
    };

    std::string name;
    std::string path;

    std::mutex mutex; // guards everything below but the snapshot
    std::condition_variable callbackDone;
    std::map<DWORD, Advise> advises;
    DWORD nextConnection = 1;
    DWORD running = 0; // the connection whose sink runs right now
    bool started = false;
    bool stop = false;
    std::thread thread;
    std::thread::id threadId;
    int wakeFd = -1;

    MessageStoreScan::Snapshot snapshot; // the notifier thread's (set before the thread starts)

    void run();
    void deliver(const std::vector<Notification> &notifications);

    // The open stores of this process, for advisedEvents().
    static std::mutex &openStoresMutex()
    {
        static auto *m = new std::mutex;
        return *m;
    }
    static std::vector<State *> &openStores()
    {
        static auto *v = new std::vector<State *>;
        return *v;
    }
};

namespace {

void wake(int fd)
{
    const uint64_t one = 1;
    const ssize_t written = ::write(fd, &one, sizeof one);
    (void)written;
}

} // namespace

void MessageStore::State::run()
{
    const int inotifyFd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    const uint32_t events = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE | IN_ATTRIB
        | IN_DELETE_SELF | IN_MOVE_SELF;
    const std::string parent = path.substr(0, path.rfind('/'));
    std::set<int> watches; // the watches set so far
    for (;;) {
        // Watch the store, its folders and the folder that holds the store; a folder that
        // appeared since the last scan gets its watch here. With every watch in place the
        // thread sleeps until a change comes (a store not made yet comes with a change of
        // the folder that holds it); a watch set just now is followed by a scan at once, for
        // what changed before it stood. Without inotify, or where a watch cannot be set, the
        // store is scanned once a second.
        bool watched = false;
        bool newWatch = false;
        if (inotifyFd >= 0) {
            const auto watch = [&](const std::string &target, uint32_t mask) {
                const int wd = ::inotify_add_watch(inotifyFd, target.c_str(), mask);
                newWatch = newWatch || (wd >= 0 && watches.insert(wd).second);
                return wd >= 0;
            };
            watched = watch(parent, IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CREATE);
            if (!watch(path, events) && errno != ENOENT)
                watched = false;
            for (const std::string &f : snapshot.folders) {
                if (!watch(path + "/" + f, events))
                    watched = false;
            }
        }
        pollfd fds[2] = {{wakeFd, POLLIN, 0}, {inotifyFd, POLLIN, 0}};
        const int n = ::poll(fds, inotifyFd >= 0 ? 2 : 1, newWatch ? 0 : watched ? -1 : 1000);
        if (n < 0 && errno != EINTR)
            break;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (stop)
                break;
        }
        if (fds[0].revents & POLLIN) {
            uint64_t count = 0;
            const ssize_t r = ::read(wakeFd, &count, sizeof count);
            (void)r;
        }
        if (inotifyFd >= 0 && (fds[1].revents & POLLIN)) {
            // Let a burst of changes settle so that it is reported in one call.
            alignas(inotify_event) char buffer[4096];
            for (int quiet = 0; quiet < 50; ++quiet) {
                while (::read(inotifyFd, buffer, sizeof buffer) > 0) {
                }
                pollfd again = {inotifyFd, POLLIN, 0};
                if (::poll(&again, 1, 20) <= 0)
                    break;
            }
        }
        MessageStoreScan::Snapshot now;
        {
            std::lock_guard<std::mutex> lock(fileMutex());
            now = MessageStoreScan(path).take();
        }
        const std::vector<Notification> notifications = MessageStoreScan::differences(name, path, snapshot, now);
        snapshot = std::move(now);
        if (!notifications.empty())
            deliver(notifications);
    }
    if (inotifyFd >= 0)
        ::close(inotifyFd);
    std::lock_guard<std::mutex> lock(mutex);
    ::close(wakeFd);
    wakeFd = -1;
}

void MessageStore::State::deliver(const std::vector<Notification> &notifications)
{
    std::vector<std::pair<DWORD, Advise>> list;
    {
        std::lock_guard<std::mutex> lock(mutex);
        list.assign(advises.begin(), advises.end());
    }
    for (const auto &entry : list) {
        std::vector<Notification> wanted;
        for (const Notification &n : notifications) {
            if (n.eventType & entry.second.mask)
                wanted.push_back(n);
        }
        if (wanted.empty())
            continue;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (!advises.count(entry.first))
                continue; // ended meanwhile
            running = entry.first;
        }
        entry.second.sink(wanted);
        {
            std::lock_guard<std::mutex> lock(mutex);
            running = 0;
        }
        callbackDone.notify_all();
    }
}

MessageStore::MessageStore(const std::string &name, const std::string &path) : d(std::make_shared<State>())
{
    d->name = name;
    d->path = path;
    std::lock_guard<std::mutex> lock(State::openStoresMutex());
    State::openStores().push_back(d.get());
}

MessageStore::~MessageStore()
{
    {
        std::lock_guard<std::mutex> lock(State::openStoresMutex());
        auto &stores = State::openStores();
        stores.erase(std::remove(stores.begin(), stores.end(), d.get()), stores.end());
    }
    std::thread thread;
    {
        // The thread looks at `stop` and closes its wake-up descriptor under this lock.
        std::lock_guard<std::mutex> lock(d->mutex);
        d->advises.clear();
        d->stop = true;
        if (d->wakeFd >= 0)
            wake(d->wakeFd);
        thread = std::move(d->thread);
    }
    if (thread.joinable()) {
        // The thread holds its own reference to the state, so it can also end on its own
        // when the store is deleted from inside a sink.
        if (thread.get_id() == std::this_thread::get_id())
            thread.detach();
        else
            thread.join();
    }
}

const std::string &MessageStore::displayName() const
{
    return d->name;
}

std::string MessageStore::entryId() const
{
    return "S:" + d->name;
}

const std::string &MessageStore::path() const
{
    return d->path;
}

std::string MessageStore::folderId(const std::string &folderName)
{
    return "F:" + folderName;
}

std::string MessageStore::messageId(const std::string &folderName, const std::string &name)
{
    return "M:" + folderName + "/" + name;
}

std::string MessageStore::receiveFolder() const
{
    std::lock_guard<std::mutex> lock(fileMutex());
    return isDirectory(d->path + "/" + ReceiveFolderName) ? folderId(ReceiveFolderName) : std::string();
}

std::string MessageStore::wastebasket() const
{
    std::lock_guard<std::mutex> lock(fileMutex());
    return isDirectory(d->path + "/" + WastebasketName) ? folderId(WastebasketName) : std::string();
}

bool MessageStore::folderExists(const std::string &id) const
{
    std::lock_guard<std::mutex> lock(fileMutex());
    std::string name;
    return folderOfId(d->path, id, name);
}

bool MessageStore::contents(const std::string &id, bool newestFirst, std::vector<ContentsRow> &rows) const
{
    rows.clear();
    std::lock_guard<std::mutex> lock(fileMutex());
    std::string folder;
    std::vector<std::string> files;
    if (!folderOfId(d->path, id, folder) || !listFolder(d->path + "/" + folder, files))
        return false;
    struct Row
    {
        std::uint64_t number;
        std::string file;
        ContentsRow row;
    };
    std::vector<Row> found;
    for (const std::string &file : files) {
        std::uint64_t number = 0;
        std::string text;
        if (!messageNumber(file, number) || !readMessageFile(d->path + "/" + folder + "/" + file, text))
            continue;
        const MessageFile m = MessageFile::parse(text);
        found.push_back({number, file, {idOf(folder, file), m.deliveryTime, m.flags}});
    }
    std::sort(found.begin(), found.end(), [newestFirst](const Row &a, const Row &b) {
        if (a.row.deliveryTime != b.row.deliveryTime)
            return newestFirst ? a.row.deliveryTime > b.row.deliveryTime : a.row.deliveryTime < b.row.deliveryTime;
        if (a.number != b.number)
            return newestFirst ? a.number > b.number : a.number < b.number;
        return newestFirst ? a.file > b.file : a.file < b.file;
    });
    rows.reserve(found.size());
    for (Row &r : found)
        rows.push_back(std::move(r.row));
    return true;
}

bool MessageStore::readMessage(const std::string &messageId, MessageFile &message) const
{
    std::lock_guard<std::mutex> lock(fileMutex());
    std::string folder;
    std::string file;
    std::string text;
    if (!findMessage(d->path, messageId, nullptr, folder, file)
        || !readMessageFile(d->path + "/" + folder + "/" + file, text))
        return false;
    message = MessageFile::parse(text);
    return true;
}

bool MessageStore::readMessage(const std::string &folderId, const std::string &messageId,
                               MessageFile &message) const
{
    std::lock_guard<std::mutex> lock(fileMutex());
    std::string wanted;
    std::string folder;
    std::string file;
    std::string text;
    if (!folderOfId(d->path, folderId, wanted) || !findMessage(d->path, messageId, &wanted, folder, file)
        || !readMessageFile(d->path + "/" + folder + "/" + file, text))
        return false;
    message = MessageFile::parse(text);
    return true;
}

bool MessageStore::parentFolder(const std::string &messageId, std::string &id) const
{
    std::lock_guard<std::mutex> lock(fileMutex());
    std::string folder;
    std::string file;
    if (!findMessage(d->path, messageId, nullptr, folder, file))
        return false;
    id = folderId(folder);
    return true;
}

bool MessageStore::setFlags(const std::string &messageId, DWORD flags)
{
    std::lock_guard<std::mutex> lock(fileMutex());
    std::string folder;
    std::string file;
    std::string text;
    if (!findMessage(d->path, messageId, nullptr, folder, file))
        return false;
    const std::string path = d->path + "/" + folder + "/" + file;
    return readMessageFile(path, text) && DeviceFile::writeAtomically(path, MessageFile::withFlags(text, flags));
}

bool MessageStore::moveMessages(const std::string &fromFolder, const std::vector<std::string> &messageIds,
                                const std::string &toFolder)
{
    std::lock_guard<std::mutex> lock(fileMutex());
    std::string from;
    std::string to;
    if (!folderOfId(d->path, fromFolder, from) || !folderOfId(d->path, toFolder, to))
        return false;
    bool all = true;
    for (const std::string &id : messageIds) {
        std::string folder;
        std::string file;
        if (!findMessage(d->path, id, &from, folder, file)) {
            all = false;
            continue;
        }
        if (from == to)
            continue;
        // A message of that name in the target folder is another message: it is kept, and
        // the one moved in gets a number of its own.
        struct stat st{};
        std::string target = d->path + "/" + to + "/" + file;
        if (::lstat(target.c_str(), &st) == 0)
            target = d->path + "/" + to + "/" + freeName(d->path);
        const std::string source = d->path + "/" + from + "/" + file;
        if (::lstat(target.c_str(), &st) == 0 || ::rename(source.c_str(), target.c_str()) != 0) {
            all = false; // never replace a file that is already there
            continue;
        }
        // Both folders are flushed: a move that may not outlive a crash of the machine
        // fails, as a message file's write does when its folder cannot be flushed.
        const bool targetFlushed = RegularFile::syncFolderOf(target);
        all = RegularFile::syncFolderOf(source) && targetFlushed && all;
    }
    return all;
}

DWORD MessageStore::advise(DWORD eventMask, Sink sink)
{
    if (!sink)
        return 0;
    std::lock_guard<std::mutex> lock(d->mutex);
    if (!d->started) {
        {
            std::lock_guard<std::mutex> files(fileMutex());
            d->snapshot = MessageStoreScan(d->path).take();
        }
        if (!d->snapshot.exists)
            return 0;
        d->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (d->wakeFd < 0)
            return 0;
        std::shared_ptr<State> state = d;
        d->thread = std::thread([state] { state->run(); });
        d->threadId = d->thread.get_id();
        d->started = true;
    }
    const DWORD connection = d->nextConnection++;
    d->advises[connection] = State::Advise{eventMask, std::move(sink)};
    return connection;
}

bool MessageStore::unadvise(DWORD connection)
{
    std::unique_lock<std::mutex> lock(d->mutex);
    if (!d->advises.erase(connection))
        return false;
    if (std::this_thread::get_id() != d->threadId)
        d->callbackDone.wait(lock, [&] { return d->running != connection; });
    return true;
}

DWORD MessageStore::advisedEvents(const std::string &displayName)
{
    DWORD mask = 0;
    std::lock_guard<std::mutex> lock(State::openStoresMutex());
    for (State *s : State::openStores()) {
        std::lock_guard<std::mutex> advisesLock(s->mutex);
        if (s->name != displayName)
            continue;
        for (const auto &a : s->advises)
            mask |= a.second.mask;
    }
    return mask;
}
