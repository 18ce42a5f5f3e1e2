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
// The work of a decode is bounded by what the decoder reads from the picture's own
// headers, before it makes any pixel: its pixels (the bounds above), and for a JPEG, whose
// progressive pictures pass over all their pixels once a scan, its pixels times its scans
// (MaxJpegScanPixels), counted by the JPEG library itself as it meets each scan. A reading
// of the file before the decoder (the plan of what to hand it) may refuse a picture early,
// never let one through: where the decoder's own header states more, the decoder's counts.
// Within these bounds the slowest pictures (a 4096 x 4096 16-bit PNG, a 4096 x 4096 JPEG
// progressive in 16 scans) take about a second of processor time, a 4096 x 4096 photo
// progressive in 10 scans under half a second, an ordinary 4000 x 3000 photo 0.15 s.
//
// The processor time of a decode, counted on its own thread (not the clock on the wall: a
// busy machine slows a decode down without spending its budget), is only a backstop,
// MaxDecodeProcessorMilliseconds, well above what any picture within the bounds takes on a
// loaded machine. A decode whose budget runs out gives a null image and stops at its next
// step: a row of a JPEG's scan or image (it is decoded through the JPEG library itself), a
// kilobyte of a PNG's image data, 4 KB of a GIF's, a row of a BMP or ICO. The longest step
// is a GIF's first, which makes and clears its image (64 MB at most); no step goes on for
// more than MaxRunOnMilliseconds of processor time past the budget.
//
// Pictures are decoded on their caller's thread. The GUI thread, which draws what is on the
// screen, decodes at once; the other threads decode one at a time, in the order they came,
// so that at most two pictures are being decoded at once. A caller on another thread waits
// at most for the decodes of the threads before it, each so bounded.
namespace PictureReader {

constexpr int MaxSide = 8192;                      // pixels on either side
constexpr qint64 MaxPixels = qint64(4096) * 4096;  // pixels in all
constexpr size_t MaxFileSize = 16 * 1024 * 1024;   // bytes of a picture file
constexpr int MaxJpegScans = 100;                  // scans of a progressive JPEG
constexpr qint64 MaxJpegScanPixels = MaxPixels * 16; // a JPEG's pixels times its scans
constexpr int MaxJpegComponents = 4;               // colour components of a JPEG
constexpr size_t MaxJpegDecoderBytes = size_t(256) * 1024 * 1024; // the JPEG library's own memory
constexpr int MaxDecodeProcessorMilliseconds = 20000; // a decode's processor time: a backstop
constexpr int MaxRunOnMilliseconds = 500;            // a decode's processor time past that

// Why a picture gave no image.
enum class Problem {
    None,
    Missing,      // no file at the path (or a link that leads nowhere)
    NotAFile,     // a pipe, a device, a folder or a socket at the path, or a link to one
    FileTooLarge, // a file larger than its bound
    Unreadable,   // a file that cannot be opened or read
    NotAPicture, // no PNG, JPEG, BMP, GIF or ICO picture
    TooWide,     // more than MaxSide pixels on a side
    TooLarge,    // more than MaxPixels pixels in all
    TooManyScans, // a JPEG of more than MaxJpegScans scans
    TooMuchWork,  // a JPEG whose pixels times its scans pass MaxJpegScanPixels
    TooManyComponents, // a JPEG of more than MaxJpegComponents colour components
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
// What happened to a picture, for a warning or a box: "is no PNG, JPEG, BMP, GIF or ICO
// picture", "is larger than 16,777,216 pixels in all", ...
KESTROCORE_EXPORT QString describe(Problem problem);

// The bound a picture of `width` x `height` pixels passes (TooWide, TooLarge), None when
// it fits, Damaged when it has no pixels.
Problem boundsProblem(qint64 width, qint64 height);
// The bound a JPEG of `width` x `height` pixels passes once it has `scans` scans
// (TooManyScans, TooMuchWork), or None.
Problem jpegScansProblem(qint64 width, qint64 height, int scans);

// For tests: the processor time a decode may take from now on (in place of
// MaxDecodeProcessorMilliseconds).
KESTROCORE_EXPORT void setProcessorBudget(qint64 milliseconds);

} // namespace PictureReader
