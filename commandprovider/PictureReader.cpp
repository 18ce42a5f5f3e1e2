#include "PictureReader.h"

#include "RegularFile.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>

#include <string>

QImage PictureReader::read(const QByteArray &bytes, const QSize &size)
{
    if (bytes.isEmpty())
        return QImage();
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return QImage();
    QImageReader reader(&buffer);
    // The size the picture's header states; a picture that states none is not decoded.
    const QSize stated = reader.size();
    if (!stated.isValid() || stated.width() > MaxSide || stated.height() > MaxSide
        || qint64(stated.width()) * stated.height() > MaxPixels)
        return QImage();
    if (!size.isEmpty())
        reader.setScaledSize(size);
    QImage image;
    if (!reader.read(&image) || image.isNull())
        return QImage();
    // A reader that cannot decode scaled, or a header that lied, still ends at the size asked.
    if (!size.isEmpty() && image.size() != size)
        image = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image;
}

QImage PictureReader::readFile(const QString &path, const QSize &size)
{
    std::string bytes;
    if (path.isEmpty() || !RegularFile::read(QFile::encodeName(path).toStdString(), MaxFileSize, bytes))
        return QImage();
    return read(QByteArray::fromStdString(bytes), size);
}
