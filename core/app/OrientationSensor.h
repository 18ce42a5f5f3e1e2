#pragma once

#include <functional>

#include "Orientation.h"

class QObject;
class Sensor;
class Vector;

// The engine's use of the orientation sensor: whether scripts may use it at all, and the
// sensor itself while scripts use it, counted by user; the last user to let go ends it.
// A device without a sensor withdraws the use at the first try.
class OrientationSensor
{
public:
    // Called with each orientation the sensor reports.
    using Changed = std::function<void(Orientation o)>;

    // The sensor, while in use, is a child of `owner`, which also receives its changes.
    OrientationSensor(QObject *owner, Changed changed);
    OrientationSensor(const OrientationSensor &) = delete;
    OrientationSensor &operator=(const OrientationSensor &) = delete;

    bool allowed() const { return sensorsAllowed; }
    // Allows or forbids the use; forbidding ends a sensor in use at once.
    void setAllowed(bool enabled);
    // One more (true) or one less (false) user; whether the sensor may still be used.
    bool use(bool v);
    // Whether a sensor is in use.
    bool inUse() const { return sensor != nullptr; }
    // Fills the vector with the sensor's reading, when in use.
    void getVector(Vector *v);
    // The sensor's orientation, or OrientationNoSensor when none is in use.
    int getOrientation();
    // Ends a sensor in use (at unload); the use stays allowed.
    void release();

private:
    QObject *owner;              // the parent of the sensor and receiver of its changes
    Changed changed;             // where the sensor's changes go
    bool sensorsAllowed = false; // the orientation sensor may be used
    int sensorUseCount = 0;      // script users of the sensor
    Sensor *sensor = nullptr;    // a child of the owner, deleted here when use ends
};
