#pragma once

#include "PlatformTypes.h"
#include "Registry.h"
#include "kestroplatform_export.h"

#include <string>

// One open key of the registry, the way the phone's registry calls see it: a key is
// opened only when it exists (opening never creates one), a value has a kind and a size
// in bytes, and values are read and written by kind. Texts are UTF-8 here; their size is
// that of the phone's UTF-16 form, terminating zero included.
class KESTROPLATFORM_EXPORT RegistryKey
{
public:
    enum Kind : DWORD { KindNone = 0, KindString = 1, KindBinary = 3, KindDWord = 4 };

    // The root a script names: "HKLM"/"HKEY_LOCAL_MACHINE", "HKCR"/"HKEY_CLASSES_ROOT",
    // "HKCU"/"HKEY_CURRENT_USER", "HKUS"/"HKEY_USERS", compared exactly. False for any
    // other name.
    static bool rootFromName(const std::string &name, Registry::Root &root);
    // The kind of a value of the registry's type; KindNone for Registry::None.
    static Kind kindOf(Registry::Type type);

    // Opens an existing key; an empty key path opens the root itself. False (and closed)
    // when the key does not exist.
    bool open(Registry::Root root, const std::string &keyPath);
    bool isOpen() const { return opened; }
    void close() { opened = false; }

    // The value's kind and size in bytes: a string (its UTF-16 units + 1) * 2, a DWORD 4,
    // binary data its length. False when the key is closed or the value is missing.
    bool query(const std::string &name, DWORD &kind, DWORD &size) const;
    // False when closed, missing or of another kind.
    bool readString(const std::string &name, std::string &text) const;
    bool readDWord(const std::string &name, DWORD &number) const;
    // Write into the open key; false when it is closed or has gone meanwhile (a write
    // never creates a key).
    bool writeString(const std::string &name, const std::string &text);
    bool writeDWord(const std::string &name, DWORD number);

private:
    bool stillThere() const;

    bool opened = false;                        // open() found the key
    Registry::Root root = Registry::HKEY_LOCAL_MACHINE; // the open key's root
    std::string key;                            // and its path under the root
};
