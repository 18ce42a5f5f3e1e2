#pragma once

#include <QObject>

#include "Orientation.h"
#include "kestrocore_export.h"

class ISensor;
class Vector;

// The engine's orientation sensor: the device's sensor when it has one, otherwise nothing
// (isValid() false, orientation 6). Orientation changes arrive from the event loop.
class KESTROCORE_EXPORT Sensor : public QObject
{
    Q_OBJECT
public:
    explicit Sensor(QObject *parent = nullptr);
    ~Sensor() override;

    bool isValid() const;
    void getVector(Vector *v);
    double reading();
    Orientation getOrientation();

signals:
    void orientationChanged(Orientation o);

private:
    ISensor *device = nullptr; // owned (a child); null when no sensor is available
};
