#pragma once

// Helpers of the drawable-kind tests: pictures written into the fixture's application
// directory, the scene rendered offscreen, and colour comparisons that allow for
// antialiasing and blending.

#include "ObjectFixture.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QString>

#include <cstdlib>

// Writes a PNG of cells laid out in a grid, each cell filled with its own colour, into
// the application directory; returns the name relative to it.
inline QString writeCells(ObjectFixture &fx, const QString &name, QSize cell, int columns, int rows,
                          const QList<QColor> &colors)
{
    QImage image(cell.width() * columns, cell.height() * rows, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    for (int i = 0; i < colors.size() && i < columns * rows; ++i)
        painter.fillRect(QRect(QPoint((i % columns) * cell.width(), (i / columns) * cell.height()), cell),
                         colors.at(i));
    painter.end();
    image.save(fx.dir.path() + QLatin1Char('/') + name, "PNG");
    return name;
}

inline QString writePicture(ObjectFixture &fx, const QString &name, QSize size, const QColor &color)
{
    return writeCells(fx, name, size, 1, 1, {color});
}

// The whole 240x320 scene drawn on white.
inline QImage renderScene(ObjectFixture &fx)
{
    QImage image(240, 320, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    fx.engine->scene.render(&painter, QRectF(0, 0, 240, 320), QRectF(0, 0, 240, 320));
    painter.end();
    return image;
}

// Colours equal within a tolerance per component (antialiasing and gradients).
inline bool near(const QColor &a, const QColor &b, int tolerance = 8)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance && std::abs(a.alpha() - b.alpha()) <= tolerance;
}

// A pixel that something drew on (the background is white).
inline bool painted(const QImage &image, int x, int y)
{
    return image.pixelColor(x, y) != QColor(Qt::white);
}

// The bounding box of every non-white pixel, or a null rectangle.
inline QRect paintedArea(const QImage &image)
{
    QRect area;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (painted(image, x, y))
                area |= QRect(x, y, 1, 1);
        }
    }
    return area;
}
