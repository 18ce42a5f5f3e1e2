#pragma once

// File helpers shared by the device-state classes (not exported). They read through
// RegularFile, each reader with the bound of its own file.

#include "FileReplacement.h"
#include "RegularFile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace DeviceFile {

// The bound of a state file of one line (the screen size, the pixel density, the input
// panel's state): a longer one is taken as missing.
const size_t MaxLineFile = 4096;

// Opens a file of the device folder to be written in place (appended to, mapped or
// locked) with `flags` (O_WRONLY or O_RDWR, perhaps O_APPEND), making it when it is
// missing: only a regular file, after links (with O_NOFOLLOW: not through a link at all).
// Anything else standing there (a pipe, a device, a link to one or to nothing) is never
// opened for writing: with `replace` that entry itself is removed and a new file made in
// its place, otherwise the answer is -1.
inline int openRegular(const std::string &path, int flags, bool replace)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        struct stat st;
        const bool present = ::lstat(path.c_str(), &st) == 0;
        const bool linkOk = !(flags & O_NOFOLLOW) && S_ISLNK(st.st_mode);
        const bool usable = !present || S_ISREG(st.st_mode)
            || (linkOk && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode));
        if (!usable) {
            if (!replace || (::unlink(path.c_str()) != 0 && errno != ENOENT))
                return -1;
            continue;
        }
        // Non-blocking: a pipe put there since the check does not hold the open.
        const int fd = ::open(path.c_str(), flags | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0600);
        if (fd < 0)
            return -1;
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            return fd;
        }
        ::close(fd);
        if (!replace)
            return -1;
    }
    return -1;
}

// Replaces a file as a whole through FileReplacement, so a reader sees either the old or
// the new file and a crash never leaves half a file behind. A new file is the user's alone
// (0600). A temporary a killed writer left ("<name>.tmpXXXXXX") goes at the next write of
// the same file, and at the first use of the device folder in a process.
//
// A file that holds these bytes already is left as it is: nothing to make safe, and no
// flushes to disk (state written again at every start, such as the screen size, costs
// nothing then).
inline bool writeAtomically(const std::string &path, const std::string &contents)
{
    // Read no further than the new contents: a longer file differs anyway (and a huge one
    // put there since is not read at all).
    std::string current;
    if (RegularFile::read(path, contents.size(), current) && current == contents)
        return true;
    FileReplacement file(path);
    file.setNewFileMode(0600);
    return file.replaceWith(contents);
}

} // namespace DeviceFile
