/*
 * Keeps PIM items as one file per item under three folders, each file named by its oid with .vcf
 * or .ics, and reads them on demand through the vCard and iCalendar readers. logon makes the
 * folders, snapshots each one and starts a watcher thread. The thread compares fresh snapshots
 * with the last ones and posts created, changed and deleted messages to the logon window for each
 * folder whose mode is REMOTE. logoff stops the thread through an eventfd and joins it. The calls
 * and the thread share State under one mutex; reading items needs a logged-on store.
 */
#include "PimStore.h"

#include "DeviceFolder.h"
#include "DeviceWindows.h"
#include "ICalendarReader.h"
#include "Journal.h"
#include "PimItems.h"
#include "RegularFile.h"
#include "VCardReader.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include <dirent.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// In slot order: index i here is the slot that folderSlot returns for that folder.
const int Folders[] = {PimStore::Calendar, PimStore::Contacts, PimStore::Tasks};

// An item file larger than this is taken for something else and not read.
const size_t MaxItemFileSize = 16 * 1024 * 1024;

int folderSlot(int folder)
{
    switch (folder) {
    case PimStore::Calendar:
        return 0;
    case PimStore::Contacts:
        return 1;
    case PimStore::Tasks:
        return 2;
    default:
        return -1;
    }
}

bool makeFolder(const std::string &path)
{
    // An existing path is accepted only if it is a directory.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// How an item file looked: a rewrite changes at least one of these.
struct Stamp
{
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{};
    timespec ctime{};

    // Every field counts: ctime catches a rewrite that restores size and mtime, and dev and ino
    // catch a file replaced through a rename.
    bool operator==(const Stamp &o) const
    {
        return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec
            && mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
    }
};

using FolderSnapshot = std::map<int, Stamp>;

// The item files of a folder by oid.
FolderSnapshot scanFolder(int folder)
{
    FolderSnapshot snapshot;
    const std::string path = PimStore::folderPath(folder);
    DIR *dir = ::opendir(path.c_str());
    // A missing folder gives an empty snapshot, which the watcher reads as every earlier item
    // deleted.
    if (!dir)
        return snapshot;
    while (dirent *e = ::readdir(dir)) {
        // Names that are not an oid plus the folder's suffix are skipped, "." and ".." among them.
        const int oid = PimStore::oidOfFile(e->d_name, PimStore::suffix(folder));
        if (oid == 0)
            continue;
        struct stat st{};
        // stat follows symbolic links; only regular files count as items.
        if (::stat((path + "/" + e->d_name).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        Stamp s;
        s.dev = st.st_dev;
        s.ino = st.st_ino;
        s.size = st.st_size;
        s.mtime = st.st_mtim;
        s.ctime = st.st_ctim;
        snapshot[oid] = s;
    }
    ::closedir(dir);
    return snapshot;
}

std::string lowerAscii(std::string text)
{
    for (char &c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

} // namespace

// Held in a shared_ptr, while the thread gets a raw pointer; the destructor's logoff joins the
// thread before State can go.
struct PimStore::State
{
    std::mutex mutex; // guards everything below
    bool on = false;
    HWND window = 0;
    // One notification mode per folder slot, reset to OFF at each logon.
    DWORD modes[3] = {PIMFOLDERNOTIFICATION_OFF, PIMFOLDERNOTIFICATION_OFF, PIMFOLDERNOTIFICATION_OFF};
    bool stop = false;
    // The eventfd that logoff writes to so that the thread's poll returns.
    int wakeFd = -1;
    std::thread thread;

    void run(FolderSnapshot snapshots[3]);
    void post(int folder, UINT message, int oid);
};

void PimStore::State::post(int folder, UINT message, int oid)
{
    // The mode and the window are read under the lock, but the message is posted outside it, so
    // posting never holds the mutex. Once stop is set, or unless the folder's mode is REMOTE, the
    // message is dropped. WPARAM carries the oid and LPARAM the folder.
    HWND target = 0;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (stop || modes[folderSlot(folder)] != PIMFOLDERNOTIFICATION_REMOTE)
            return;
        target = window;
    }
    DeviceWindows::postMessage(target, message, static_cast<WPARAM>(oid), folder);
}

void PimStore::State::run(FolderSnapshot snapshots[3])
{
    // Non-blocking, so the draining reads below end instead of waiting; if inotify cannot start,
    // the descriptor stays negative and the loop compares once a second.
    const int inotifyFd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    const uint32_t events = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE | IN_ATTRIB
        | IN_DELETE_SELF | IN_MOVE_SELF;
    std::set<int> watches; // the watches set so far
    for (;;) {
        // Watch the item folders (again: one made anew since gets its watch here). With
        // every watch in place the thread sleeps until a change comes; a watch set just now
        // is followed by a comparison at once, for what changed before it stood. Without
        // inotify, or while a watch cannot be set (a folder not made yet), the folders are
        // compared once a second.
        bool watched = false;
        bool newWatch = false;
        if (inotifyFd >= 0) {
            const auto watch = [&](const std::string &target, uint32_t mask) {
                const int wd = ::inotify_add_watch(inotifyFd, target.c_str(), mask);
                // inotify_add_watch returns the existing descriptor for a path already watched, so
                // only a descriptor new to the set counts as a new watch. A folder made anew gets
                // a new one.
                newWatch = newWatch || (wd >= 0 && watches.insert(wd).second);
                return wd >= 0;
            };
            // The parent is watched for creation, so a folder made anew wakes the loop and gets
            // its own watch on the next pass.
            watched = watch(PimStore::folderPath(), IN_CREATE | IN_MOVED_TO);
            for (const int folder : Folders) {
                if (!watch(PimStore::folderPath(folder), events))
                    watched = false;
            }
        }
        pollfd fds[2] = {{wakeFd, POLLIN, 0}, {inotifyFd, POLLIN, 0}};
        // 0 ms after a new watch, endless when every watch stands, otherwise 1000 ms; without
        // inotify only the eventfd is polled.
        const int n = ::poll(fds, inotifyFd >= 0 ? 2 : 1, newWatch ? 0 : watched ? -1 : 1000);
        // An interrupted poll goes on to the comparison; any other failure ends the thread.
        if (n < 0 && errno != EINTR)
            break;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (stop)
                break;
        }
        if (inotifyFd >= 0 && (fds[1].revents & POLLIN)) {
            // Let a burst of changes settle before comparing.
            alignas(inotify_event) char buffer[4096];
            // Each round drains the events and then waits up to 20 ms for more. There are at most
            // 50 rounds, so a steady stream delays the comparison by about a second. The events
            // themselves are discarded: only the snapshot comparison tells what changed.
            for (int quiet = 0; quiet < 50; ++quiet) {
                while (::read(inotifyFd, buffer, sizeof buffer) > 0) {
                }
                pollfd again = {inotifyFd, POLLIN, 0};
                if (::poll(&again, 1, 20) <= 0)
                    break;
            }
        }
        for (int slot = 0; slot < 3; ++slot) {
            const int folder = Folders[slot];
            FolderSnapshot now = scanFolder(folder);
            const FolderSnapshot &before = snapshots[slot];
            // An oid found only now is created; one with a different stamp is changed.
            for (const auto &entry : now) {
                const auto old = before.find(entry.first);
                if (old == before.end())
                    post(folder, WM_PIM_ITEM_CREATED, entry.first);
                else if (!(old->second == entry.second))
                    post(folder, WM_PIM_ITEM_CHANGED, entry.first);
            }
            // An oid found only before is deleted.
            for (const auto &entry : before) {
                if (!now.count(entry.first))
                    post(folder, WM_PIM_ITEM_DELETED, entry.first);
            }
            // The new snapshot becomes the base for the next pass.
            snapshots[slot] = std::move(now);
        }
    }
    if (inotifyFd >= 0)
        ::close(inotifyFd);
}

PimStore::PimStore() : d(std::make_shared<State>()) {}

PimStore::~PimStore()
{
    // Stops and joins the watcher, so it can no longer reach State.
    logoff();
}

std::string PimStore::folderPath()
{
    return DeviceFolder::file("pim");
}

std::string PimStore::folderPath(int folder)
{
    switch (folder) {
    case Calendar:
        return folderPath() + "/calendar";
    case Contacts:
        return folderPath() + "/contacts";
    case Tasks:
        return folderPath() + "/tasks";
    default:
        // An unknown folder gives an empty path.
        return std::string();
    }
}

const char *PimStore::suffix(int folder)
{
    // Contacts use vCard files; any other folder number gets the iCalendar suffix.
    return folder == Contacts ? ".vcf" : ".ics";
}

int PimStore::oidOfFile(const std::string &fileName, const char *suffix)
{
    const size_t suffixLength = std::strlen(suffix);
    // The name must have at least one character before the suffix.
    if (fileName.size() <= suffixLength
        || fileName.compare(fileName.size() - suffixLength, suffixLength, suffix) != 0)
        return 0;
    const std::string digits = fileName.substr(0, fileName.size() - suffixLength);
    // 1 to 10 digits without a leading zero, up to INT_MAX: "42.ics" gives 42, while "042.ics" and
    // "4294967296.ics" give 0, which callers treat as no item.
    if (digits.empty() || digits.size() > 10 || digits[0] < '1' || digits[0] > '9')
        return 0;
    long long value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return 0;
        value = value * 10 + (c - '0');
    }
    return value > INT_MAX ? 0 : static_cast<int>(value);
}

bool PimStore::readItem(const std::string &path, int folder, int oid, PimItem &item)
{
    std::string text;
    // False only when the file cannot be read or is larger than the limit; a file that reads but
    // does not parse still yields an item, with readable false.
    if (!RegularFile::read(path, MaxItemFileSize, text))
        return false;
    // Reset first so that nothing from a reused item survives.
    item = PimItem();
    item.oid = oid;
    item.folder = folder;
    item.readable = folder == Contacts ? VCardReader::read(text, item) : ICalendarReader::read(text, folder, item);
    return true;
}

bool PimStore::logon(HWND window)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    // Already on: the earlier window stays in place.
    if (d->on)
        return true;
    if (!makeFolder(folderPath()))
        return false;
    for (const int folder : Folders) {
        if (!makeFolder(folderPath(folder)))
            return false;
    }
    d->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (d->wakeFd < 0)
        return false;
    // Shared with the thread's lambda, so the snapshots live as long as the thread function, which
    // updates them through data().
    auto snapshots = std::make_shared<std::array<FolderSnapshot, 3>>();
    for (int slot = 0; slot < 3; ++slot)
        (*snapshots)[static_cast<size_t>(slot)] = scanFolder(Folders[slot]);
    d->window = window;
    for (DWORD &mode : d->modes)
        mode = PIMFOLDERNOTIFICATION_OFF;
    d->stop = false;
    d->on = true;
    // A raw pointer, so the thread does not keep State alive; logoff joins it first.
    State *state = d.get();
    d->thread = std::thread([state, snapshots] { state->run(snapshots->data()); });
    return true;
}

bool PimStore::logoff()
{
    std::thread thread;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        if (!d->on)
            return false;
        d->on = false;
        // Stop is set and the eventfd written under the lock, but the join happens outside it,
        // because the thread takes the same mutex in its loop and in post; joining under the lock
        // could wait forever.
        d->stop = true;
        const std::uint64_t one = 1;
        const ssize_t n = ::write(d->wakeFd, &one, sizeof one);
        (void)n;
        thread = std::move(d->thread);
    }
    if (thread.joinable())
        thread.join();
    // Closed only after the join, so the thread never polls a closed descriptor.
    std::lock_guard<std::mutex> lock(d->mutex);
    ::close(d->wakeFd);
    d->wakeFd = -1;
    d->window = 0;
    return true;
}

bool PimStore::loggedOn() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->on;
}

bool PimStore::items(int folder, PimItems &out) const
{
    if (folderSlot(folder) < 0 || !loggedOn())
        return false;
    out.folderNumber = folder;
    out.includeRecurrences = false;
    out.items.clear();
    const std::string path = folderPath(folder);
    // Each call lists and reads every file anew, so the collection reflects the folder at the time
    // of the call. A file that vanishes or cannot be read between the scan and the read is left
    // out, while one that fails to parse stays with readable false.
    for (const auto &entry : scanFolder(folder)) {
        auto item = std::make_shared<PimItem>();
        if (!readItem(path + "/" + std::to_string(entry.first) + suffix(folder), folder, entry.first, *item))
            continue;
        // A listing keeps no contact's picture: itemFromOid reads the one asked for.
        std::string().swap(item->picture); // frees the buffer, which an assignment would keep
        // An entry starts with the item's own dates.
        out.items.push_back(PimItems::Entry{item, item->start, item->end, false});
    }
    // Contacts: unparsable items first, then by display name ignoring ASCII case. The sort is
    // stable, so equal names keep the ascending oid order of the scan; calendars and tasks stay in
    // oid order.
    if (folder == Contacts) {
        std::stable_sort(out.items.begin(), out.items.end(), [](const PimItems::Entry &a, const PimItems::Entry &b) {
            if (a.item->readable != b.item->readable)
                return !a.item->readable;
            return lowerAscii(a.item->fileAs) < lowerAscii(b.item->fileAs);
        });
    }
    return true;
}

bool PimStore::itemFromOid(int folder, int oid, PimItem &out) const
{
    if (oid <= 0 || folderSlot(folder) < 0 || !loggedOn())
        return false;
    PimItem item;
    // Reads the file anew and keeps the picture; an unparsable file gives false, unlike a listing.
    if (!readItem(folderPath(folder) + "/" + std::to_string(oid) + suffix(folder), folder, oid, item)
        || !item.readable)
        return false;
    out = std::move(item);
    return true;
}

bool PimStore::setFolderNotifications(int folder, DWORD mode)
{
    const int slot = folderSlot(folder);
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        if (slot < 0 || !d->on)
            return false;
        // Any mode value is stored; only REMOTE makes the watcher post.
        d->modes[slot] = mode;
    }
    Journal::record("pim.folderNotifications", {{"folder", std::to_string(folder)}, {"mode", std::to_string(mode)}});
    return true;
}

DWORD PimStore::folderNotifications(int folder) const
{
    const int slot = folderSlot(folder);
    std::lock_guard<std::mutex> lock(d->mutex);
    // An unknown folder reads as OFF rather than failing.
    return slot < 0 ? PIMFOLDERNOTIFICATION_OFF : d->modes[slot];
}
