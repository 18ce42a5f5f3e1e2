#pragma once

#include <QDateTime>

// Local dates and times of instants, for the scripts' dates. Without TZ in the environment
// the C library looks at /etc/localtime again on every local-time conversion Qt makes (a
// stat each time, and a read when it changed): a Today screen of ten clocks made some
// sixty of them a second. Here the system's time zone is looked at once per tick for the
// whole process (at most once in half a second) and instants are converted with the zone
// the library holds since.
namespace LocalTime {

// The local date and time of the instant `msecs` milliseconds after the epoch, with its
// offset from UTC, as QDateTime's local time gives them; invalid outside 1970 to 2037,
// where Qt converts in its own way.
QDateTime at(qint64 msecs);

} // namespace LocalTime
