#include "RegularFile.h"

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool RegularFile::read(const std::string &path, size_t limit, std::string &contents)
{
    Problem problem;
    return read(path, limit, contents, problem);
}

namespace {

// The problem an lstat() or an open() that failed with `error` says.
RegularFile::Problem problemOf(int error)
{
    return error == ENOENT || error == ENOTDIR ? RegularFile::Missing : RegularFile::Unreadable;
}

// RegularFile::open(), with the file's status in `st` when it opened.
//
// What stands at the path is looked at before anything is opened, without following a
// link, so that a device or a pipe never gets an open() (whose side effects are the
// device's). A link is followed by name to the file it leads to, which is then looked at
// the same way. The file is opened without following a link and without waiting for a
// pipe's writer, and what opened must be what was looked at: the same file, still regular.
// A name replaced by another regular file in between (a writer that saves by renaming) is
// looked at anew a few times.
UniqueFd openChecked(const std::string &path, size_t limit, struct stat &st, RegularFile::Problem &problem)
{
    problem = RegularFile::NoProblem;
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::string target = path;
        if (::lstat(path.c_str(), &st) != 0) {
            problem = problemOf(errno);
            return UniqueFd();
        }
        if (S_ISLNK(st.st_mode)) {
            char *resolved = ::realpath(path.c_str(), nullptr);
            if (!resolved) {
                problem = problemOf(errno);
                return UniqueFd();
            }
            target = resolved;
            std::free(resolved);
            if (::lstat(target.c_str(), &st) != 0) {
                problem = problemOf(errno);
                return UniqueFd();
            }
        }
        if (!S_ISREG(st.st_mode)) {
            problem = RegularFile::NotRegular;
            return UniqueFd();
        }
        // Non-blocking, so that a pipe put there since the look does not hold the open;
        // the flag changes nothing for a regular file.
        UniqueFd fd(::open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW));
        if (!fd.valid()) {
            // A link put there since the look is not followed: it is no regular file.
            problem = errno == ELOOP ? RegularFile::NotRegular : problemOf(errno);
            return fd;
        }
        struct stat opened{};
        if (::fstat(fd.get(), &opened) != 0) {
            problem = RegularFile::Unreadable;
            return fd;
        }
        if (!S_ISREG(opened.st_mode)) {
            problem = RegularFile::NotRegular;
            return fd;
        }
        if (opened.st_dev != st.st_dev || opened.st_ino != st.st_ino)
            continue;
        st = opened;
        if (st.st_size < 0 || static_cast<unsigned long long>(st.st_size) > limit)
            problem = RegularFile::TooLarge;
        return fd;
    }
    // The name kept changing under the looks.
    problem = RegularFile::Unreadable;
    return UniqueFd();
}

} // namespace

UniqueFd RegularFile::open(const std::string &path, size_t limit, Problem &problem)
{
    struct stat st{};
    return openChecked(path, limit, st, problem);
}

RegularFile::Problem RegularFile::check(const std::string &path, size_t limit, size_t *size)
{
    struct stat st{};
    Problem problem;
    openChecked(path, limit, st, problem);
    if (size && problem == NoProblem)
        *size = static_cast<size_t>(st.st_size);
    return problem;
}

bool RegularFile::read(const std::string &path, size_t limit, std::string &contents, Problem &problem)
{
    contents.clear();
    struct stat st{};
    const UniqueFd fd = openChecked(path, limit, st, problem);
    return fd.valid() && problem == NoProblem && readOpen(fd.get(), limit, contents, problem);
}

bool RegularFile::readOpen(int fd, size_t limit, std::string &contents, Problem &problem)
{
    contents.clear();
    problem = NoProblem;
    struct stat st{};
    if (::fstat(fd, &st) == 0 && st.st_size > 0)
        contents.reserve(static_cast<size_t>(st.st_size) < limit ? static_cast<size_t>(st.st_size) : limit);
    // One byte beyond the bound tells a file that grew, or reads on past the size it gave,
    // from one that fits. The byte is added only to a room smaller than the buffer, so that
    // the largest bound (SIZE_MAX) reads to the end instead of wrapping to nothing.
    char buffer[8192];
    for (;;) {
        const size_t left = limit - contents.size();
        const ssize_t n = ::read(fd, buffer, left < sizeof buffer ? left + 1 : sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            problem = Unreadable;
        if (n <= 0)
            break;
        contents.append(buffer, static_cast<size_t>(n));
        if (contents.size() > limit) {
            problem = TooLarge;
            break;
        }
    }
    if (problem != NoProblem)
        contents = std::string();
    return problem == NoProblem;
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

bool RegularFile::syncFolderOf(const std::string &path)
{
    const std::string::size_type slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : (slash == 0 ? "/" : path.substr(0, slash));
    const UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return fd.valid() && (::fsync(fd.get()) == 0 || errno == EINVAL);
}
