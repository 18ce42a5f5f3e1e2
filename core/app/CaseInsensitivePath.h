#pragma once

#include <QString>

#include "kestrocore_export.h"

// The device's file system ignores letter case, and widgets name their files in whatever
// case they like (the image and sound caches even lower-case the names). resolve() finds
// the file on this machine's case-sensitive disk: the path as given when it exists,
// otherwise the path whose every component matches the one on disk ignoring case ("\" and
// "/" both separate components). A path that matches nothing comes back unchanged.
class KESTROCORE_EXPORT CaseInsensitivePath
{
public:
    static QString resolve(const QString &path);
    // Whether the path names a regular file (after symbolic links). Readers of object,
    // script and image files open nothing else: a FIFO or a device would block them.
    static bool isRegularFile(const QString &path);
};
