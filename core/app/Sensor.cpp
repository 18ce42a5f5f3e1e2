#include "Sensor.h"

#include "HTCSensor.h"

Sensor::Sensor(QObject *parent) : QObject(parent)
{
    qRegisterMetaType<Orientation>("Orientation");
    device = new HTCSensor(this);
    if (device->isAvailable()) {
        // Queued, so that the engine hears of a change from the event loop and never from
        // inside the device's own notification.
        connect(device, &ISensor::orientationChanged, this, &Sensor::orientationChanged, Qt::QueuedConnection);
    } else {
        delete device;
        device = nullptr;
    }
}

Sensor::~Sensor()
{
    delete device;
}

bool Sensor::isValid() const
{
    return device != nullptr;
}

void Sensor::getVector(Vector *v)
{
    if (device && v)
        device->getVector(v);
}

double Sensor::reading()
{
    return device ? device->reading() : -1.0;
}

Orientation Sensor::getOrientation()
{
    return device ? device->getOrientation() : OrientationNoSensor;
}
