#pragma once

#include "kestroplatform_export.h"

// The PIM store's date numbers: days since 30 December 1899 as a double, the time of day
// as the fraction (noon of 31 December 1899 is 1.5). They count local wall-clock time.
class KESTROPLATFORM_EXPORT PimDate
{
public:
    // A local date and time as the platform's system time holds it.
    struct Parts
    {
        int year = 1899;
        int month = 12; // 1 to 12
        int day = 30;   // 1 to 31
        int hour = 0;
        int minute = 0;
        int second = 0;
    };

    static double fromParts(const Parts &parts);
    // The parts of a date number, rounded to the nearest second.
    static Parts toParts(double date);
    // The local time now.
    static double now();
    // The local time at an instant (seconds since 1970 UTC); NaN where the system cannot
    // tell it.
    static double at(long long instant);
};
