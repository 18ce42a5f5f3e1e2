#include "DeviceFolder.h"

#include "DeviceFile_p.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct FolderState
{
    std::mutex mutex;
    std::string path; // empty until first use
    bool saidGone = false; // the folder's removal was said and it has not been seen since
};

FolderState &folderState()
{
    // Never destroyed: the library's threads may still ask for the path during exit.
    static FolderState *s = new FolderState;
    return *s;
}

// mkdir -p: every missing folder of the path is created with mode 0700.
void makePath(const std::string &path)
{
    std::string::size_type pos = 0;
    while (pos != std::string::npos) {
        pos = path.find('/', pos + 1);
        const std::string part = path.substr(0, pos);
        if (!part.empty() && ::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return;
    }
}

std::string homeFolder()
{
    const char *home = std::getenv("HOME");
    if (home && *home)
        return home;
    if (const passwd *pw = ::getpwuid(::getuid()))
        return pw->pw_dir;
    return "/tmp";
}

std::string choosePath()
{
    std::string path;
    const char *dir = std::getenv("KESTRO_DEVICE_DIR");
    const char *data = std::getenv("XDG_DATA_HOME");
    if (dir && *dir)
        path = dir;
    else if (data && *data == '/')
        path = std::string(data) + "/kestrox/device";
    else
        path = homeFolder() + "/.local/share/kestrox/device";
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

} // namespace

std::string DeviceFolder::path()
{
    FolderState &s = folderState();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.path.empty()) {
        s.path = choosePath();
        makePath(s.path);
        // A writer killed between making its temporary and renaming it left the
        // temporary behind; the first user of the folder in a process clears them.
        FileReplacement::removeStaleTemporariesIn(s.path);
    } else if (::access(s.path.c_str(), F_OK) != 0 && errno == ENOENT) {
        // Removed while the process runs: made anew, so that what is written from now on
        // has its place again. What it held is gone; that is said once per removal.
        makePath(s.path);
        if (!s.saidGone)
            std::fprintf(stderr,
                         "the device folder %s was removed while running: it is made anew, but the device's state "
                         "it held (registry, windows, screen size) is gone, so the engine may no longer follow a "
                         "turn; start the Today screen again\n",
                         s.path.c_str());
        s.saidGone = true;
    } else {
        s.saidGone = false;
    }
    return s.path;
}

std::string DeviceFolder::chosenPath()
{
    FolderState &s = folderState();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.path.empty() ? choosePath() : s.path;
}

std::string DeviceFolder::file(const std::string &name)
{
    return path() + "/" + name;
}

void DeviceFolder::reset()
{
    FolderState &s = folderState();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.path.clear();
}
