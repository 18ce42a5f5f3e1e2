#pragma once

#include <QImage>

class DecodeBudget;
class QByteArray;
class QSize;

// Decodes a JPEG picture through the JPEG library itself, as Qt's reader does (the same
// scaling, colours and pixels), from a whole picture in memory, and stops where the budget
// runs out: at the next row of the scan it is reading or of the image it is making. Qt's
// reader cannot be stopped: once its device fails, it hands the library a made-up end of
// the picture, and the library builds the whole image from what it has.
namespace JpegReader {

// The picture at `size` (its own size when empty), or a null image when it cannot be
// decoded or the budget ran out first.
QImage read(const QByteArray &bytes, const QSize &size, const DecodeBudget &budget);

} // namespace JpegReader
