#pragma once

#include "KSObject.h"
#include "VelocityTransformationValue.h"

// Drives the object's horizontal scale factor.
class VelocityTransformationValueXScale : public VelocityTransformationValue
{
public:
    using VelocityTransformationValue::VelocityTransformationValue;

    float get() override
    {
        KSObject *o = object.data();
        // Like the other accessors, this reads 0 when the object is gone, and set then writes
        // nothing.
        return o ? static_cast<float>(o->xscale()) : 0;
    }
    void set(float value) override
    {
        // Unlike the position accessors, the value is passed on as a float, not truncated to a
        // whole number.
        if (KSObject *o = object.data())
            o->setXScale(value);
    }
    // getAffected reports this, so stop(mask) with XScale in the mask ends a transformation on
    // this accessor.
    KSObjectTransformation::AffectedProperties affected() override { return KSObjectTransformation::XScale; }
};
