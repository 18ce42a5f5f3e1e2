#pragma once

#include <QPointer>

#include "KSObject.h"

class KSSpinGroup;

// One child on a carousel's ring: the object and its angle in radians. Owned by the
// carousel's list of items.
struct SpinItem
{
    QPointer<KSObject> object;  // the child; null once it is deleted
    float angle = 0;            // its place on the ring
    KSSpinGroup *group = nullptr; // the carousel
};
