#pragma once

// Icon files for the shell-icon and picture tests: ICO files whose images are plain
// squares of one colour each, as PNG images or as the device-independent bitmaps Qt's ICO
// writer makes.

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QList>
#include <QtEndian>

struct IconImage
{
    int side;         // square
    QColor colour;    // every pixel
    bool png = true;  // a PNG image, else a bitmap
};

struct IconFiles
{
    static QImage square(int width, int height, const QColor &colour)
    {
        QImage image(width, height, QImage::Format_ARGB32);
        image.fill(colour);
        return image;
    }

    static QByteArray encoded(const QImage &image, const char *format)
    {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, format);
        return writer.write(image) ? bytes : QByteArray();
    }

    static QByteArray ico(const QList<IconImage> &images)
    {
        QByteArray head(6 + 16 * images.size(), '\0');
        qToLittleEndian<quint16>(1, head.data() + 2);
        qToLittleEndian<quint16>(quint16(images.size()), head.data() + 4);
        QByteArray body;
        for (int i = 0; i < images.size(); ++i) {
            const IconImage &icon = images.at(i);
            const QImage image = square(icon.side, icon.side, icon.colour);
            // Qt writes an ICO file of one bitmap: its image starts after the 22 bytes of
            // header and directory.
            const QByteArray data = icon.png ? encoded(image, "PNG") : encoded(image, "ICO").mid(22);
            char *entry = head.data() + 6 + 16 * i;
            entry[0] = char(icon.side % 256);
            entry[1] = char(icon.side % 256);
            qToLittleEndian<quint16>(1, entry + 4);
            qToLittleEndian<quint16>(32, entry + 6);
            qToLittleEndian<quint32>(quint32(data.size()), entry + 8);
            qToLittleEndian<quint32>(quint32(head.size() + body.size()), entry + 12);
            body += data;
        }
        return head + body;
    }

    static bool write(const QString &file, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile f(file);
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
    }

    // A program (an empty file) with icon 0 made of `images`.
    static bool program(const QString &file, const QList<IconImage> &images, int index = 0)
    {
        return write(file, QByteArray("program"))
            && write(file + QStringLiteral(".icons/") + QString::number(index) + QStringLiteral(".ico"), ico(images));
    }

    // A PNG chunk: its length, type, data and CRC.
    static QByteArray pngChunk(const char *type, const QByteArray &data)
    {
        const QByteArray body = QByteArray(type) + data;
        quint32 crc = 0xFFFFFFFFu;
        for (const char c : body) {
            crc ^= static_cast<quint8>(c);
            for (int k = 0; k < 8; ++k)
                crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
        return be32(quint32(data.size())) + body + be32(~crc);
    }

    // A PNG of width x height black pixels, one bit each: a few tens of KB that would decode
    // to gigabytes.
    static QByteArray hugePng(quint32 width, quint32 height)
    {
        const QByteArray header = be32(width) + be32(height) + QByteArray("\x01\x00\x00\x00\x00", 5);
        const int rowBytes = 1 + int((width + 7) / 8); // the filter byte, then the pixels
        const QByteArray raw(rowBytes * int(height), '\0');
        const QByteArray deflated = qCompress(raw, 9).mid(4); // the zlib stream without Qt's length
        return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) + pngChunk("IDAT", deflated)
            + pngChunk("IEND", QByteArray());
    }

private:
    static QByteArray be32(quint32 v)
    {
        const char bytes[] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
        return QByteArray(bytes, 4);
    }
};
