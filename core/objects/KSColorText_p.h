#pragma once

#include <QColor>
#include <QString>

// Colours in object files and text scripts are written as RRGGBB or RRGGBBAA, hexadecimal,
// without "#". Each component is the pair of characters at its place; a pair that is
// missing or holds a character that is no hexadecimal digit reads as 0 (a lone last
// character counts by itself). The alpha pair counts only when the text has seven
// characters or more; otherwise the colour is opaque.
inline int ksHexPair(const QString &text, int at)
{
    int value = 0;
    for (int i = at; i < at + 2 && i < text.size(); ++i) {
        const ushort c = text.at(i).unicode();
        int digit = 0;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return 0;
        value = value * 16 + digit;
    }
    return value;
}

inline QColor ksColorFromText(const QString &text)
{
    const int alpha = text.size() >= 7 ? ksHexPair(text, 6) : 255;
    return QColor(ksHexPair(text, 0), ksHexPair(text, 2), ksHexPair(text, 4), alpha);
}
