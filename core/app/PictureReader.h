#pragma once

#include "kestrocore_export.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <functional>

// Decodes pictures that packages, contacts and people bring (a widget's pictures, contact
// pictures, custom pictures a person picks, shell and program icons) at the size they are
// shown at, from their own bytes only: PNG, JPEG, BMP, GIF (its first frame) and ICO (its
// first image) are read; any other format is not, SVG among them, whose pictures can name
// other files.
//
// A small file can hold a picture whose pixels take gigabytes: a picture whose decoded
// image would be larger than the bounds below is not decoded, whatever its container
// states (each embedded image's own header, a GIF's logical screen), and the size asked
// for is held to the same bounds. Qt's readers decode a picture whole and then scale it
// (JPEG alone decodes straight to a smaller size), so the bound on the picture is what
// bounds the memory. Nothing but the pixels is decoded: the decoder is handed only what
// it needs to make them, so that text, colour profiles and other metadata, which the
// readers would inflate and keep, never reach it (a PNG keeps its header, palette,
// transparency and image data; a JPEG drops its comments and every application segment
// but the JFIF and Adobe ones, which its colours depend on; a GIF keeps the graphic
// control of its first frame and no other extension).
//
// The decode runs on a decoding thread, one picture at a time. A picture waits at most
// MaxQueueMilliseconds for the thread and is then decoded for at most
// MaxDecodeMilliseconds, counted from the start of its own decode; past that its caller
// gets a null image and the decode is given up: it stops at its next read of the
// picture's bytes, and while it still runs another thread takes the pictures behind it
// (at most MaxHeldThreads of them beside the decoding thread).
namespace PictureReader {

constexpr int MaxSide = 8192;                      // pixels on either side
constexpr qint64 MaxPixels = qint64(4096) * 4096;  // pixels in all
constexpr size_t MaxFileSize = 16 * 1024 * 1024;   // bytes of a picture file
constexpr int MaxJpegScans = 100;                  // scans of a progressive JPEG
constexpr int MaxDecodeMilliseconds = 1000;        // a decode, from its own start
constexpr int MaxQueueMilliseconds = 2000;         // a wait for the decoding thread
constexpr int MaxHeldThreads = 3;                  // given-up decodes still running

// Why a picture gave no image.
enum class Problem {
    None,
    Missing,      // no file at the path (or a link that leads nowhere)
    NotAFile,     // a pipe, a device, a folder or a socket at the path, or a link to one
    FileTooLarge, // a file larger than its bound
    Unreadable,   // a file that cannot be opened or read
    NotAPicture, // no PNG, JPEG, BMP, GIF or ICO picture
    TooLarge,    // beyond the pixel bounds, or a JPEG of more than MaxJpegScans scans
    Damaged,     // the decoder could not make its pixels
    TooSlow,     // its decode took longer than MaxDecodeMilliseconds
    Busy,        // it waited longer than MaxQueueMilliseconds for the decoding thread
};

// The picture in `bytes` at `boundedSize(size)` (the aspect ratio of the picture is
// not kept), or at its own size when `size` is empty; a null image when it cannot be
// decoded, is too large or takes too long, with the reason in `problem` when given.
KESTROCORE_EXPORT QImage read(const QByteArray &bytes, const QSize &size, Problem *problem = nullptr);
// The same for a picture file: a regular file of at most `maxBytes` (and MaxFileSize),
// read once; a file that cannot be read gives one of the file's problems.
KESTROCORE_EXPORT QImage readFile(const QString &path, const QSize &size, Problem *problem = nullptr,
                                  qint64 maxBytes = qint64(MaxFileSize));
// `size` made to fit the bounds (MaxSide a side, MaxPixels in all), its proportions
// kept; an empty size stays as it is.
KESTROCORE_EXPORT QSize boundedSize(const QSize &size);
// What happened to a picture, for a warning: "is no PNG, JPEG, BMP, GIF or ICO
// picture", "took longer than 1000 ms to decode", ...
KESTROCORE_EXPORT QString describe(Problem problem);

// For tests: runs on the decoding thread before each decode.
KESTROCORE_EXPORT void setDecodeHook(std::function<void()> hook);

} // namespace PictureReader
