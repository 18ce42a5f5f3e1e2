#include "Registry.h"

#include "DeviceFile_p.h"
#include "DeviceFolder.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

// The registry is the text file "registry.reg" in the device folder. Each process keeps a
// parsed copy and re-reads it whenever the file's identity (inode, size, times) changed.
// A write takes an exclusive flock on "registry.lock", re-reads the file, applies the
// change and renames a freshly written temporary file over it, so writers of different
// processes never lose each other's changes and a reader never sees half a file.

namespace {

const char *const FileName = "registry.reg";
const char *const LockName = "registry.lock";
// The registry file's bound. Reads take a larger file as unreadable, and no write makes one.
const size_t MaxRegistryFile = 16 * 1024 * 1024;

struct NamedValue
{
    std::string name;
    Registry::Value value;
};

struct Key
{
    std::string path; // root name + "\" + key path, in the case of its first write
    std::vector<NamedValue> values;
};

struct FileId
{
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{};
    timespec ctime{};

    bool operator==(const FileId &o) const
    {
        return exists == o.exists && dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec
            && mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
    }
};

struct Notification
{
    Registry::Root root;
    std::string path; // full key name, as fullPath() gives it
    std::string name;
    Registry::Callback callback;           // the plain form
    Registry::ValueCallback valueCallback; // the form with the value's data
    void *userData = nullptr;
    uint64_t since = 0;   // the last write of this process already in `lastSeen`
    std::string lastSeen; // snapshot of the watched data; touched by the notification thread only
};

// The registry at one moment, for the notification thread to compare.
struct KeysState
{
    bool fromWrite = false; // after a write of this process (else: the file as read)
    uint64_t write = 0;     // that write's number
    std::shared_ptr<const std::vector<Key>> keys;
};

struct RegistryState
{
    // The parsed file.
    std::mutex mutex;
    bool loaded = false;
    // The file is a regular file that could not be read (beyond the bound, an I/O error):
    // it reads as empty, and no write replaces it and the data in it.
    bool unreadable = false;
    std::string loadedPath;
    FileId loadedId;
    std::vector<Key> keys;
    uint64_t writes = 0; // writes made by this process so far

    // Notifications.
    std::mutex notifyMutex;
    std::condition_variable callbackDone;
    std::map<HANDLE, std::shared_ptr<Notification>> notifications;
    // The registry after each write of this process, in write order, waiting for the
    // notification thread (only kept while someone watches).
    std::deque<KeysState> pending;
    HANDLE nextNotification = 1;
    HANDLE running = 0; // the notification whose callback runs right now
    bool threadStarted = false;
    std::thread::id threadId;
    int wakeFd = -1;
};

RegistryState &state()
{
    // Never destroyed: the notification thread may still run while the process exits.
    static RegistryState *s = new RegistryState;
    return *s;
}

char lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool sameText(const std::string &a, const std::string &b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

// True when `path` lies below `parent` ("A\B\C" below "a\b").
bool isBelow(const std::string &path, const std::string &parent)
{
    return path.size() > parent.size() + 1 && path[parent.size()] == '\\'
        && sameText(path.substr(0, parent.size()), parent);
}

const char *rootName(Registry::Root root)
{
    switch (root) {
    case Registry::HKEY_CLASSES_ROOT:
        return "HKEY_CLASSES_ROOT";
    case Registry::HKEY_CURRENT_USER:
        return "HKEY_CURRENT_USER";
    case Registry::HKEY_LOCAL_MACHINE:
        return "HKEY_LOCAL_MACHINE";
    case Registry::HKEY_USERS:
        return "HKEY_USERS";
    }
    return nullptr;
}

bool knownRoot(const std::string &name)
{
    return sameText(name, "HKEY_CLASSES_ROOT") || sameText(name, "HKEY_CURRENT_USER")
        || sameText(name, "HKEY_LOCAL_MACHINE") || sameText(name, "HKEY_USERS");
}

// The key's full name inside the file: root, then the key's parts without empty ones.
// False for names that cannot be stored in one line of the file.
bool fullPath(Registry::Root root, const std::string &key, std::string &path)
{
    const char *r = rootName(root);
    if (!r)
        return false;
    path = r;
    std::string part;
    for (size_t i = 0; i <= key.size(); ++i) {
        if (i == key.size() || key[i] == '\\') {
            if (!part.empty())
                path += "\\" + part;
            part.clear();
            continue;
        }
        const unsigned char c = static_cast<unsigned char>(key[i]);
        if (c < 0x20 || c == 0x7f)
            return false;
        part += key[i];
    }
    return true;
}

Key *findKey(std::vector<Key> &keys, const std::string &path)
{
    for (Key &k : keys) {
        if (sameText(k.path, path))
            return &k;
    }
    return nullptr;
}

bool keyPresent(const std::vector<Key> &keys, const std::string &path)
{
    for (const Key &k : keys) {
        if (sameText(k.path, path) || isBelow(k.path, path))
            return true;
    }
    return false;
}

NamedValue *findValue(Key &key, const std::string &name)
{
    for (NamedValue &v : key.values) {
        if (sameText(v.name, name))
            return &v;
    }
    return nullptr;
}

// --- the file format -------------------------------------------------------------------

// Quoted strings escape backslash and quote; newline and carriage return are written as
// \n and \r so that every value stays on its line.
std::string quote(const std::string &s)
{
    std::string out = "\"";
    for (char c : s) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
        }
    }
    return out + "\"";
}

// Reads a quoted string starting at line[pos] (the opening quote); pos ends after the
// closing quote. False when the string is not closed.
bool unquote(const std::string &line, size_t &pos, std::string &out)
{
    if (pos >= line.size() || line[pos] != '"')
        return false;
    out.clear();
    for (++pos; pos < line.size(); ++pos) {
        const char c = line[pos];
        if (c == '"') {
            ++pos;
            return true;
        }
        if (c == '\\') {
            if (++pos >= line.size())
                return false;
            const char e = line[pos];
            out += e == 'n' ? '\n' : e == 'r' ? '\r' : e;
            continue;
        }
        out += c;
    }
    return false;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = lower(c);
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

std::string trimmed(const std::string &s)
{
    size_t b = 0;
    size_t e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r'))
        ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r'))
        --e;
    return s.substr(b, e - b);
}

// The data after "=": "text", dword:0000002a or hex:01,02,ff. False when malformed.
bool parseData(const std::string &text, Registry::Value &value)
{
    if (!text.empty() && text[0] == '"') {
        size_t pos = 0;
        std::string s;
        if (!unquote(text, pos, s) || !trimmed(text.substr(pos)).empty())
            return false;
        value.type = Registry::String;
        value.string = s;
        return true;
    }
    if (text.compare(0, 6, "dword:") == 0) {
        const std::string digits = trimmed(text.substr(6));
        if (digits.empty() || digits.size() > 8)
            return false;
        DWORD n = 0;
        for (char c : digits) {
            const int d = hexDigit(c);
            if (d < 0)
                return false;
            n = (n << 4) | static_cast<DWORD>(d);
        }
        value.type = Registry::DWord;
        value.dword = n;
        return true;
    }
    if (text.compare(0, 4, "hex:") == 0) {
        std::vector<uint8_t> bytes;
        std::string byte;
        const std::string list = text.substr(4) + ",";
        for (char c : list) {
            if (c == ' ' || c == '\t')
                continue;
            if (c != ',') {
                byte += c;
                continue;
            }
            if (byte.empty())
                continue; // "hex:" with no bytes, or a trailing comma
            if (byte.size() > 2 || hexDigit(byte[0]) < 0 || (byte.size() == 2 && hexDigit(byte[1]) < 0))
                return false;
            bytes.push_back(static_cast<uint8_t>(byte.size() == 2 ? hexDigit(byte[0]) * 16 + hexDigit(byte[1])
                                                                  : hexDigit(byte[0])));
            byte.clear();
        }
        value.type = Registry::Binary;
        value.bytes = bytes;
        return true;
    }
    return false;
}

// Lines that do not parse (unknown roots, broken quotes, unknown data types, text outside
// a section) are skipped; the rest of the file still loads.
std::vector<Key> parse(const std::string &text)
{
    std::vector<Key> keys;
    Key *current = nullptr;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        std::string line = trimmed(text.substr(pos, end - pos));
        pos = end + 1;
        // A long hex list may go on over lines that end with a backslash.
        while (line.size() > 1 && line.back() == '\\' && line.find("=hex:") != std::string::npos && pos < text.size()) {
            end = text.find('\n', pos);
            if (end == std::string::npos)
                end = text.size();
            line = line.substr(0, line.size() - 1) + trimmed(text.substr(pos, end - pos));
            pos = end + 1;
        }
        if (line.empty() || line[0] == ';')
            continue;
        if (line[0] == '[') {
            current = nullptr;
            if (line.back() != ']' || line.size() < 3)
                continue;
            // The section name in the same form fullPath() gives: no empty parts.
            const std::string inner = line.substr(1, line.size() - 2);
            const std::string root = inner.substr(0, inner.find('\\'));
            if (!knownRoot(root))
                continue;
            std::string path = root;
            std::string part;
            for (size_t i = root.size(); i <= inner.size(); ++i) {
                if (i == inner.size() || inner[i] == '\\') {
                    if (!part.empty())
                        path += "\\" + part;
                    part.clear();
                } else {
                    part += inner[i];
                }
            }
            current = findKey(keys, path);
            if (!current) {
                keys.push_back(Key{path, {}});
                current = &keys.back();
            }
            continue;
        }
        if (!current)
            continue;
        std::string name;
        size_t p = 0;
        if (line[0] == '@') {
            p = 1;
        } else if (!unquote(line, p, name)) {
            continue;
        }
        while (p < line.size() && (line[p] == ' ' || line[p] == '\t'))
            ++p;
        if (p >= line.size() || line[p] != '=')
            continue;
        Registry::Value value;
        if (!parseData(trimmed(line.substr(p + 1)), value))
            continue;
        if (NamedValue *v = findValue(*current, name))
            v->value = value;
        else
            current->values.push_back(NamedValue{name, value});
    }
    return keys;
}

std::string dataText(const Registry::Value &value)
{
    char buffer[16];
    switch (value.type) {
    case Registry::String:
        return quote(value.string);
    case Registry::DWord:
        std::snprintf(buffer, sizeof buffer, "dword:%08x", value.dword);
        return buffer;
    case Registry::Binary: {
        std::string out = "hex:";
        for (size_t i = 0; i < value.bytes.size(); ++i) {
            std::snprintf(buffer, sizeof buffer, i ? ",%02x" : "%02x", value.bytes[i]);
            out += buffer;
        }
        return out;
    }
    case Registry::None:
        break;
    }
    return std::string();
}

std::string serialize(const std::vector<Key> &keys)
{
    std::string out = "REGEDIT4\n";
    for (const Key &k : keys) {
        out += "\n[" + k.path + "]\n";
        for (const NamedValue &v : k.values)
            out += (v.name.empty() ? std::string("@") : quote(v.name)) + "=" + dataText(v.value) + "\n";
    }
    return out;
}

// --- loading and saving ----------------------------------------------------------------

FileId fileId(const std::string &path)
{
    FileId id;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return id;
    id.exists = true;
    id.dev = st.st_dev;
    id.ino = st.st_ino;
    id.size = st.st_size;
    id.mtime = st.st_mtim;
    id.ctime = st.st_ctim;
    return id;
}

// Brings the parsed copy up to date with the file (call with state().mutex held).
void load(RegistryState &s, bool force)
{
    const std::string path = DeviceFolder::file(FileName);
    const FileId id = fileId(path);
    if (!force && s.loaded && s.loadedPath == path && s.loadedId == id)
        return;
    std::string text;
    RegularFile::Problem problem = RegularFile::Missing;
    s.keys = (id.exists && RegularFile::read(path, MaxRegistryFile, text, problem)) ? parse(text) : std::vector<Key>();
    // Anything else standing there (a pipe, a device, a link to one) holds no registry: the
    // next write replaces it.
    s.unreadable = problem == RegularFile::TooLarge || problem == RegularFile::Unreadable;
    s.loaded = true;
    s.loadedPath = path;
    s.loadedId = id;
}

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

// Applies `change` to the latest file contents under the cross-process lock and writes
// the result back. `change` returns false to refuse (nothing is written) and sets
// `modified` when the data changed.
template<typename Change>
bool modify(Change change)
{
    RegistryState &s = state();
    bool modified = false;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        const std::string lockPath = DeviceFolder::file(LockName);
        // The lock file holds nothing: whatever else stands in its place, a link included,
        // is replaced (a link followed would lock the file it names, which another program
        // may hold locked for ever).
        const int lockFd = DeviceFile::openRegular(lockPath, O_RDWR | O_NOFOLLOW, true);
        if (lockFd < 0)
            return false;
        while (::flock(lockFd, LOCK_EX) != 0 && errno == EINTR) {
        }
        load(s, true);
        bool ok = !s.unreadable && change(s.keys, modified);
        if (ok && modified) {
            const std::string path = DeviceFolder::file(FileName);
            const std::string text = serialize(s.keys);
            ok = text.size() <= MaxRegistryFile && DeviceFile::writeAtomically(path, text);
            s.loadedId = ok ? fileId(path) : FileId();
            if (!ok)
                s.loaded = false; // the file still has the old data: read it again next time
            if (ok) {
                // Queued while the file lock is held, so the queue keeps the order of the writes.
                ++s.writes;
                std::lock_guard<std::mutex> notifyLock(s.notifyMutex);
                if (!s.notifications.empty())
                    s.pending.push_back(KeysState{true, s.writes, std::make_shared<const std::vector<Key>>(s.keys)});
            }
        }
        ::close(lockFd); // releases the flock
        if (!ok)
            return false;
    }
    if (modified)
        wakeNotifier();
    return true;
}

// The watched data of a notification as one comparable string: for the plain form the
// key's presence and the matching values, for the value form the value alone.
std::string snapshot(const std::vector<Key> &keys, const Notification &n)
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

// --- the notification thread -----------------------------------------------------------

// Runs the callbacks of the notifications whose data differ in `keys` from what they saw.
void checkNotifications(const KeysState &moment)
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

void notificationThread(int wakeFd)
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
        // removal and the making, and a folder without a watch is watched again.
        const std::string folder = DeviceFolder::path();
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
        // An edit made before the folder was watched is found by reading the file.
        bool fileChanged = rewatched;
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

// UTF-8 text as UTF-16 code units; a byte that starts no valid sequence stands for itself.
std::u16string utf16(const std::string &text)
{
    std::u16string out;
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const size_t extra = c >= 0xf0 ? 3 : c >= 0xe0 ? 2 : c >= 0xc0 ? 1 : 0;
        uint32_t code = c & (0x7fu >> extra);
        bool valid = c < 0x80 || (c >= 0xc2 && c < 0xf5 && i + extra < text.size());
        for (size_t k = 1; valid && k <= extra; ++k) {
            const unsigned char d = static_cast<unsigned char>(text[i + k]);
            valid = (d & 0xc0) == 0x80;
            code = (code << 6) | (d & 0x3fu);
        }
        // Over-long forms, surrogates and code points past U+10FFFF are no valid sequence.
        const uint32_t least[] = {0, 0x80, 0x800, 0x10000};
        if (valid && (code < least[extra] || (code >= 0xd800 && code < 0xe000) || code > 0x10ffff))
            valid = false;
        if (!valid) {
            out += static_cast<char16_t>(c);
            ++i;
        } else if (code >= 0x10000) {
            out += static_cast<char16_t>(0xd800 + ((code - 0x10000) >> 10));
            out += static_cast<char16_t>(0xdc00 + ((code - 0x10000) & 0x3ff));
            i += extra + 1;
        } else {
            out += static_cast<char16_t>(code);
            i += extra + 1;
        }
    }
    return out;
}

} // namespace

bool Registry::keyExists(Root root, const std::string &key)
{
    std::string path;
    if (!fullPath(root, key, path))
        return false;
    RegistryState &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    load(s, false);
    return path.find('\\') == std::string::npos || keyPresent(s.keys, path);
}

bool Registry::createKey(Root root, const std::string &key)
{
    std::string path;
    if (!fullPath(root, key, path))
        return false;
    return modify([&](std::vector<Key> &keys, bool &modified) {
        if (!findKey(keys, path)) {
            keys.push_back(Key{path, {}});
            modified = true;
        }
        return true;
    });
}

bool Registry::deleteKey(Root root, const std::string &key)
{
    std::string path;
    if (!fullPath(root, key, path) || path.find('\\') == std::string::npos)
        return false; // a root cannot be deleted
    return modify([&](std::vector<Key> &keys, bool &modified) {
        const auto end = std::remove_if(keys.begin(), keys.end(),
                                        [&](const Key &k) { return sameText(k.path, path) || isBelow(k.path, path); });
        modified = end != keys.end();
        keys.erase(end, keys.end());
        return modified;
    });
}

bool Registry::value(Root root, const std::string &key, const std::string &name, Value &value)
{
    std::string path;
    if (!fullPath(root, key, path))
        return false;
    RegistryState &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    load(s, false);
    Key *k = findKey(s.keys, path);
    NamedValue *v = k ? findValue(*k, name) : nullptr;
    if (!v)
        return false;
    value = v->value;
    return true;
}

bool Registry::setValue(Root root, const std::string &key, const std::string &name, const Value &value)
{
    std::string path;
    if (!fullPath(root, key, path) || value.type == None)
        return false;
    Value stored;
    stored.type = value.type;
    if (value.type == String)
        stored.string = value.string;
    else if (value.type == DWord)
        stored.dword = value.dword;
    else
        stored.bytes = value.bytes;
    return modify([&](std::vector<Key> &keys, bool &modified) {
        Key *k = findKey(keys, path);
        if (!k) {
            keys.push_back(Key{path, {}});
            k = &keys.back();
        }
        NamedValue *v = findValue(*k, name);
        if (!v) {
            k->values.push_back(NamedValue{name, stored});
            modified = true;
        } else if (v->value.type != stored.type || v->value.string != stored.string || v->value.dword != stored.dword
                   || v->value.bytes != stored.bytes) {
            v->value = stored;
            modified = true;
        }
        return true;
    });
}

bool Registry::setString(Root root, const std::string &key, const std::string &name, const std::string &text)
{
    Value v;
    v.type = String;
    v.string = text;
    return setValue(root, key, name, v);
}

bool Registry::setDWord(Root root, const std::string &key, const std::string &name, DWORD number)
{
    Value v;
    v.type = DWord;
    v.dword = number;
    return setValue(root, key, name, v);
}

bool Registry::deleteValue(Root root, const std::string &key, const std::string &name)
{
    std::string path;
    if (!fullPath(root, key, path))
        return false;
    return modify([&](std::vector<Key> &keys, bool &modified) {
        Key *k = findKey(keys, path);
        if (!k)
            return false;
        for (auto it = k->values.begin(); it != k->values.end(); ++it) {
            if (sameText(it->name, name)) {
                k->values.erase(it);
                modified = true;
                return true;
            }
        }
        return false;
    });
}

std::vector<std::string> Registry::valueNames(Root root, const std::string &key)
{
    std::vector<std::string> names;
    std::string path;
    if (!fullPath(root, key, path))
        return names;
    RegistryState &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    load(s, false);
    if (Key *k = findKey(s.keys, path)) {
        for (const NamedValue &v : k->values)
            names.push_back(v.name);
    }
    return names;
}

std::vector<std::string> Registry::subKeys(Root root, const std::string &key)
{
    std::vector<std::string> names;
    std::string path;
    if (!fullPath(root, key, path))
        return names;
    RegistryState &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    load(s, false);
    for (const Key &k : s.keys) {
        if (!isBelow(k.path, path))
            continue;
        const std::string rest = k.path.substr(path.size() + 1);
        const std::string child = rest.substr(0, rest.find('\\'));
        if (std::none_of(names.begin(), names.end(), [&](const std::string &n) { return sameText(n, child); }))
            names.push_back(child);
    }
    return names;
}

HANDLE Registry::notify(Root root, const std::string &key, const std::string &name, Callback callback)
{
    if (!callback)
        return 0;
    auto n = std::make_shared<Notification>();
    n->callback = std::move(callback);
    return addNotification(root, key, name, n);
}

HANDLE Registry::notifyValue(Root root, const std::string &key, const std::string &name, ValueCallback callback,
                             void *userData)
{
    if (!callback)
        return 0;
    auto n = std::make_shared<Notification>();
    n->valueCallback = callback;
    n->userData = userData;
    return addNotification(root, key, name, n);
}

std::vector<uint8_t> Registry::binaryData(const Value &value)
{
    std::vector<uint8_t> out;
    switch (value.type) {
    case String:
        for (char16_t unit : utf16(value.string) + u'\0') {
            out.push_back(static_cast<uint8_t>(unit & 0xff));
            out.push_back(static_cast<uint8_t>(unit >> 8));
        }
        break;
    case DWord:
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<uint8_t>(value.dword >> (8 * i)));
        break;
    case Binary:
        out = value.bytes;
        break;
    case None:
        break;
    }
    return out;
}

void Registry::closeNotification(HANDLE notification)
{
    RegistryState &s = state();
    std::unique_lock<std::mutex> lock(s.notifyMutex);
    s.notifications.erase(notification);
    // Once this returns the callback does not run any more; inside the callback itself
    // waiting would never end.
    if (std::this_thread::get_id() != s.threadId)
        s.callbackDone.wait(lock, [&] { return s.running != notification; });
}
