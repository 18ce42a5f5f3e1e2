#pragma once

#include <climits>
#include <cmath>

// Script numbers, and values computed from them, can be of any size: converted to int
// they are clamped to the int range first (NaN reads as 0), so that no conversion
// overflows.
inline int scriptNumberToInt(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= static_cast<double>(INT_MAX))
        return INT_MAX;
    if (value <= static_cast<double>(INT_MIN))
        return INT_MIN;
    return static_cast<int>(value);
}
