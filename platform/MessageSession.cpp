#include "MessageSession.h"

#include "DeviceFolder.h"
#include "FileReplacement.h"
#include "MessageStore.h"
#include "RegularFile.h"
#include "UniqueFd.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What the stores are made in before they take their place: the messages folder's name
// followed by this and six drawn letters.
const char TemporaryPrefix[] = ".tmp";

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

// Makes the default stores in a folder of their own beside the messages folder and renames
// it into place, so that no other process sees a half-made folder; one that made it first
// wins. The folder is held locked from before its first entry until the rename or its
// removal, so that a sweep takes only what a killed maker left.
bool makeDefaultStores(const std::string &path)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::string temp = path + TemporaryPrefix + "XXXXXX";
        if (!::mkdtemp(&temp[0]))
            return false;
        const UniqueFd held(::open(temp.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat locked{};
        struct stat named{};
        // A sweep that took the folder between its making and the lock (it holds the lock
        // and removes the folder): another is made, without waiting for the sweep.
        if (!held.valid() || (::flock(held.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
            || ::fstat(held.get(), &locked) != 0 || ::lstat(temp.c_str(), &named) != 0
            || locked.st_ino != named.st_ino || locked.st_dev != named.st_dev)
            continue;
        bool ok = ::mkdir((temp + "/SMS").c_str(), 0700) == 0;
        for (const char *folder : {"Inbox", "Sent Items", "Drafts", "Deleted Items"})
            ok = ok && ::mkdir((temp + "/SMS/" + folder).c_str(), 0700) == 0;
        if (ok && ::rename(temp.c_str(), path.c_str()) == 0) {
            // Flushed, so that the stores outlive a crash of the machine; they stand
            // meanwhile, and a logon after a crash makes them anew.
            if (!RegularFile::syncFolderOf(path))
                std::fprintf(stderr, "KestroX: the message stores %s were made, but their folder could not be written "
                             "to disk: %s\n", path.c_str(), std::strerror(errno));
            return true;
        }
        removeTree(temp + "/SMS");
        removeTree(temp);
        break;
    }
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
    // What a logon killed while making the stores left goes first.
    const UniqueFd device(::open(DeviceFolder::path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (device.valid())
        FileReplacement::removeStaleTemporaryFolders(device.get(), path.substr(path.rfind('/') + 1) + TemporaryPrefix);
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
