/*
 * Wraps the system's *at() calls so that the install journal reaches entries of the application
 * directory through open folder descriptors, refusing links at each step. openParent walks a
 * relative path one component at a time. removeTreeAt and moveAside clear entries, copyAt and
 * contentOf copy and hash regular files, and flushFolder makes renames last on disk.
 */
#include "NoFollowPaths.h"

#include "FileReplacement.h"
#include "Installer_p.h"

#include <QCryptographicHash>
#include <QFile>
#include <QList>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// How deep a folder that is moved aside or dropped is followed; the kept folder is flat.
constexpr int TreeDepthLimit = 16;

} // namespace

UniqueFd NoFollowPaths::openFolderAt(int dirFd, const char *name)
{
    // O_NOFOLLOW fails the open on a link and O_DIRECTORY on anything that is no folder, so the
    // result is a real folder or invalid.
    return UniqueFd(::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

UniqueFd NoFollowPaths::openAppDir(const QString &appDir)
{
    // The directory's own path is opened with plain open, links included; only entries beneath it
    // are held to no links.
    return UniqueFd(::open(QFile::encodeName(appDir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

UniqueFd NoFollowPaths::openUninstallFolder(const QString &appDir)
{
    const UniqueFd app = openAppDir(appDir);
    if (!app.valid())
        return UniqueFd();
    return openFolderAt(app.get(), "uninstall");
}

UniqueFd NoFollowPaths::openParent(int root, const QString &relative, QByteArray *leaf, bool create)
{
    const QStringList parts = relative.split(QLatin1Char('/'));
    // Works on a duplicate of root so the caller's descriptor stays open; each step replaces fd
    // and closes the folder above. For "a/b/c.txt" it opens a, then b, and leaves "c.txt" in leaf.
    UniqueFd fd(::fcntl(root, F_DUPFD_CLOEXEC, 0));
    for (int i = 0; fd.valid() && i + 1 < parts.size(); ++i) {
        const QByteArray part = QFile::encodeName(parts.at(i));
        UniqueFd next = openFolderAt(fd.get(), part.constData());
        // Only a missing folder is made; after mkdirat it is opened again without following, so a
        // link put in its place still fails.
        if (!next.valid() && errno == ENOENT && create && ::mkdirat(fd.get(), part.constData(), 0777) == 0)
            next = openFolderAt(fd.get(), part.constData());
        fd = std::move(next);
    }
    *leaf = QFile::encodeName(parts.last());
    return fd;
}

UniqueFd NoFollowPaths::openFolderPath(int root, const QString &relative)
{
    // An empty path names root itself, returned as a duplicate the caller may close.
    if (relative.isEmpty())
        return UniqueFd(::fcntl(root, F_DUPFD_CLOEXEC, 0));
    QByteArray leaf;
    const UniqueFd parent = openParent(root, relative, &leaf);
    if (!parent.valid())
        return UniqueFd();
    return openFolderAt(parent.get(), leaf.constData());
}

bool NoFollowPaths::isFileAt(int fd, int dirFd, const char *name)
{
    struct stat opened;
    struct stat named;
    // st_nlink > 0 rejects a file already unlinked; matching device and inode show the name still
    // holds the same file, with a link at name never followed.
    return ::fstat(fd, &opened) == 0 && opened.st_nlink > 0
        && ::fstatat(dirFd, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && opened.st_dev == named.st_dev
        && opened.st_ino == named.st_ino;
}

void NoFollowPaths::removeTreeAt(int dirFd, const char *name)
{
    removeTreeAt(dirFd, name, 0);
}

void NoFollowPaths::removeTreeAt(int dirFd, const char *name, int depth)
{
    struct stat st;
    if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return;
    if (!S_ISDIR(st.st_mode)) {
        ::unlinkat(dirFd, name, 0);
        return;
    }
    // Past 16 levels the folder is not opened, so only the closing AT_REMOVEDIR is tried, which
    // fails unless it is empty.
    UniqueFd folder = depth < TreeDepthLimit ? openFolderAt(dirFd, name) : UniqueFd();
    if (folder.valid()) {
        if (DIR *dir = ::fdopendir(folder.get())) {
            // closedir will close this descriptor, so UniqueFd must give it up to avoid a second
            // close.
            folder.release(); // the listing owns it now
            // Names are gathered first and removed afterwards, so deleting does not disturb the
            // running readdir.
            QList<QByteArray> names;
            while (const dirent *e = ::readdir(dir)) {
                if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                    names << QByteArray(e->d_name);
            }
            for (const QByteArray &entry : qAsConst(names))
                removeTreeAt(::dirfd(dir), entry.constData(), depth + 1);
            ::closedir(dir);
        }
    }
    ::unlinkat(dirFd, name, AT_REMOVEDIR);
}

void NoFollowPaths::moveAside(int dirFd, const char *name)
{
    const QByteArray bad = QByteArray(name) + ".bad";
    if (::renameat(dirFd, name, dirFd, bad.constData()) != 0) {
        // The rename fails when, for example, a non-empty folder of that name stands in the way:
        // that is cleared and the rename tried once more.
        removeTreeAt(dirFd, bad.constData());
        if (::renameat(dirFd, name, dirFd, bad.constData()) != 0) {
            qCWarning(lcInstaller) << "Could not move" << name << "aside:" << std::strerror(errno);
            return;
        }
    }
    // Flushed, so that what was moved aside is not found again after a crash of the machine.
    if (!flushFolder(dirFd))
        qCWarning(lcInstaller).nospace() << name << " was moved aside as " << bad
                                         << ", but its folder could not be written to disk: " << std::strerror(errno);
}

bool NoFollowPaths::flushFolder(int dirFd)
{
    // fsync on a folder returns EINVAL where the file system cannot sync one.
    return ::fsync(dirFd) == 0 || errno == EINVAL;
}

bool NoFollowPaths::copyAt(int fromDir, const char *from, int toDir, const char *temporary, const char *to)
{
    // O_NONBLOCK keeps the open from hanging on a FIFO, which the S_ISREG check then refuses.
    const UniqueFd source(::openat(fromDir, from, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!source.valid())
        return false;
    struct stat st;
    if (::fstat(source.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    FileReplacement target(toDir, to);
    target.setTemporaryName(temporary);
    target.setNewFileMode(0600);
    // The temporary is created 0600; fchmod then gives it the source's permission bits (07777
    // drops the file-type bits) before the bytes are copied and commit puts it in place of to.
    return target.open() && ::fchmod(target.descriptor(), st.st_mode & 07777) == 0 && target.copyFrom(source.get())
        && target.commit();
}

bool NoFollowPaths::contentOf(int dirFd, const char *name, qint64 *size, QByteArray *hash, qint64 expected)
{
    const UniqueFd fd(::openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st;
    // A size that differs from expected fails here, before any byte is read; an expected of -1
    // skips the check.
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || (expected >= 0 && st.st_size != expected))
        return false;
    QCryptographicHash sha(QCryptographicHash::Sha256);
    char buffer[16384];
    qint64 total = 0;
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        // A read interrupted by a signal is retried, and any other error fails.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        sha.addData(buffer, int(n));
        // size counts the bytes actually read, which can differ from st_size if the file grows or
        // shrinks while it is read.
        total += n;
    }
    *size = total;
    *hash = sha.result().toHex();
    return true;
}
