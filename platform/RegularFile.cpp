#include "RegularFile.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool RegularFile::read(const std::string &path, size_t limit, std::string &contents)
{
    contents.clear();
    // Non-blocking, so that opening a pipe does not wait for a writer; the flag changes
    // nothing for a regular file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return false;
    struct stat st{};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0
        && static_cast<unsigned long long>(st.st_size) <= limit;
    if (ok) {
        contents.reserve(static_cast<size_t>(st.st_size));
        // One byte beyond the bound tells a file that grew, or reads on past the size it
        // gave, from one that fits.
        char buffer[8192];
        for (;;) {
            const size_t room = limit - contents.size() + 1;
            const ssize_t n = ::read(fd, buffer, room < sizeof buffer ? room : sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                ok = n == 0;
                break;
            }
            contents.append(buffer, static_cast<size_t>(n));
            if (contents.size() > limit) {
                ok = false;
                break;
            }
        }
    }
    ::close(fd);
    if (!ok)
        contents = std::string();
    return ok;
}

bool RegularFile::writeAll(int fd, const void *data, size_t size)
{
    const char *next = static_cast<const char *>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, next, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        next += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}
