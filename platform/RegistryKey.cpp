/*
 * Presents one registry key through the static Registry calls, remembering its root and path once
 * open() has found the key. Every read needs the open flag and then asks Registry for the value
 * anew, so it sees the file as it is now. A read that wants one type fails on a value of another
 * type. Each write first checks through stillThere() that the key still exists.
 */
#include "RegistryKey.h"

bool RegistryKey::rootFromName(const std::string &name, Registry::Root &root)
{
    static const struct
    {
        const char *shortName;
        const char *longName;
        Registry::Root root;
    } roots[] = {
        {"HKLM", "HKEY_LOCAL_MACHINE", Registry::HKEY_LOCAL_MACHINE},
        {"HKCR", "HKEY_CLASSES_ROOT", Registry::HKEY_CLASSES_ROOT},
        {"HKCU", "HKEY_CURRENT_USER", Registry::HKEY_CURRENT_USER},
        {"HKUS", "HKEY_USERS", Registry::HKEY_USERS},
    };
    for (const auto &r : roots) {
        if (name == r.shortName || name == r.longName) {
            root = r.root;
            return true;
        }
    }
    return false;
}

bool RegistryKey::open(Registry::Root r, const std::string &keyPath)
{
    // Root and path are stored even when the key is missing, but with opened false every later
    // read and write refuses.
    opened = Registry::keyExists(r, keyPath);
    root = r;
    key = keyPath;
    return opened;
}

bool RegistryKey::stillThere() const
{
    return opened && Registry::keyExists(root, key);
}

RegistryKey::Kind RegistryKey::kindOf(Registry::Type type)
{
    switch (type) {
    case Registry::String:
        return KindString;
    case Registry::DWord:
        return KindDWord;
    case Registry::Binary:
        return KindBinary;
    case Registry::None:
        break;
    }
    return KindNone;
}

bool RegistryKey::query(const std::string &name, DWORD &kind, DWORD &size) const
{
    Registry::Value v;
    // The None check keeps a value without a type from being reported as KindNone with some size.
    if (!opened || !Registry::value(root, key, name, v) || v.type == Registry::None)
        return false;
    kind = kindOf(v.type);
    // The size is that of the binary form, for example 4 for any dword.
    size = static_cast<DWORD>(Registry::binaryData(v).size());
    return true;
}

bool RegistryKey::readString(const std::string &name, std::string &text) const
{
    Registry::Value v;
    if (!opened || !Registry::value(root, key, name, v) || v.type != Registry::String)
        return false;
    text = v.string;
    return true;
}

bool RegistryKey::readDWord(const std::string &name, DWORD &number) const
{
    Registry::Value v;
    if (!opened || !Registry::value(root, key, name, v) || v.type != Registry::DWord)
        return false;
    number = v.dword;
    return true;
}

bool RegistryKey::writeString(const std::string &name, const std::string &text)
{
    // The key's existence is checked again before every write.
    return stillThere() && Registry::setString(root, key, name, text);
}

bool RegistryKey::writeDWord(const std::string &name, DWORD number)
{
    return stillThere() && Registry::setDWord(root, key, name, number);
}
