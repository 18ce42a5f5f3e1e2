/*
 * Parses a font from key=value style text and sets it on rows. parseFont starts from fixed
 * defaults and lets each part override them in turn, so a later key wins. leadingNumber turns a
 * numeric Weight into an int.
 */
#include "FlickListStyleItemFont.h"

#include "Lists_p.h"

#include <QStringList>
#include <QVariant>

#include <algorithm>

void FlickListStyleItemFont::apply(QObject *target, int type)
{
    setOn(target, QVariant::fromValue(value));
}

void FlickListStyleItemFont::parse(const QString &text)
{
    value = parseFont(text);
}

// The number written by the leading decimal digits of `text`; 0 when there are none.
static int leadingNumber(const QString &text)
{
    int n = 0;
    for (const QChar c : text) {
        // isDigit also accepts digits of other scripts, so the unicode check keeps only ASCII 0-9.
        if (!c.isDigit() || c.unicode() > 127)
            break;
        // The cap keeps a long run of digits from overflowing int; "600abc" gives 600.
        n = std::min(n * 10 + (c.unicode() - '0'), 1000000);
    }
    return n;
}

QFont FlickListStyleItemFont::parseFont(const QString &text)
{
    QString family = QStringLiteral("Tahoma");
    double size = 1;
    bool pixels = false;
    int weight = QFont::Normal;
    bool italic = false;

    // A part without "=" has an empty value, and unknown keys are skipped. For example,
    // "Family=Arial;Size=12px;Weight=Bold" gives Arial at 12 pixels in bold weight.
    const QStringList parts = text.split(QLatin1Char(';'));
    for (const QString &part : parts) {
        const int eq = part.indexOf(QLatin1Char('='));
        const QString key = eq < 0 ? part : part.left(eq);
        const QString v = eq < 0 ? QString() : part.mid(eq + 1);
        if (key == QLatin1String("Size")) {
            QString number = v;
            if (number.endsWith(QLatin1String("px"), Qt::CaseInsensitive)) {
                pixels = true;
                number.chop(2);
            } else if (number.endsWith(QLatin1String("pt"), Qt::CaseInsensitive)) {
                pixels = false;
                number.chop(2);
            }
            size = listsBoundedNumber(number.toDouble()); // 0 when it is no number
        } else if (key == QLatin1String("Bold")) {
            // Bold=false leaves the weight unchanged rather than resetting it.
            if (v == QLatin1String("true"))
                weight = QFont::Bold;
        } else if (key == QLatin1String("Weight")) {
            if (v == QLatin1String("Bold"))
                weight = QFont::Bold;
            else if (v == QLatin1String("Black"))
                weight = QFont::Black;
            else if (v == QLatin1String("Normal"))
                weight = QFont::Normal;
            else
                weight = leadingNumber(v);
        } else if (key == QLatin1String("Italic")) {
            italic = v == QLatin1String("true");
        } else if (key == QLatin1String("Family")) {
            family = v;
        }
    }

    QFont font(family);
    font.setItalic(italic);
    // Qt's weights run from 0 to 99.
    font.setWeight(std::min(weight, 99));
    // A size below one unit is no size: the font keeps Qt's default.
    if (pixels) {
        // The pixel size is truncated: 12.7px becomes 12, and 0.5px becomes 0 and is not set.
        const int px = static_cast<int>(size);
        if (px > 0)
            font.setPixelSize(px);
    } else if (size > 0) {
        font.setPointSizeF(size);
    }
    return font;
}
