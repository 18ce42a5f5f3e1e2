#include "PersonsFiles.h"

#include <cstring>

namespace {

enum Kind
{
    File,   // the file itself
    Folder, // the folder and what lies in it
    Inside, // what lies in the folder (a package may name the folder itself)
};

struct Entry
{
    const char *name;
    Kind kind;
    bool installersOwn; // written by the installer itself
};

const Entry Entries[] = {
    {"widgets.xml", File, true},
    {"widgets.tmp", File, true},
    {"providers/providers.xml", File, true},
    {"providers/providers.tmp", File, true},
    {"configurators/simple.xml", File, true},
    {"configurators/simple.tmp", File, true},
    {"manifest.xml", File, true},
    {"pvmanifest.xml", File, true},
    {"uninst.xml", File, true},
    {"uninstall", Folder, true},
    {"layouts", Inside, false},
    {"install", Folder, false},
    {".defaults", Folder, false},
};

char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// Whether `relative` is the entry, or lies inside it, ignoring the letter case of ASCII.
bool matches(const std::string &relative, const Entry &entry)
{
    const size_t length = std::strlen(entry.name);
    if (relative.size() < length)
        return false;
    for (size_t i = 0; i < length; ++i) {
        if (lower(relative[i]) != entry.name[i])
            return false;
    }
    if (relative.size() == length)
        return entry.kind != Inside;
    return entry.kind != File && relative[length] == '/';
}

const Entry *find(const std::string &relative)
{
    for (const Entry &entry : Entries) {
        if (matches(relative, entry))
            return &entry;
    }
    return nullptr;
}

} // namespace

bool PersonsFiles::contains(const std::string &relative)
{
    return find(relative) != nullptr;
}

bool PersonsFiles::isInstallersOwn(const std::string &relative)
{
    const Entry *entry = find(relative);
    return entry && entry->installersOwn;
}
