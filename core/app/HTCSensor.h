#pragma once

#include "ISensor.h"
#include "PlatformTypes.h"

// The acceleration sensor of the phone, read through the vendor's sensor library, which
// is loaded at run time and may be missing. When the vendor's sensor service runs, its
// orientation changes arrive as a registry change that is turned into a message to a
// hidden window of this thread, and from there into orientationChanged().
class HTCSensor : public ISensor
{
    Q_OBJECT
public:
    explicit HTCSensor(QObject *parent = nullptr);
    ~HTCSensor() override;

    bool isAvailable() override;
    void getVector(Vector *v) override;
    double reading() override;
    Orientation getOrientation() override;

private:
    HANDLE tiltSensor = 0;           // the opened acceleration sensor, 0 when none
    HANDLE registryNotification = 0; // on the service's "EventChanged" value, 0 when none
    HWND notifyWindow = 0;           // the hidden window of class "KS_SENSOR_WND"
};
