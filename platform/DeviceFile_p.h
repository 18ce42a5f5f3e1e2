#pragma once

// File helpers shared by the device-state classes (not exported).

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace DeviceFile {

// Reads a whole file; false when it cannot be opened.
inline bool read(const std::string &path, std::string &contents)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    contents.clear();
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ::close(fd);
            return n == 0;
        }
        contents.append(buffer, static_cast<size_t>(n));
    }
}

// Replaces a file as a whole: the data goes to a temporary file in the same folder, which
// is then renamed over the old one, so a reader sees either the old or the new file and a
// crash never leaves half a file behind.
inline bool writeAtomically(const std::string &path, const std::string &contents)
{
    std::string temp = path + ".tmpXXXXXX";
    const int fd = ::mkostemp(&temp[0], O_CLOEXEC);
    if (fd < 0)
        return false;
    ::fchmod(fd, 0600);
    size_t done = 0;
    bool ok = true;
    while (done < contents.size()) {
        const ssize_t n = ::write(fd, contents.data() + done, contents.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        done += static_cast<size_t>(n);
    }
    if (::close(fd) != 0)
        ok = false;
    if (ok && ::rename(temp.c_str(), path.c_str()) != 0)
        ok = false;
    if (!ok)
        ::unlink(temp.c_str());
    return ok;
}

} // namespace DeviceFile
