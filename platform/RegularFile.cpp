#include "RegularFile.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool RegularFile::read(const std::string &path, size_t limit, std::string &contents)
{
    Problem problem;
    return read(path, limit, contents, problem);
}

namespace {

// RegularFile::open(), with the file's status in `st` when it opened.
UniqueFd openChecked(const std::string &path, size_t limit, struct stat &st, RegularFile::Problem &problem)
{
    problem = RegularFile::NoProblem;
    // Non-blocking, so that opening a pipe does not wait for a writer; the flag changes
    // nothing for a regular file.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd.valid()) {
        // A pipe nobody writes to opens; a socket does not, and is no file to read either.
        if (errno == ENOENT || errno == ENOTDIR)
            problem = RegularFile::Missing;
        else if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
            problem = RegularFile::NotRegular;
        else
            problem = RegularFile::Unreadable;
        return fd;
    }
    if (::fstat(fd.get(), &st) != 0)
        problem = RegularFile::Unreadable;
    else if (!S_ISREG(st.st_mode))
        problem = RegularFile::NotRegular;
    else if (st.st_size < 0 || static_cast<unsigned long long>(st.st_size) > limit)
        problem = RegularFile::TooLarge;
    return fd;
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
    if (!fd.valid())
        return false;
    bool ok = problem == NoProblem;
    if (ok) {
        contents.reserve(static_cast<size_t>(st.st_size));
        // One byte beyond the bound tells a file that grew, or reads on past the size it
        // gave, from one that fits.
        char buffer[8192];
        for (;;) {
            const size_t room = limit - contents.size() + 1;
            const ssize_t n = ::read(fd.get(), buffer, room < sizeof buffer ? room : sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                ok = n == 0;
                if (!ok)
                    problem = Unreadable;
                break;
            }
            contents.append(buffer, static_cast<size_t>(n));
            if (contents.size() > limit) {
                ok = false;
                problem = TooLarge;
                break;
            }
        }
    }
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

void RegularFile::syncFolderOf(const std::string &path)
{
    const std::string::size_type slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : (slash == 0 ? "/" : path.substr(0, slash));
    const UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.valid())
        ::fsync(fd.get());
}
