#include "FileReplacement.h"

#include "RegularFile.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <set>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char Pattern[] = "XXXXXX";
const size_t PatternLength = sizeof Pattern - 1;

bool isPattern(const std::string &name)
{
    return name.size() > PatternLength && name.compare(name.size() - PatternLength, PatternLength, Pattern) == 0;
}

// The targets whose latest replacement failed, in this process (at most MaxFailedTargets).
const size_t MaxFailedTargets = 1024;

std::mutex &failedMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::set<std::string> &failedTargets()
{
    static std::set<std::string> targets;
    return targets;
}

// Opens a folder to work in with *at() calls, and to flush.
int openFolder(const std::string &folder)
{
    return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

} // namespace

FileReplacement::FileReplacement(const std::string &path) : path(path)
{
    const std::string::size_type slash = path.rfind('/');
    name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string folderPath = slash == std::string::npos ? std::string(".")
        : slash == 0                                         ? std::string("/")
                                                             : path.substr(0, slash);
    folder.reset(openFolder(folderPath));
    if (!folder.valid())
        fail(Folder, errno);
    temporaryName = name + ".tmp" + Pattern;
}

FileReplacement::FileReplacement(int folderFd, const std::string &name) : path(name), name(name)
{
    folder.reset(::fcntl(folderFd, F_DUPFD_CLOEXEC, 0));
    if (!folder.valid()) {
        fail(Folder, errno);
    } else {
        // The folder's path, for the bookkeeping of failures only.
        char buffer[4096];
        const std::string link = "/proc/self/fd/" + std::to_string(folder.get());
        const ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer);
        if (n > 0 && size_t(n) < sizeof buffer)
            path = std::string(buffer, size_t(n)) + "/" + name;
    }
    temporaryName = name + ".tmp" + Pattern;
}

FileReplacement::~FileReplacement()
{
    discard();
}

void FileReplacement::setTemporaryName(const std::string &temporary)
{
    temporaryName = temporary;
}

void FileReplacement::setNewFileMode(mode_t mode)
{
    newFileMode = mode;
}

void FileReplacement::setRegularOnly(bool on)
{
    regularOnly = on;
}

void FileReplacement::setFollowLinkToFile(bool on)
{
    followLinkToFile = on;
}

bool FileReplacement::open()
{
    if (step != NoFailure)
        return false;
    if (made || file.valid())
        return fail(Temporary, EBUSY);
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos
        || temporaryName.empty() || temporaryName.find('/') != std::string::npos || temporaryName == name)
        return fail(Target, EINVAL);
    struct stat st{};
    bool exists = ::fstatat(folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (exists && S_ISLNK(st.st_mode) && followLinkToFile && !followLink(st))
        return false;
    if (!exists && errno != ENOENT)
        return fail(Target, errno);
    if (exists && S_ISDIR(st.st_mode))
        return fail(Target, EISDIR);
    if (exists && regularOnly && !S_ISREG(st.st_mode))
        return fail(Target, S_ISLNK(st.st_mode) ? ELOOP : EINVAL);
    const bool keepMode = exists && S_ISREG(st.st_mode);

    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    if (isPattern(temporaryName)) {
        static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        thread_local std::mt19937 random{std::random_device{}()};
        std::uniform_int_distribution<int> pick(0, int(sizeof letters) - 2);
        const std::string stem = temporaryName.substr(0, temporaryName.size() - PatternLength);
        for (int attempt = 0; attempt < 100 && !file.valid(); ++attempt) {
            std::string candidate = stem;
            for (size_t i = 0; i < PatternLength; ++i)
                candidate += letters[pick(random)];
            file.reset(::openat(folder.get(), candidate.c_str(), flags, newFileMode));
            if (file.valid())
                temporaryName = candidate;
            else if (errno != EEXIST)
                break;
        }
    } else {
        // Whatever stands at the caller's own name (one left by a killed writer, a link to a
        // pipe or to any file) goes as it is, and the new file is made where nothing stands.
        if (::unlinkat(folder.get(), temporaryName.c_str(), 0) != 0 && errno != ENOENT)
            return fail(Temporary, errno);
        file.reset(::openat(folder.get(), temporaryName.c_str(), flags, newFileMode));
    }
    if (!file.valid())
        return fail(Temporary, errno);
    made = true;
    ::flock(file.get(), LOCK_EX);
    if (keepMode)
        ::fchmod(file.get(), st.st_mode & 0777);
    return true;
}

bool FileReplacement::followLink(struct stat &st)
{
    const std::string link = "/proc/self/fd/" + std::to_string(folder.get()) + "/" + name;
    char resolved[PATH_MAX];
    struct stat target{};
    if (!::realpath(link.c_str(), resolved) || ::stat(resolved, &target) != 0 || !S_ISREG(target.st_mode))
        return true; // the link itself is replaced
    const std::string file = resolved;
    const std::string::size_type slash = file.rfind('/');
    UniqueFd targetFolder(openFolder(slash == 0 ? std::string("/") : file.substr(0, slash)));
    if (!targetFolder.valid())
        return fail(Folder, errno);
    const bool ownTemporary = temporaryName != name + ".tmp" + Pattern;
    folder = std::move(targetFolder);
    name = file.substr(slash + 1);
    if (!ownTemporary)
        temporaryName = name + ".tmp" + Pattern;
    st = target;
    return true;
}

bool FileReplacement::write(const void *data, size_t size)
{
    if (step != NoFailure || !file.valid())
        return step == NoFailure ? fail(Write, EBADF) : false;
    if (!RegularFile::writeAll(file.get(), data, size))
        return fail(Write, errno);
    return true;
}

bool FileReplacement::copyFrom(int source)
{
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(source, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return fail(Source, errno);
        if (n == 0)
            return step == NoFailure;
        if (!write(buffer, size_t(n)))
            return false;
    }
}

int FileReplacement::descriptor() const
{
    return step == NoFailure ? file.get() : -1;
}

bool FileReplacement::commit()
{
    if (step != NoFailure)
        return false;
    if (!file.valid())
        return fail(Write, EBADF);
    if (::fsync(file.get()) != 0)
        return fail(Flush, errno);
    // A file system may report a failed write only when the file is closed.
    if (::close(file.release()) != 0)
        return fail(Flush, errno);
    if (regularOnly) {
        // Something other than a file put at the target meanwhile stays as it is.
        struct stat st{};
        if (::fstatat(folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode))
            return fail(Target, S_ISLNK(st.st_mode) ? ELOOP : EINVAL);
    }
    if (::renameat(folder.get(), temporaryName.c_str(), folder.get(), name.c_str()) != 0)
        return fail(Rename, errno);
    made = false;
    // The rename itself survives a crash of the machine only once the folder is on disk.
    ::fsync(folder.get());
    noteOutcome(path, true);
    return true;
}

bool FileReplacement::replaceWith(const void *data, size_t size)
{
    return open() && write(data, size) && commit();
}

bool FileReplacement::replaceWith(const std::string &contents)
{
    return replaceWith(contents.data(), contents.size());
}

std::string FileReplacement::failure() const
{
    const char *what = "";
    switch (step) {
    case NoFailure:
        return std::string();
    case Folder:
        what = "is in a folder that cannot be opened";
        break;
    case Target:
        what = "is no file that can be replaced";
        break;
    case Temporary:
        what = "could not be replaced: no temporary file could be made beside it";
        break;
    case Source:
        what = "could not be copied: the file to copy could not be read";
        break;
    case Write:
        what = "could not be written";
        break;
    case Flush:
        what = "could not be written to disk";
        break;
    case Rename:
        what = "could not be replaced by its new version";
        break;
    }
    return std::string(what) + ": " + std::strerror(errorNumber);
}

bool FileReplacement::noteOutcome(const std::string &target, bool replaced)
{
    std::lock_guard<std::mutex> lock(failedMutex());
    std::set<std::string> &failed = failedTargets();
    if (replaced) {
        failed.erase(target);
        return false;
    }
    // Bounded: past this many files failing at once, a further one is no longer said.
    if (failed.size() >= MaxFailedTargets)
        return false;
    return failed.insert(target).second;
}

bool FileReplacement::fail(Step failed, int error)
{
    step = failed;
    errorNumber = error;
    discard();
    newFailure = noteOutcome(path, false);
    errno = error;
    return false;
}

void FileReplacement::discard()
{
    file.reset();
    if (made && folder.valid())
        ::unlinkat(folder.get(), temporaryName.c_str(), 0);
    made = false;
}
