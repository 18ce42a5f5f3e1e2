#pragma once

// Helpers shared by the message store and its scan (not exported): the folders of a store
// on disk and the names of its message files, "<hex number>.eml".

#include "MessageStore.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>

namespace MessageFolders {

const char *const MessageSuffix = ".eml";

inline bool isDirectory(const std::string &path)
{
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The visible entries of a folder, sorted; false when it cannot be read.
inline bool listFolder(const std::string &path, std::vector<std::string> &names)
{
    names.clear();
    DIR *dir = ::opendir(path.c_str());
    if (!dir)
        return false;
    while (dirent *e = ::readdir(dir)) {
        if (e->d_name[0] != '.')
            names.emplace_back(e->d_name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return true;
}

inline bool parseHex(const std::string &text, std::uint64_t &number)
{
    if (text.empty() || text.size() > 16)
        return false;
    number = 0;
    for (char c : text) {
        int v;
        if (c >= '0' && c <= '9')
            v = c - '0';
        else if (c >= 'a' && c <= 'f')
            v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            v = c - 'A' + 10;
        else
            return false;
        number = number * 16 + static_cast<std::uint64_t>(v);
    }
    return true;
}

// The number of a message file name ("2A.eml"); false for any other name.
inline bool messageNumber(const std::string &file, std::uint64_t &number)
{
    const size_t suffix = std::strlen(MessageSuffix);
    return file.size() > suffix && file.compare(file.size() - suffix, suffix, MessageSuffix) == 0
        && parseHex(file.substr(0, file.size() - suffix), number);
}

// The id of the message file `file` of `folder`.
inline std::string idOf(const std::string &folder, const std::string &file)
{
    return MessageStore::messageId(folder, file.substr(0, file.size() - std::strlen(MessageSuffix)));
}

} // namespace MessageFolders
