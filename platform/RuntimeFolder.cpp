#include "RuntimeFolder.h"

#include "DeviceFolder.h"

#include <cerrno>
#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

std::string RuntimeFolder::fallback()
{
    return DeviceFolder::file("runtime");
}

bool RuntimeFolder::settle()
{
    const char *given = std::getenv("XDG_RUNTIME_DIR");
    if (given && *given)
        return true;
    const std::string folder = fallback();
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    // Qt takes only a folder of this user that no one else may enter.
    struct stat st;
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
        (st.st_mode & 0077) != 0)
        return false;
    return ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1) == 0;
}
