#pragma once

#include <QObject>

#include "Orientation.h"
#include "kestrocore_export.h"

class Vector;

// An orientation sensor: reads the device's acceleration and tells when the device's
// orientation changes.
class KESTROCORE_EXPORT ISensor : public QObject
{
    Q_OBJECT
public:
    explicit ISensor(QObject *parent = nullptr);

    virtual bool isAvailable() = 0;
    // Fills `v` with the current acceleration; leaves it alone without a sensor.
    virtual void getVector(Vector *v) = 0;
    virtual double reading() = 0;
    virtual Orientation getOrientation() = 0;

signals:
    void orientationChanged(Orientation o);
};
