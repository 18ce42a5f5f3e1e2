#pragma once

class KSObject;
class KSSpinGroup;

// One child on a carousel's ring: the object and its angle in radians. Owned by the
// carousel's list of items.
struct SpinItem
{
    KSObject *object = nullptr; // the child
    float angle = 0;            // its place on the ring
    KSSpinGroup *group = nullptr; // the carousel
};
