/*
 * Parses a hexadecimal colour from style text and sets it on rows; the parser also uses parseColor
 * for the style's own background colour.
 */
#include "FlickListStyleItemColor.h"

#include <QVariant>

// The value of the hexadecimal pair at `pos`; 0 when it is missing or not hexadecimal.
static int hexPair(const QString &text, int pos)
{
    // A short text gives a one-digit or empty pair; a lone digit such as "F" still reads as 15.
    const QString pair = text.mid(pos, 2);
    if (pair.isEmpty())
        return 0;
    for (const QChar c : pair) {
        const bool hex = (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
                         || (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
        if (!hex)
            return 0;
    }
    return pair.toInt(nullptr, 16);
}

void FlickListStyleItemColor::apply(QObject *target, int type)
{
    setOn(target, QVariant::fromValue(value));
}

void FlickListStyleItemColor::parse(const QString &text)
{
    value = parseColor(text);
}

QColor FlickListStyleItemColor::parseColor(const QString &text)
{
    // "FF800080" has eight characters, so alpha is 0x80 = 128; "FF8000" has six and gets 255.
    const int alpha = text.length() > 6 ? hexPair(text, 6) : 255;
    return QColor(hexPair(text, 0), hexPair(text, 2), hexPair(text, 4), alpha);
}
