#include "LocalTime.h"

#include <QElapsedTimer>

#include <ctime>

QDateTime LocalTime::at(qint64 msecs)
{
    // Qt gives local times before 1970, and after the last second a 32-bit time_t holds,
    // without daylight-saving time: those stay Qt's.
    constexpr qint64 last = qint64(0x7fffffff) * 1000;
    if (msecs < 0 || msecs > last)
        return QDateTime();
    // The zone is looked at again once a tick has passed: the clocks of one tick share one
    // look (they tick together), and a change of zone shows within the next tick.
    static QElapsedTimer sinceLook;
    if (!sinceLook.isValid() || sinceLook.elapsed() >= 500) {
        tzset();
        sinceLook.start();
    }
    const time_t seconds = time_t(msecs / 1000);
    struct tm local = {};
    if (!localtime_r(&seconds, &local))
        return QDateTime();
    const QDate date(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    const QTime time(local.tm_hour, local.tm_min, local.tm_sec, int(msecs % 1000));
    if (!date.isValid() || !time.isValid()) // a leap second, for one
        return QDateTime();
    return QDateTime(date, time, Qt::OffsetFromUTC, int(local.tm_gmtoff));
}
