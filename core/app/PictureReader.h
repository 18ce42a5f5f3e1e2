#pragma once

#include "kestrocore_export.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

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
// Pictures are decoded on their caller's thread, one at a time in the order they came,
// each within a budget of MaxDecodeProcessorMilliseconds of that thread's own processor
// time (not the clock on the wall: a machine busy with other work makes a decode take
// longer, never fail). Every picture within the bounds above takes well under it: here
// the slowest, a 4096 x 4096 16-bit PNG or a 4096 x 4096 JPEG of 100 scans, take some
// 1.5 s, a 4000 x 3000 photo 0.4 s. A decode whose budget runs out gives a null image
// and stops at its next step: a row of a JPEG's scan or image (it is decoded through the
// JPEG library itself), a kilobyte of a PNG's image data, 4 KB of a GIF's, a row of a BMP
// or ICO. The longest step is a GIF's first, which makes and clears its image (64 MB at
// most); no step goes on for more than MaxRunOnMilliseconds of processor time past the
// budget. A caller waits at most for the decodes of the threads before it, each so bounded.
namespace PictureReader {

constexpr int MaxSide = 8192;                      // pixels on either side
constexpr qint64 MaxPixels = qint64(4096) * 4096;  // pixels in all
constexpr size_t MaxFileSize = 16 * 1024 * 1024;   // bytes of a picture file
constexpr int MaxJpegScans = 100;                  // scans of a progressive JPEG
constexpr int MaxDecodeProcessorMilliseconds = 4000; // a decode's processor time
constexpr int MaxRunOnMilliseconds = 500;            // a decode's processor time past that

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
    TooSlow,     // its decode took more than MaxDecodeProcessorMilliseconds of processor time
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
// picture", "took more than 4000 ms of processor time to decode", ...
KESTROCORE_EXPORT QString describe(Problem problem);

// For tests: the processor time a decode may take from now on (in place of
// MaxDecodeProcessorMilliseconds).
KESTROCORE_EXPORT void setProcessorBudget(qint64 milliseconds);

} // namespace PictureReader
