#pragma once

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QHash>
#include <QPen>
#include <QString>

// Fonts, pens and brushes that objects read from files share by description: each of them
// is a block of Qt's own data per copy made, and a file of many texts or shapes mostly uses
// a handful of descriptions. A shared value is copied into the object, so a later change
// of one object's font, pen or brush detaches that object's copy and touches no other.
// Objects are made on the GUI thread only; the caches live there too. Each cache forgets
// everything once it holds many descriptions, which keeps it small whatever scripts do.

constexpr int KSSharedStylesLimit = 256;

struct KSFontDescription
{
    QString family;
    bool italic;
    int weight;
    bool pixels; // size in pixels, else in points
    qreal size;

    bool operator==(const KSFontDescription &o) const
    {
        return family == o.family && italic == o.italic && weight == o.weight && pixels == o.pixels && size == o.size;
    }
};

inline uint qHash(const KSFontDescription &d, uint seed = 0)
{
    return qHash(d.family, seed) ^ qHash(d.weight * 4 + d.italic * 2 + d.pixels) ^ qHash(d.size);
}

// The font of a description, as one copy of a shared font. `make` builds it the first time.
template<typename Make>
QFont ksSharedFont(const KSFontDescription &description, Make make)
{
    static QHash<KSFontDescription, QFont> fonts;
    const auto found = fonts.constFind(description);
    if (found != fonts.constEnd())
        return found.value();
    if (fonts.size() >= KSSharedStylesLimit)
        fonts.clear();
    const QFont font = make();
    fonts.insert(description, font);
    return font;
}

// A solid pen of one colour and width. Colours other than plain RGB ones are not shared.
inline QPen ksSharedPen(const QColor &color, int width = 1)
{
    if (color.spec() != QColor::Rgb) {
        QPen pen(color);
        pen.setWidth(width);
        return pen;
    }
    static QHash<QPair<QRgb, int>, QPen> pens;
    const QPair<QRgb, int> key(color.rgba(), width);
    const auto found = pens.constFind(key);
    if (found != pens.constEnd())
        return found.value();
    if (pens.size() >= KSSharedStylesLimit)
        pens.clear();
    QPen pen;
    pen.setColor(color);
    pen.setWidth(width);
    pens.insert(key, pen);
    return pen;
}

// A solid brush of one colour.
inline QBrush ksSharedBrush(const QColor &color)
{
    if (color.spec() != QColor::Rgb)
        return QBrush(color, Qt::SolidPattern);
    static QHash<QRgb, QBrush> brushes;
    const auto found = brushes.constFind(color.rgba());
    if (found != brushes.constEnd())
        return found.value();
    if (brushes.size() >= KSSharedStylesLimit)
        brushes.clear();
    const QBrush brush(color, Qt::SolidPattern);
    brushes.insert(color.rgba(), brush);
    return brush;
}
