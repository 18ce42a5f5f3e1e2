#pragma once

#include <QList>
#include <QString>
#include <QStringRef>
#include <QVector>

// Numbers of object files' attributes. A plain run of one to nine digits, with or without a
// leading "-", the common case, is read here; anything else as QString reads it. A text
// that is no number reads as 0.
inline bool ksPlainInt(const QStringRef &text, int *value)
{
    const int n = text.size();
    const int first = n > 0 && text.at(0) == QLatin1Char('-') ? 1 : 0;
    if (n <= first || n > 9 + first)
        return false;
    int v = 0;
    for (int i = first; i < n; ++i) {
        const ushort c = text.at(i).unicode();
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
    }
    *value = first ? -v : v;
    return true;
}

inline int ksReadInt(const QStringRef &text)
{
    int v = 0;
    if (ksPlainInt(text, &v))
        return v;
    bool ok = false;
    v = text.toInt(&ok, 10);
    return ok ? v : 0;
}

inline int ksReadInt(const QString &text)
{
    return ksReadInt(QStringRef(&text));
}

inline qreal ksReadNumber(const QString &text)
{
    int plain = 0;
    if (ksPlainInt(QStringRef(&text), &plain))
        return plain == 0 && text.startsWith(QLatin1Char('-')) ? -0.0 : qreal(plain);
    bool ok = false;
    const double v = text.toDouble(&ok);
    return ok ? v : 0.0;
}

// The numbers of a ";"-separated list, empty parts skipped, each read where it stands in
// the text.
inline QList<int> ksReadIntList(const QString &text)
{
    QList<int> numbers;
    const QVector<QStringRef> parts = text.splitRef(QLatin1Char(';'), Qt::SkipEmptyParts);
    numbers.reserve(parts.size());
    for (const QStringRef &part : parts)
        numbers << ksReadInt(part);
    return numbers;
}
