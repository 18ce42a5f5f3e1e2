#pragma once

#include "KSObject.h"
#include "ScriptNumber_p.h"
#include "VelocityTransformationValue.h"

// Drives the object's horizontal position, set as a whole number truncated toward zero.
class VelocityTransformationValueX : public VelocityTransformationValue
{
public:
    using VelocityTransformationValue::VelocityTransformationValue;

    float get() override
    {
        KSObject *o = object.data();
        return o ? static_cast<float>(o->x()) : 0;
    }
    void set(float value) override
    {
        if (KSObject *o = object.data())
            o->setX(scriptNumberToInt(value));
    }
    KSObjectTransformation::AffectedProperties affected() override { return KSObjectTransformation::X; }
};
