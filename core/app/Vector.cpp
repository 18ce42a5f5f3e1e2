#include "Vector.h"

#include "Orientation.h"

#include <cmath>

Vector::Vector(QObject *parent) : QObject(parent)
{
}

// The axis whose reading is largest in size; a tie between x and y goes to y, and
// anything not clearly along x or y counts as z.
int Vector::orientation() const
{
    const double ax = std::fabs(x);
    const double ay = std::fabs(y);
    const double az = std::fabs(z);
    if (ax > ay && ax > az)
        return x > 0 ? OrientationPositiveX : OrientationNegativeX;
    if (ay > az)
        return y > 0 ? OrientationPositiveY : OrientationNegativeY;
    return z > 0 ? OrientationPositiveZ : OrientationNegativeZ;
}
