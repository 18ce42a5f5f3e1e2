#pragma once

// Ordinary pictures that take a decoder long, one of each format the engine reads, made
// as common tools make them: photo-like noise where a format keeps it (so that the file
// is large and every byte is work), plain colour where the size alone is the work.

#include "IconFiles.h"

#include <QByteArray>
#include <QImage>
#include <QtEndian>

#include <random>

struct SlowPictures
{
    // A photo-like picture: a gradient under noise.
    static QImage photo(int width, int height)
    {
        QImage image(width, height, QImage::Format_RGB32);
        std::mt19937 random(7);
        for (int y = 0; y < height; ++y) {
            auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
            for (int x = 0; x < width; ++x) {
                const int noise = int(random() % 48);
                line[x] = qRgb((x * 255 / width + noise) & 255, (y * 255 / height + noise) & 255,
                               ((x + y) / 16 + noise) & 255);
            }
        }
        return image;
    }

    // A JPEG at quality 90; progressive in ten scans, as common tools write them.
    static QByteArray jpeg(const QImage &image, bool progressive)
    {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        writer.setQuality(90);
        writer.setProgressiveScanWrite(progressive);
        return writer.write(image) ? bytes : QByteArray();
    }

    // A GIF of one frame of `width` x `height` grey levels, coded as many tools code
    // pictures that do not compress: 9-bit codes, the table cleared before it grows.
    static QByteArray gif(int width, int height)
    {
        QByteArray bytes("GIF89a");
        char screen[7];
        qToLittleEndian<quint16>(quint16(width), screen);
        qToLittleEndian<quint16>(quint16(height), screen + 2);
        screen[4] = char(0xF7); // a global table of 256 colours
        screen[5] = 0;
        screen[6] = 0;
        bytes += QByteArray(screen, 7);
        for (int i = 0; i < 256; ++i)
            bytes += QByteArray(3, char(i));
        char frame[10] = {0x2C, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        qToLittleEndian<quint16>(quint16(width), frame + 5);
        qToLittleEndian<quint16>(quint16(height), frame + 7);
        bytes += QByteArray(frame, 10) + char(8);
        QByteArray codes;
        quint32 bits = 0;
        int count = 0;
        const auto put = [&](int code) {
            bits |= quint32(code) << count;
            for (count += 9; count >= 8; count -= 8, bits >>= 8)
                codes += char(bits & 0xFF);
        };
        int sinceClear = 0;
        put(256);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                put((x + y) & 255);
                if (++sinceClear == 254) {
                    put(256);
                    sinceClear = 0;
                }
            }
        }
        put(257);
        if (count > 0)
            codes += char(bits & 0xFF);
        for (int at = 0; at < codes.size(); at += 255) {
            const QByteArray block = codes.mid(at, 255);
            bytes += char(block.size()) + block;
        }
        return bytes + char(0) + char(0x3B);
    }

    // An ICO whose one image is `png`.
    static QByteArray icoOf(const QByteArray &png)
    {
        QByteArray head(22, '\0');
        qToLittleEndian<quint16>(1, head.data() + 2);
        qToLittleEndian<quint16>(1, head.data() + 4);
        qToLittleEndian<quint16>(1, head.data() + 10);
        qToLittleEndian<quint16>(32, head.data() + 12);
        qToLittleEndian<quint32>(quint32(png.size()), head.data() + 14);
        qToLittleEndian<quint32>(22, head.data() + 18);
        return head + png;
    }
};
