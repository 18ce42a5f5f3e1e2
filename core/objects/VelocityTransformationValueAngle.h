/*
 * Rotation accessor for velocity transformations: it reads the current angle as a float and
 * applies each new value through rotate.
 */
#pragma once

#include "KSObject.h"
#include "VelocityTransformationValue.h"

// Drives the object's rotation angle about the item's origin.
class VelocityTransformationValueAngle : public VelocityTransformationValue
{
public:
    using VelocityTransformationValue::VelocityTransformationValue;

    float get() override
    {
        KSObject *o = object.data();
        // When the object is gone, the angle reads as 0 and set does nothing, so a late step
        // changes nothing.
        return o ? static_cast<float>(o->angle()) : 0;
    }
    void set(float value) override
    {
        if (KSObject *o = object.data())
            o->rotate(value);
    }
    KSObjectTransformation::AffectedProperties affected() override { return KSObjectTransformation::Angle; }
};
