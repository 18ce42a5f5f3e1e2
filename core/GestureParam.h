#pragma once

#include <QObject>

#include "kestrocore_export.h"

// One swipe gesture, passed by IApplication::gesture for the duration of the emission.
// A receiver that acts on the gesture sets `handled`; receivers connected later leave
// the gesture alone.
class KESTROCORE_EXPORT GestureParam : public QObject
{
    Q_OBJECT
public:
    explicit GestureParam(int g, QObject *parent = nullptr) : QObject(parent), gesture(g) {}

    bool handled = false; // a receiver took the gesture
    int gesture = 0;      // RenderEngine::Gestures, 1 to 4
};
