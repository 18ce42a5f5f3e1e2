/*
 * Converts between the store's date numbers and calendar parts. It counts whole days from 1
 * January 1970 with era-based civil-calendar arithmetic, then shifts by the day number of 30
 * December 1899. now and at take the local wall-clock parts from localtime_r and pass them through
 * fromParts, so a date number carries no time zone.
 */
#include "PimDate.h"

#include <cmath>
#include <ctime>
#include <limits>

namespace {

// Days from 1 January 1970 to the given day of the proleptic Gregorian calendar.
long long daysFromCivil(long long y, int m, int d)
{
    // Years are counted from March so that the leap day falls last; January and February belong to
    // the year before and get month indexes 10 and 11.
    y -= m <= 2;
    // Floor division into 400-year eras of 146097 days, which also holds for negative years.
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const long long yoe = y - era * 400;
    const long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void civilFromDays(long long z, int &y, int &m, int &d)
{
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const long long doe = z - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

// The day number of the store's day zero, -25569, so that 1 January 1970 becomes 25569 after
// subtracting it.
const long long Epoch = daysFromCivil(1899, 12, 30);

} // namespace

double PimDate::fromParts(const Parts &p)
{
    const long long days = daysFromCivil(p.year, p.month, p.day) - Epoch;
    return static_cast<double>(days) + (p.hour * 3600.0 + p.minute * 60.0 + p.second) / 86400.0;
}

PimDate::Parts PimDate::toParts(double date)
{
    Parts p;
    if (!std::isfinite(date) || std::fabs(date) > 1e8)
        return p;
    // Rounding the whole value to seconds first lets a fraction carry into the next day:
    // 0.99999999 gives 86400 seconds, so day 1 at 00:00:00 rather than second 60.
    long long seconds = std::llround(date * 86400.0);
    long long days = seconds / 86400;
    long long rest = seconds % 86400;
    // Division truncates toward zero, so a negative remainder borrows a day: -0.25 is -21600
    // seconds, days 0 and rest -21600, which becomes day -1 at 18:00.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    civilFromDays(days + Epoch, p.year, p.month, p.day);
    p.hour = static_cast<int>(rest / 3600);
    p.minute = static_cast<int>(rest / 60 % 60);
    p.second = static_cast<int>(rest % 60);
    return p;
}

double PimDate::now()
{
    return at(std::time(nullptr));
}

double PimDate::at(long long instant)
{
    const std::time_t t = static_cast<std::time_t>(instant);
    std::tm local{};
    if (!localtime_r(&t, &local))
        return std::numeric_limits<double>::quiet_NaN();
    Parts p;
    p.year = local.tm_year + 1900;
    p.month = local.tm_mon + 1;
    p.day = local.tm_mday;
    p.hour = local.tm_hour;
    p.minute = local.tm_min;
    p.second = local.tm_sec;
    return fromParts(p);
}
