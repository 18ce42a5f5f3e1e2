#pragma once

#include <QObject>

#include "kestrocore_export.h"

// An acceleration in metres per second squared, filled by the orientation sensor for
// scripts (getVector). Scripts read x, y and z.
class KESTROCORE_EXPORT Vector : public QObject
{
    Q_OBJECT
    Q_PROPERTY(double x MEMBER x)
    Q_PROPERTY(double y MEMBER y)
    Q_PROPERTY(double z MEMBER z)
public:
    explicit Vector(QObject *parent = nullptr);

    // The dominant axis of this acceleration.
    int orientation() const;

    double x = 0;
    double y = 0;
    double z = 0;
};
