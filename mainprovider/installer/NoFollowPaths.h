#pragma once

#include "UniqueFd.h"

#include <QByteArray>
#include <QString>

// Paths of the application directory reached one folder at a time through open folders,
// never following a link: the install journal's steps touch only what lies inside the
// directory, whatever a person, a backup or another program put on the way. Each call
// works on descriptors (the *at() calls of the system), so a folder swapped for a link
// between two calls is never followed either.
class NoFollowPaths
{
public:
    // The application directory `appDir` (absolute, cleaned) itself.
    static UniqueFd openAppDir(const QString &appDir);
    // The folder `name` of the open folder `dirFd`; none when it is no folder or a link.
    static UniqueFd openFolderAt(int dirFd, const char *name);
    // The folder "uninstall" of the application directory; none when there is none.
    static UniqueFd openUninstallFolder(const QString &appDir);
    // The folder that holds `relative` inside the directory `root`, and the last component
    // in `leaf`; with `create`, missing folders on the way are made. None when a folder on
    // the way is missing, no folder or a link.
    static UniqueFd openParent(int root, const QString &relative, QByteArray *leaf, bool create = false);
    // The folder `relative` (the directory itself when empty), reached as openParent() does.
    static UniqueFd openFolderPath(int root, const QString &relative);
    // Whether the open file `fd` is still the entry `name` of the folder `dirFd` (another
    // process may have removed or replaced it between an open and a lock).
    static bool isFileAt(int fd, int dirFd, const char *name);
    // Removes the entry `name` of the folder `dirFd`: a folder with what it holds (16
    // levels deep at most), anything else (a link too) as itself.
    static void removeTreeAt(int dirFd, const char *name);
    // Moves the entry `name` of the folder `dirFd` aside as `name` + ".bad", replacing what
    // an earlier one left there, and flushes the folder (a failed flush is logged).
    static void moveAside(int dirFd, const char *name);
    // Flushes the folder `dirFd` to disk after a rename in it; false (errno telling why)
    // when the flush failed. A file system that cannot flush a folder counts as flushed.
    static bool flushFolder(int dirFd);
    // Copies the regular file `from` of the folder `fromDir` over `to` in `toDir` through
    // FileReplacement, with `temporary` beside it as its temporary (held locked while it is
    // written); the copy has the permissions of `from`, and `to` stays as it was unless the
    // copy is whole and on disk.
    static bool copyAt(int fromDir, const char *from, int toDir, const char *temporary, const char *to);
    // The size and SHA-256 (in hex) of the regular file `name` of the folder `dirFd`; false
    // when it cannot be read, or when its size is not `expected` (when that is not
    // negative), which is then not read.
    static bool contentOf(int dirFd, const char *name, qint64 *size, QByteArray *hash, qint64 expected = -1);

private:
    static void removeTreeAt(int dirFd, const char *name, int depth);
};
