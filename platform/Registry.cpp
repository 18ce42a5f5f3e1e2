#include "Registry.h"

#include "DeviceFile_p.h"
#include "DeviceFolder.h"
#include "FileLock.h"
#include "Registry_p.h"
#include "RegularFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// The registry is the text file "registry.reg" in the device folder. Each process keeps a
// parsed copy and re-reads it whenever the file's identity (inode, size, times) changed.
// A write takes an exclusive flock on "registry.lock", re-reads the file, applies the
// change and renames a freshly written temporary file over it, so writers of different
// processes never lose each other's changes and a reader never sees half a file.

namespace RegistryStore {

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
static bool isBelow(const std::string &path, const std::string &parent)
{
    return path.size() > parent.size() + 1 && path[parent.size()] == '\\'
        && sameText(path.substr(0, parent.size()), parent);
}

static const char *rootName(Registry::Root root)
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
    const int readError = errno;
    // A file past the bound is kept beside the registry, which starts anew.
    FileId loadedId = id;
    if (problem == RegularFile::TooLarge && moveAside(path)) {
        problem = RegularFile::Missing;
        loadedId = fileId(path);
    }
    // Anything else standing there (a pipe, a device, a link to one) holds no registry: the
    // next write replaces it. A file that cannot be read is never replaced.
    s.unreadable = problem == RegularFile::TooLarge || problem == RegularFile::Unreadable;
    s.unreadableWhy.clear();
    if (problem == RegularFile::TooLarge)
        s.unreadableWhy = "the registry file " + path + " is larger than 16 MB and could not be moved aside";
    else if (problem == RegularFile::Unreadable)
        s.unreadableWhy = "the registry file " + path + " cannot be read: " + std::strerror(readError);
    s.loaded = true;
    s.loadedPath = path;
    s.loadedId = loadedId;
}

// Moves the registry file aside as "registry.reg.bad" (".bad2", ... when taken), saying so
// on the error output. False when it stays where it is.
bool moveAside(const std::string &path)
{
    for (int n = 1; n <= 100; ++n) {
        const std::string aside = path + ".bad" + (n > 1 ? std::to_string(n) : std::string());
        struct stat st;
        if (::lstat(aside.c_str(), &st) == 0)
            continue;
        if (::rename(path.c_str(), aside.c_str()) != 0)
            return false;
        std::fprintf(stderr, "KestroX: the device registry %s was larger than 16 MB: it was moved aside as %s, and "
                     "the registry starts anew.\n", path.c_str(), aside.c_str());
        // Flushed, so that a crash of the machine does not bring the file back.
        if (!RegularFile::syncFolderOf(path))
            std::fprintf(stderr, "KestroX: the device registry %s was moved aside, but its folder could not be "
                         "written to disk: %s\n", path.c_str(), std::strerror(errno));
        return true;
    }
    return false;
}

namespace {

// Why this thread's last change was refused.
thread_local std::string lastProblemText;

// How long a change waits for the lock of the registry's writers, in milliseconds.
const int LockWait = 5000;

// What stands at `path` and why it cannot be used, after a failure that left `error`.
std::string why(const std::string &path, int error)
{
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return " is a folder";
    return std::string(": ") + std::strerror(error);
}

} // namespace

// Applies `change` to the latest file contents under the cross-process lock and writes
// the result back. `change` returns false to refuse (nothing is written) and sets
// `modified` when the data changed.
template<typename Change>
static bool modify(Change change)
{
    RegistryState &s = state();
    bool modified = false;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        const std::string lockPath = DeviceFolder::file(LockName);
        // The lock file holds nothing: whatever else stands in its place, a link included,
        // is replaced (a link followed would lock the file it names, which another program
        // may hold locked for ever).
        lastProblemText.clear();
        const int lockFd = DeviceFile::openRegular(lockPath, O_RDWR | O_NOFOLLOW, true);
        if (lockFd < 0) {
            lastProblemText = "the registry's lock file " + lockPath + why(lockPath, errno);
            return false;
        }
        // Another process's write takes milliseconds; one that was stopped (Ctrl+Z, a
        // debugger) or is stuck holding the lock fails this write instead of holding it.
        if (!FileLock::take(lockFd, LockWait)) {
            lastProblemText = "the registry's lock file " + lockPath
                + (errno == EWOULDBLOCK ? " is held locked by " + FileLock::holderOf(lockFd)
                                        : std::string(" cannot be locked: ") + std::strerror(errno));
            ::close(lockFd);
            return false;
        }
        load(s, true);
        if (s.unreadable)
            lastProblemText = s.unreadableWhy;
        bool ok = !s.unreadable && change(s.keys, modified);
        if (ok && modified) {
            const std::string path = DeviceFolder::file(FileName);
            const std::string text = serialize(s.keys);
            if (text.size() > MaxRegistryFile) {
                ok = false;
                lastProblemText = "the registry file " + path + " would be larger than 16 MB";
            } else {
                ok = DeviceFile::writeAtomically(path, text);
                if (!ok)
                    lastProblemText = "the registry file " + path + why(path, errno);
            }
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

} // namespace RegistryStore

using namespace RegistryStore;

namespace {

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

std::string Registry::lastProblem()
{
    return lastProblemText;
}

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
