/*
 * Counts script users of one orientation sensor: the first use makes the Sensor as a child of the
 * owner and forwards its changes to the callback, later uses only count, and the last release
 * deletes it. Ending the last use also withdraws permission, so use() returns false until
 * setAllowed(true).
 */
#include "OrientationSensor.h"

#include "Sensor.h"

#include <utility>

OrientationSensor::OrientationSensor(QObject *owner, Changed changed) : owner(owner), changed(std::move(changed))
{
}

void OrientationSensor::setAllowed(bool enabled)
{
    sensorsAllowed = enabled;
    if (!enabled && sensor) {
        delete sensor;
        sensor = nullptr;
        sensorUseCount = 0;
    }
}

bool OrientationSensor::use(bool v)
{
    if (!sensorsAllowed)
        return false;
    if (v) {
        if (sensorUseCount == 0) {
            sensor = new Sensor(owner);
            // A device without a valid sensor forbids further use, so later calls fail at once
            // without making another.
            sensorsAllowed = sensor->isValid();
            if (sensorsAllowed) {
                QObject::connect(sensor, &Sensor::orientationChanged, owner,
                                 [this](Orientation o) { changed(o); });
                sensorUseCount = 1;
            } else {
                delete sensor;
                sensor = nullptr;
            }
        } else {
            ++sensorUseCount;
        }
    } else if (sensorUseCount == 1) {
        sensorUseCount = 0;
        delete sensor;
        sensor = nullptr;
        sensorsAllowed = false;
    } else if (sensorUseCount > 1) {
        --sensorUseCount;
    }
    return sensorsAllowed;
}

void OrientationSensor::getVector(Vector *v)
{
    if (sensor)
        sensor->getVector(v);
}

int OrientationSensor::getOrientation()
{
    return sensor ? sensor->getOrientation() : OrientationNoSensor;
}

void OrientationSensor::release()
{
    if (sensor) {
        delete sensor;
        sensor = nullptr;
        sensorUseCount = 0;
    }
}
