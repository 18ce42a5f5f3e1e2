#pragma once

#include "PlatformTypes.h"
#include "kestroplatform_export.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The device registry, kept in one text file ("registry.reg" in the device folder) in the
// registry's own export format:
//
//   REGEDIT4
//
//   [HKEY_LOCAL_MACHINE\Software\KestroX]
//   "AppPath"="/opt/kestrox"
//   "Count"=dword:0000002a
//   "Blob"=hex:01,02,ff
//
// Key and value names are case-insensitive (stored with the case of their first write).
// Key names are names inside the file, never paths on disk. Every write rewrites the file
// through a temporary file renamed over it. Reads pick up edits made by other processes.
// The file is bounded (16 MB): a larger file is moved aside as "registry.reg.bad" (said
// on the error output) and the registry starts anew; one that cannot be read reads as
// empty and no write replaces it; a write that would make the file larger fails. A pipe
// or a device standing there (or a link to one) reads as empty and is replaced by the
// next write, never written through. lastProblem() says why a change failed.
class KESTROPLATFORM_EXPORT Registry
{
public:
    enum Root { HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_USERS };
    enum Type { None, String, DWord, Binary };

    struct Value
    {
        Type type = None;
        std::string string;         // String
        DWORD dword = 0;            // DWord
        std::vector<uint8_t> bytes; // Binary
    };

    static bool keyExists(Root root, const std::string &key);
    static bool createKey(Root root, const std::string &key);
    static bool deleteKey(Root root, const std::string &key); // with its sub-keys
    // Values of a key; false (and `value` untouched) when the key or value is missing.
    static bool value(Root root, const std::string &key, const std::string &name, Value &value);
    static bool setValue(Root root, const std::string &key, const std::string &name, const Value &value);
    static bool setString(Root root, const std::string &key, const std::string &name, const std::string &text);
    static bool setDWord(Root root, const std::string &key, const std::string &name, DWORD number);
    static bool deleteValue(Root root, const std::string &key, const std::string &name);
    static std::vector<std::string> valueNames(Root root, const std::string &key);
    static std::vector<std::string> subKeys(Root root, const std::string &key);

    // Change notification on one value (or, with an empty name, on any value of the key):
    // the callback runs on the registry's notification thread, once for every change of
    // the watched data, whether this process wrote it or another process edited the file.
    using Callback = std::function<void()>;
    static HANDLE notify(Root root, const std::string &key, const std::string &name, Callback callback);

    // Change notification with the data, on one value: the callback runs on the
    // registry's notification thread with `userData`, the value's kind and its new data in
    // the registry's binary form (a string as UTF-16 with its terminating zero, a dword as
    // 4 bytes, binary data as stored) and its size in bytes, or with None, null and 0 when
    // the value or its key was deleted. The kind is the one the data were written with: a
    // value may be written anew with another kind, and by the time the change is told it
    // may have changed once more. Each write of this process is reported on its own, in
    // order; edits by other processes are found by re-reading the file and comparing. A
    // value or key that does not exist yet is watched all the same.
    using ValueCallback = void (*)(HANDLE notification, void *userData, Type type, const std::uint8_t *data,
                                   DWORD size);
    static HANDLE notifyValue(Root root, const std::string &key, const std::string &name, ValueCallback callback,
                              void *userData);

    // Ends a notification of either form. When this returns no callback of it is running
    // and none will run (called from inside its own callback it does not wait).
    static void closeNotification(HANDLE notification);

    // Why the last change this thread asked for failed, naming the file ("the registry
    // file /d/registry.reg is a folder"); empty when it went through or the change itself
    // was refused (a key or value that is not there).
    static std::string lastProblem();

    // A value's data in the registry's binary form (see notifyValue).
    static std::vector<std::uint8_t> binaryData(const Value &value);
};
