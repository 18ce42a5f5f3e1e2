#include "MessageSession.h"

#include "DeviceFolder.h"
#include "MessageStore.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool isDirectory(const std::string &path)
{
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void removeTree(const std::string &path)
{
    if (DIR *dir = ::opendir(path.c_str())) {
        while (dirent *e = ::readdir(dir)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..")
                ::rmdir((path + "/" + name).c_str());
        }
        ::closedir(dir);
    }
    ::rmdir(path.c_str());
}

// Makes the default stores beside the messages folder and renames them into place, so
// that no other process sees a half-made folder; one that made it first wins.
bool makeDefaultStores(const std::string &path)
{
    std::string temp = path + ".tmpXXXXXX";
    if (!::mkdtemp(&temp[0]))
        return false;
    bool ok = ::mkdir((temp + "/SMS").c_str(), 0700) == 0;
    for (const char *folder : {"Inbox", "Sent Items", "Drafts", "Deleted Items"})
        ok = ok && ::mkdir((temp + "/SMS/" + folder).c_str(), 0700) == 0;
    if (ok && ::rename(temp.c_str(), path.c_str()) == 0)
        return true;
    removeTree(temp + "/SMS");
    removeTree(temp);
    return isDirectory(path);
}

} // namespace

std::string MessageSession::folderPath()
{
    return DeviceFolder::file("messages");
}

bool MessageSession::logon()
{
    const std::string path = folderPath();
    on = isDirectory(path) || makeDefaultStores(path);
    return on;
}

bool MessageSession::logoff()
{
    const bool was = on;
    on = false;
    return was;
}

bool MessageSession::storesTable(std::vector<StoreRow> &rows) const
{
    rows.clear();
    if (!on)
        return false;
    const std::string path = folderPath();
    DIR *dir = ::opendir(path.c_str());
    if (!dir)
        return false;
    while (dirent *e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name[0] != '.' && isDirectory(path + "/" + name))
            rows.push_back(StoreRow{name, "S:" + name});
    }
    ::closedir(dir);
    std::sort(rows.begin(), rows.end(), [](const StoreRow &a, const StoreRow &b) { return a.displayName < b.displayName; });
    return true;
}

std::unique_ptr<MessageStore> MessageSession::openStore(const std::string &entryId) const
{
    std::vector<StoreRow> rows;
    if (!storesTable(rows))
        return nullptr;
    for (const StoreRow &row : rows) {
        if (row.entryId == entryId)
            return std::unique_ptr<MessageStore>(new MessageStore(row.displayName, folderPath() + "/" + row.displayName));
    }
    return nullptr;
}
