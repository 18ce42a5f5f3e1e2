/*
 * Expands a date and time picture into text in a single left-to-right pass. Quotes produce literal
 * text. Every other character is read as a run of equal characters, and the run's length picks the
 * form of its field. Characters that are not field letters are copied as they stand.
 */
#include "DateTimePicture.h"

#include <QLocale>

namespace {

QString number(int value, bool twoDigits)
{
    return twoDigits ? QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')) : QString::number(value);
}

} // namespace

QString DateTimePicture::format(const QDateTime &when, const QString &picture)
{
    const QLocale locale;
    const QDate date = when.date();
    const QTime time = when.time();
    const int n = picture.size();
    QString out;
    for (int i = 0; i < n;) {
        const QChar c = picture.at(i);
        if (c == QLatin1Char('\'')) {
            // Two quotes in a row, outside a literal, give a single quote.
            if (i + 1 < n && picture.at(i + 1) == QLatin1Char('\'')) {
                out += c;
                i += 2;
                continue;
            }
            // A quoted literal runs to the next lone quote, or to the end.
            for (++i; i < n; ++i) {
                if (picture.at(i) != QLatin1Char('\'')) {
                    out += picture.at(i);
                } else if (i + 1 < n && picture.at(i + 1) == QLatin1Char('\'')) {
                    // Inside a literal a doubled quote also gives one quote, and the
                    // post-increment skips its second half.
                    out += picture.at(i++);
                } else {
                    ++i;
                    break;
                }
            }
            continue;
        }
        // The whole run is consumed at once, so "MMM" is one field and not three months.
        int run = 1;
        while (i + run < n && picture.at(i + run) == c)
            ++run;
        i += run;
        const bool twice = run >= 2;
        switch (c.unicode()) {
        case 'd':
            // Runs of 1 or 2 give the number, 3 the short name and 4 or more the long name; for
            // example, "dd" on the 5th gives "05".
            out += run <= 2 ? number(date.day(), twice)
                            : locale.dayName(date.dayOfWeek(), run == 3 ? QLocale::ShortFormat : QLocale::LongFormat);
            break;
        case 'M':
            out += run <= 2 ? number(date.month(), twice)
                            : locale.monthName(date.month(), run == 3 ? QLocale::ShortFormat : QLocale::LongFormat);
            break;
        case 'y':
            // The year keeps one, two or all of its digits; in 2024, "y" gives "4", "yy" "24" and
            // "yyy" "2024".
            out += run == 1 ? QString::number(date.year() % 10)
                 : run == 2 ? number(date.year() % 100, true)
                            : QString::number(date.year());
            break;
        case 'h':
            // Hours 0 and 12 both show as 12, so 13:00 gives "1" and 00:00 gives "12".
            out += number(time.hour() % 12 == 0 ? 12 : time.hour() % 12, twice);
            break;
        case 'H':
            out += number(time.hour(), twice);
            break;
        case 'm':
            out += number(time.minute(), twice);
            break;
        case 's':
            out += number(time.second(), twice);
            break;
        case 't': {
            const QString marker = time.hour() < 12 ? locale.amText() : locale.pmText();
            // A single t keeps only the marker's first character.
            out += twice ? marker : marker.left(1);
            break;
        }
        default:
            // An unknown run is copied whole, with all of its repeats.
            out += QString(run, c);
            break;
        }
    }
    return out;
}
