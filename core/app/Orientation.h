#pragma once

#include <QMetaType>

// The dominant axis of the measured acceleration, as the orientation sensor reports it.
// The sensor service may push any value of its four-bit field, so the type holds every int.
enum Orientation : int {
    OrientationPositiveX = 0,
    OrientationNegativeX = 1,
    OrientationPositiveY = 2,
    OrientationNegativeY = 3,
    OrientationPositiveZ = 4,
    OrientationNegativeZ = 5,
    OrientationNoSensor = 6
};
Q_DECLARE_METATYPE(Orientation)
