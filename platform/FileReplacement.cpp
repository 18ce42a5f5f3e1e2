#include "FileReplacement.h"

#include "RegularFile.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <random>
#include <set>

#include <dirent.h>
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

// Whether `name` ends in what open() draws for a pattern: six letters or digits after
// `stemLength` characters.
bool endsInDrawnLetters(const std::string &name, size_t stemLength)
{
    if (name.size() != stemLength + PatternLength)
        return false;
    for (size_t i = stemLength; i < name.size(); ++i) {
        const char c = name[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

const char DefaultSuffix[] = ".tmp";
const size_t DefaultSuffixLength = sizeof DefaultSuffix - 1;

// Whether `entry` is a temporary of the default name: of the file `name`, or of any file
// when `name` is empty.
bool isDefaultTemporary(const std::string &entry, const std::string &name)
{
    // The name of the file: what comes before ".tmp" and the six drawn letters.
    const size_t stem = entry.size() > DefaultSuffixLength + PatternLength ? entry.size() - DefaultSuffixLength - PatternLength
                                                                           : 0;
    if (stem == 0 || (!name.empty() && (stem != name.size() || entry.compare(0, stem, name) != 0)))
        return false;
    return entry.compare(stem, DefaultSuffixLength, DefaultSuffix) == 0
        && endsInDrawnLetters(entry, stem + DefaultSuffixLength);
}

// Whether the entry `name` of `folder` is still the file `st` describes.
bool stillNamed(int folder, const char *name, const struct stat &st)
{
    struct stat named{};
    return ::fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == st.st_dev
        && named.st_ino == st.st_ino;
}

// A listing of the open folder `folder` on a descriptor of its own, as the listing moves
// its offset; null when the folder cannot be listed.
DIR *listingOf(int folder)
{
    UniqueFd listed(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    DIR *dir = listed.valid() ? ::fdopendir(listed.get()) : nullptr;
    if (dir)
        listed.release(); // the listing owns it now
    return dir;
}

// The one rule of the sweeps: removes from `folder` each entry `matches` names that is a
// regular file of this user and that no writer holds locked (and, with `left`, that it
// finds left behind by its status). The entry is looked at before it is opened (a pipe or
// a device never is), opened without following a link or waiting, and removed only while
// this sweep holds its lock and the name is still that file's.
template<typename Matches>
bool sweep(int folder, const Matches &matches, std::string *failed,
           const std::function<bool(const std::string &, const struct stat &)> &left = nullptr)
{
    DIR *dir = listingOf(folder);
    if (!dir)
        return true;
    bool removed = true;
    int error = 0;
    const uid_t user = ::geteuid();
    while (const dirent *e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (!matches(name))
            continue;
        struct stat st{};
        if (::fstatat(folder, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) || st.st_uid != user
            || (left && !left(name, st)))
            continue;
        const UniqueFd fd(::openat(folder, e->d_name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
        if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != user
            || (left && !left(name, st)) || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0
            || !stillNamed(folder, e->d_name, st))
            continue;
        if (::unlinkat(folder, e->d_name, 0) != 0 && errno != ENOENT) {
            if (removed && failed)
                *failed = name;
            if (removed)
                error = errno;
            removed = false;
        }
    }
    ::closedir(dir);
    errno = error;
    return removed;
}

// Removes the empty folders in the open folder `folder`, and those in them down to
// `depth` levels; false when anything else (a file, a link, a deeper folder) stays.
bool removeEmptyFolders(int folder, int depth)
{
    DIR *dir = listingOf(folder);
    if (!dir)
        return false;
    bool empty = true;
    while (const dirent *e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
            continue;
        const UniqueFd inner(depth > 0 ? ::openat(folder, e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
                                       : -1);
        empty = inner.valid() && removeEmptyFolders(inner.get(), depth - 1)
            && ::unlinkat(folder, e->d_name, AT_REMOVEDIR) == 0 && empty;
    }
    ::closedir(dir);
    return empty;
}

// The folder form of the one rule: removes from `folder` each folder named `prefix` and
// six drawn letters that is this user's, no link, and that no maker holds locked, with the
// empty folders in it, only while this sweep holds its lock and the name is still its.
bool sweepFolders(int folder, const std::string &prefix, std::string *failed)
{
    if (prefix.empty())
        return true;
    DIR *dir = listingOf(folder);
    if (!dir)
        return true;
    bool removed = true;
    int error = 0;
    const uid_t user = ::geteuid();
    while (const dirent *e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (!FileReplacement::isDrawnName(name, prefix))
            continue;
        struct stat st{};
        if (::fstatat(folder, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != user)
            continue;
        const UniqueFd fd(::openat(folder, e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || st.st_uid != user
            || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0 || !stillNamed(folder, e->d_name, st))
            continue;
        // A maker fills its folder a few levels deep at most.
        int failure = 0;
        if (!removeEmptyFolders(fd.get(), 4))
            failure = ENOTEMPTY;
        else if (::unlinkat(folder, e->d_name, AT_REMOVEDIR) != 0 && errno != ENOENT)
            failure = errno;
        if (failure != 0 && removed) {
            if (failed)
                *failed = name;
            error = failure;
        }
        removed = removed && failure == 0;
    }
    ::closedir(dir);
    errno = error;
    return removed;
}

// The process's umask, read without changing it (umask() sets it, and another thread
// making a file meanwhile would get the value set). Where it cannot be read, the most
// private one.
mode_t currentUmask()
{
    const UniqueFd status(::open("/proc/self/status", O_RDONLY | O_CLOEXEC));
    char buffer[4096];
    ssize_t n = -1;
    while (status.valid() && (n = ::read(status.get(), buffer, sizeof buffer - 1)) < 0 && errno == EINTR) {
    }
    if (n <= 0)
        return 077;
    buffer[n] = '\0';
    const char *line = std::strstr(buffer, "\nUmask:");
    if (!line)
        return 077;
    char *end = nullptr;
    const unsigned long mask = std::strtoul(line + 7, &end, 8);
    return end == line + 7 ? mode_t(077) : mode_t(mask & 0777);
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
    defaultTemporary = false;
}

void FileReplacement::setNewFileMode(mode_t mode)
{
    newFileMode = mode;
}

void FileReplacement::setMode(mode_t newMode)
{
    mode = newMode;
    modeSet = true;
}

void FileReplacement::setRegularOnly(bool on)
{
    regularOnly = on;
}

void FileReplacement::setFlushDeferred(bool on)
{
    flushDeferred = on;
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
    const mode_t finalMode = modeSet ? mode & 07777
        : exists && S_ISREG(st.st_mode) ? st.st_mode & 0777
                                        : newFileMode & ~currentUmask() & 0777;
    if (defaultTemporary)
        removeStaleTemporaries(folder.get(), name);

    // The temporary is its owner's alone from its first byte, and locked before it is taken
    // for this writer's: a sweep that took it first (a killed writer's, as it looked) has
    // removed it, and another one is made.
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    const bool pattern = isPattern(temporaryName);
    const std::string given = temporaryName;
    for (int attempt = 0; attempt < 100 && !file.valid(); ++attempt) {
        std::string candidate = given;
        if (pattern) {
            static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
            thread_local std::mt19937 random{std::random_device{}()};
            std::uniform_int_distribution<int> pick(0, int(sizeof letters) - 2);
            candidate.resize(candidate.size() - PatternLength);
            for (size_t i = 0; i < PatternLength; ++i)
                candidate += letters[pick(random)];
        } else if (::unlinkat(folder.get(), candidate.c_str(), 0) != 0 && errno != ENOENT) {
            // Whatever stands at the caller's own name (one left by a killed writer, a link
            // to a pipe or to any file) goes as it is, and the new file is made where
            // nothing stands.
            return fail(Temporary, errno);
        }
        UniqueFd created(::openat(folder.get(), candidate.c_str(), flags, 0600));
        if (!created.valid()) {
            if (pattern && errno == EEXIST)
                continue;
            return fail(Temporary, errno);
        }
        // A sweep that holds the lock has taken the file for a killed writer's and removes
        // it: another one is made, without waiting for the sweep.
        struct stat mine{};
        if ((::flock(created.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
            || ::fstat(created.get(), &mine) != 0 || !stillNamed(folder.get(), candidate.c_str(), mine))
            continue;
        file = std::move(created);
        temporaryName = candidate;
    }
    if (!file.valid())
        return fail(Temporary, EEXIST);
    made = true;
    held.reset(::fcntl(file.get(), F_DUPFD_CLOEXEC, 0));
    if (!held.valid())
        return fail(Temporary, errno);
    if (::fchmod(file.get(), finalMode) != 0)
        return fail(Temporary, errno);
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
    folder = std::move(targetFolder);
    name = file.substr(slash + 1);
    if (defaultTemporary)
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
    if (!flushDeferred && ::fsync(file.get()) != 0)
        return fail(Flush, errno);
    // A file system may report a failed write only when the file is closed. The lock stays
    // with the second descriptor until the rename.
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
    held.reset();
    // The rename itself survives a crash of the machine only once the folder is on disk.
    // A file system that cannot flush a folder says so with EINVAL.
    if (!flushDeferred && ::fsync(folder.get()) != 0 && errno != EINVAL)
        return fail(FolderFlush, errno);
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
    case FolderFlush:
        what = "was replaced, but its folder could not be written to disk";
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
    held.reset();
}

bool FileReplacement::isDrawnName(const std::string &entry, const std::string &stem)
{
    return entry.compare(0, stem.size(), stem) == 0 && endsInDrawnLetters(entry, stem.size());
}

bool FileReplacement::removeStaleEntries(int folder, const std::function<bool(const std::string &)> &named,
                                         const std::function<bool(const std::string &, const struct stat &)> &left,
                                         std::string *failed)
{
    return sweep(folder, named, failed, left);
}

bool FileReplacement::removeStaleTemporaries(int folder, const std::string &name, std::string *failed)
{
    return sweep(folder, [&name](const std::string &entry) { return isDefaultTemporary(entry, name); }, failed);
}

void FileReplacement::removeStaleTemporariesIn(const std::string &folderPath)
{
    const UniqueFd folder(openFolder(folderPath));
    if (folder.valid())
        removeStaleTemporaries(folder.get());
}

bool FileReplacement::removeStaleTemporariesNamed(int folder, NamePart part, const std::string &text,
                                                  std::string *failed)
{
    return !text.empty() && sweep(folder, [part, &text](const std::string &entry) {
        return part == NameIs ? entry == text
                              : entry.size() > text.size()
                && entry.compare(entry.size() - text.size(), text.size(), text) == 0;
    }, failed);
}

bool FileReplacement::removeStaleTemporaryFolders(int folder, const std::string &prefix, std::string *failed)
{
    return sweepFolders(folder, prefix, failed);
}

bool FileReplacement::removeStaleTemporariesNamed(int folder, const std::string &prefix, std::string *failed)
{
    return !prefix.empty()
        && sweep(folder, [&prefix](const std::string &entry) { return entry.compare(0, prefix.size(), prefix) == 0; },
                 failed);
}
