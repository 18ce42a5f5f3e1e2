// The drawing of icon handles, apart from the rest of the shell icons: it needs nothing
// but Qt's image readers, so the fuzz target of icon files builds it on its own.
#include "ShellIcons.h"

#include "DeviceIcon.h"
#include "SystemMetrics.h"

#include <QBuffer>
#include <QDataStream>
#include <QImage>
#include <QImageReader>

namespace {

// Icons are small: an image that says it is larger than this on a side is not decoded.
const int MaxIconSide = 1024;

// The encoded image of an icon handle, in a form Qt reads, and that form's name.
QByteArray encoded(const DeviceIcon &icon, QByteArray &format)
{
    QByteArray bytes(reinterpret_cast<const char *>(icon.data.data()), static_cast<int>(icon.data.size()));
    switch (icon.format) {
    case DeviceIcon::Png:
        format = "PNG";
        return bytes;
    case DeviceIcon::Bmp:
        format = "BMP";
        return bytes;
    case DeviceIcon::Dib:
        break;
    }
    // An icon file of this one image.
    format = "ICO";
    QByteArray ico;
    QDataStream out(&ico, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out << quint16(0) << quint16(1) << quint16(1);
    out << quint8(icon.width >= 256 ? 0 : icon.width) << quint8(icon.height >= 256 ? 0 : icon.height) << quint8(0)
        << quint8(0) << quint16(1) << quint16(icon.bitCount) << quint32(bytes.size()) << quint32(22);
    return ico + bytes;
}

} // namespace

QPixmap iconToPixmap(HICON icon, bool large)
{
    if (!icon)
        return QPixmap();
    const int size = SystemMetrics::get(large ? SM_CXICON : SM_CXSMICON);
    QByteArray format;
    QByteArray bytes = encoded(*icon, format);
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    reader.setDecideFormatFromContent(false);
    // An image that does not say its size, or says it is too large, is not read: its
    // reader would allocate whatever the broken header asks for.
    const QSize stated = reader.size();
    if (!stated.isValid() || stated.width() > MaxIconSide || stated.height() > MaxIconSide)
        return QPixmap();
    QImage image;
    if (!reader.read(&image) || image.isNull() || image.width() > MaxIconSide || image.height() > MaxIconSide)
        return QPixmap();
    image = image.convertToFormat(QImage::Format_ARGB32);
    if (image.size() != QSize(size, size))
        image = image.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return QPixmap::fromImage(image);
}
