#pragma once

#include "PictureReader.h"

#include <QImage>

class DecodeBudget;
class QByteArray;
class QSize;

// Decodes a JPEG picture through the JPEG library itself, as Qt's reader does (the same
// scaling, colours and pixels), from a whole picture in memory, and stops where the budget
// runs out: at the next row of the scan it is reading or of the image it is making. Qt's
// reader cannot be stopped: once its device fails, it hands the library a made-up end of
// the picture, and the library builds the whole image from what it has.
//
// What the library itself reads is what is held to the picture bounds: its frame header's
// width, height and colour components once it has read the header, before any pixel is
// made, and the scans it has read (their count, and the picture's pixels times their
// count) as each scan begins. Whatever a reading of the file beforehand found, a picture
// the library sees as larger is refused there. The library's own memory is held to
// PictureReader::MaxJpegDecoderBytes besides.
namespace JpegReader {

// The picture at `size` (its own size when empty), or a null image when it cannot be
// decoded, is beyond the bounds or the budget ran out first, with the reason in `problem`.
QImage read(const QByteArray &bytes, const QSize &size, const DecodeBudget &budget, PictureReader::Problem &problem);

} // namespace JpegReader
