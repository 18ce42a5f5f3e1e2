#pragma once

// Helpers shared by the list classes; not exported.

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QString>
#include <QWidget>

#include <cmath>

#include "IApplication.h"
#include "ListScreen.h"

Q_DECLARE_LOGGING_CATEGORY(lcLists)

// A size or a number read from a list style: no number, infinity and anything beyond a
// million pixels either way would overflow when rows turn it into whole pixels, so those
// become 0 or the bound.
inline double listsBoundedNumber(double value)
{
    const double bound = 1000000;
    if (!std::isfinite(value))
        return 0;
    return value < -bound ? -bound : (value > bound ? bound : value);
}
