#pragma once

#include "KSObject.h"
#include "ScriptNumber_p.h"
#include "VelocityTransformationValue.h"

// Drives the object's vertical position, set as a whole number truncated toward zero.
class VelocityTransformationValueY : public VelocityTransformationValue
{
public:
    using VelocityTransformationValue::VelocityTransformationValue;

    float get() override
    {
        KSObject *o = object.data();
        return o ? static_cast<float>(o->y()) : 0;
    }
    void set(float value) override
    {
        if (KSObject *o = object.data())
            o->setY(scriptNumberToInt(value));
    }
    KSObjectTransformation::AffectedProperties affected() override { return KSObjectTransformation::Y; }
};
