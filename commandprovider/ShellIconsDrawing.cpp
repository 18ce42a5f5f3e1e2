// The drawing of icon handles, apart from the rest of the shell icons: it needs nothing
// but the engine's picture decoder, so the fuzz target of icon files builds it on its own.
#include "ShellIcons.h"

#include "DeviceIcon.h"
#include "PictureReader.h"
#include "SystemMetrics.h"

#include <QDataStream>
#include <QImage>

namespace {

// The encoded image of an icon handle: a PNG or BMP file as it is, a bitmap of an icon
// resource as an icon file of that one image.
QByteArray encoded(const DeviceIcon &icon)
{
    QByteArray bytes(reinterpret_cast<const char *>(icon.data.data()), static_cast<int>(icon.data.size()));
    if (icon.format != DeviceIcon::Dib)
        return bytes;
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
    // Decoded as every picture a package brings is: within the pixel bounds and the
    // decode time, its metadata left out, straight at the icon size.
    const QImage image = PictureReader::read(encoded(*icon), QSize(size, size));
    if (image.isNull())
        return QPixmap();
    return QPixmap::fromImage(image.convertToFormat(QImage::Format_ARGB32));
}
