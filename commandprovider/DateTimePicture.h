#pragma once

#include "kscommandprovider_export.h"

#include <QDateTime>
#include <QString>

// Date and time pictures as the phone's own date and time formatting reads them, which
// scripts hand to the commands that list dates ("MM/dd/yyyy", "hh:mm tt"):
//   d dd ddd dddd   day of the month, with a leading zero, abbreviated and full day name
//   M MM MMM MMMM   month, with a leading zero, abbreviated and full month name
//   y yy yyyy       last digit of the year, last two digits, the whole year
//   h hh H HH       hour of 12 (1 to 12) or of 24, with a leading zero when doubled
//   m mm s ss       minutes and seconds, with a leading zero when doubled
//   t tt            first character of the AM/PM marker, the whole marker
//   'text'          text as it stands ('' is a single quote, inside or outside)
// Any other character stands for itself. Names and markers are those of the locale.
class KSCOMMANDPROVIDER_EXPORT DateTimePicture
{
public:
    static QString format(const QDateTime &when, const QString &picture);
};
