/*
 * Maps device paths, written with "\", onto local paths with "/", and builds special-folder paths
 * under DeviceFolder::path(), creating the missing folders.
 */
#include "DevicePaths.h"

#include "DeviceFolder.h"

#include <cerrno>

#include <sys/stat.h>

std::string DevicePaths::localPath(const std::string &devicePath)
{
    std::string path = devicePath;
    for (char &c : path) {
        if (c == '\\')
            c = '/';
    }
    return path;
}

std::string DevicePaths::specialFolder(SpecialFolder folder)
{
    const char *relative = "Windows";
    switch (folder) {
    case Windows:
        relative = "Windows";
        break;
    case ProgramFiles:
        relative = "Program Files";
        break;
    case Programs:
        relative = "Windows/Start Menu/Programs";
        break;
    }
    const std::string root = DeviceFolder::path();
    std::string path = root;
    const std::string rest = relative;
    std::string::size_type start = 0;
    // Creates each level in turn; for Programs these are root/Windows, root/Windows/Start Menu and
    // root/Windows/Start Menu/Programs. An error other than EEXIST stops the walk, and the path is
    // returned either way.
    while (start <= rest.size()) {
        std::string::size_type end = rest.find('/', start);
        if (end == std::string::npos)
            end = rest.size();
        path += "/" + rest.substr(start, end - start);
        if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
            break;
        start = end + 1;
    }
    return root + "/" + rest;
}
