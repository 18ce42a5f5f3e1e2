#pragma once

#include "kestrocore_export.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <functional>

// Decodes pictures that packages, contacts and people bring (a widget's pictures, contact
// pictures, custom pictures a person picks) at the size they are shown at, from their own
// bytes only: PNG, JPEG, BMP,
// GIF (its first frame) and ICO (its first image) are read; any other format is not, SVG
// among them, whose pictures can name other files. A small file can hold a picture whose
// pixels take gigabytes: a picture whose decoded image would be larger than the bounds
// below is not decoded, whatever its container states (each embedded image's own header,
// a GIF's logical screen), and the size asked for is held to the same bounds. Qt's
// readers decode a picture whole and then scale it (JPEG alone decodes straight to a
// smaller size), so the bound on the picture is what bounds the memory. The decode runs
// on a thread of its own, one picture at a time, and its caller waits at most
// MaxDecodeMilliseconds, queued time included; past that the caller gets a null image and
// the decode ends by itself.
namespace PictureReader {

constexpr int MaxSide = 8192;                      // pixels on either side
constexpr qint64 MaxPixels = qint64(4096) * 4096;  // pixels in all
constexpr size_t MaxFileSize = 16 * 1024 * 1024;   // bytes of a picture file
constexpr int MaxJpegScans = 100;                  // scans of a progressive JPEG
constexpr int MaxDecodeMilliseconds = 1000;

// The picture in `bytes` at `boundedSize(size)` (the aspect ratio of the picture is
// not kept), or at its own size when `size` is empty; a null image when it cannot be
// decoded, is too large or takes too long.
KESTROCORE_EXPORT QImage read(const QByteArray &bytes, const QSize &size);
// The same for a picture file: a regular file within MaxFileSize, read once.
KESTROCORE_EXPORT QImage readFile(const QString &path, const QSize &size);
// `size` made to fit the bounds (MaxSide a side, MaxPixels in all), its proportions
// kept; an empty size stays as it is.
KESTROCORE_EXPORT QSize boundedSize(const QSize &size);

// For tests: runs on the decoding thread before each decode.
KESTROCORE_EXPORT void setDecodeHook(std::function<void()> hook);

} // namespace PictureReader
