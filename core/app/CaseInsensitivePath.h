#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include "kestrocore_export.h"

// The device's file system ignores letter case, and widgets name their files in whatever
// case they like (the image and sound caches even lower-case the names). resolve() finds
// the file on this machine's case-sensitive disk: the path as given when it exists,
// otherwise the path whose every component matches the one on disk ignoring case ("\" and
// "/" both separate components). A path that matches nothing comes back unchanged.
//
// An object of the class resolves many paths against a disk that does not change
// meanwhile (the entries of a package before any is written): find() answers as resolve()
// does, listing each folder once for all of them, so the work grows with the paths and
// the folders, never with their product.
class KESTROCORE_EXPORT CaseInsensitivePath
{
public:
    static QString resolve(const QString &path);
    // Whether the path names a regular file (after symbolic links). Readers of object,
    // script and image files open nothing else: a FIFO or a device would block them.
    static bool isRegularFile(const QString &path);

    // resolve(), with every folder's listing kept from its first use.
    QString find(const QString &path);

private:
    QString findFrom(const QString &base, const QStringList &parts, int index);
    // The entries of the folder `base` whose names equal `part` ignoring case, in name
    // order.
    QStringList matching(const QString &base, const QString &part);

    // By folder, its entries by case-folded name, each group in name order.
    QHash<QString, QHash<QString, QStringList>> listings;
};
