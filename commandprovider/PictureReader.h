#pragma once

#include "kscommandprovider_export.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

// Decodes pictures that widgets and contacts bring (contact pictures, custom pictures a
// person picks) at the size they are shown at. A small file can hold a picture whose
// pixels alone take gigabytes: a picture that says it is larger than the bounds below is
// not decoded, and one within them is decoded straight to the size asked for.
class KSCOMMANDPROVIDER_EXPORT PictureReader
{
public:
    static constexpr int MaxSide = 8192;                      // pixels on either side
    static constexpr qint64 MaxPixels = qint64(4096) * 4096;  // pixels in all
    static constexpr size_t MaxFileSize = 16 * 1024 * 1024;   // bytes of a picture file

    // The picture in `bytes` at exactly `size` (the aspect ratio is not kept), or at its
    // own size when `size` is empty; a null image when it cannot be decoded or is too large.
    static QImage read(const QByteArray &bytes, const QSize &size);
    // The same for a picture file: a regular file within MaxFileSize, read once.
    static QImage readFile(const QString &path, const QSize &size);
};
