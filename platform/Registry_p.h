#pragma once

// What the source files of Registry share inside the library: the parsed registry, its
// file and the notifications. Not exported.

#include "Registry.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

namespace RegistryStore {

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
    std::string unreadableWhy; // then: which file, and why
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

// The registry as this process holds it; never destroyed.
RegistryState &state();

// Key and value names: compared without regard to ASCII case.
char lower(char c);
bool sameText(const std::string &a, const std::string &b);
bool knownRoot(const std::string &name);
// The key's full name inside the file; false for names that cannot be stored in one line.
bool fullPath(Registry::Root root, const std::string &key, std::string &path);
Key *findKey(std::vector<Key> &keys, const std::string &path);
// The key, or a key below it, is present.
bool keyPresent(const std::vector<Key> &keys, const std::string &path);
NamedValue *findValue(Key &key, const std::string &name);

// The file format (Registry_format.cpp).
std::string quote(const std::string &s);
std::vector<Key> parse(const std::string &text);
std::string dataText(const Registry::Value &value);
std::string serialize(const std::vector<Key> &keys);

// Loading.
FileId fileId(const std::string &path);
// Brings the parsed copy up to date with the file (call with state().mutex held). A file
// past its bound is moved aside (moveAside) and the registry starts anew.
void load(RegistryState &s, bool force);
bool moveAside(const std::string &path);

// The notification thread (Registry_notifications.cpp).
// Has the thread look at the registry again.
void wakeNotifier();
// Registers `n` for the key and name given, starting the thread if need be; 0 on failure.
HANDLE addNotification(Registry::Root root, const std::string &key, const std::string &name,
                       const std::shared_ptr<Notification> &n);

} // namespace RegistryStore
