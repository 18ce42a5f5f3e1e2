#pragma once

#include "KSObjectTransformation.h"

#include <QPointer>
#include <QString>

class KSObject;

// The property a velocity transformation drives: reads and writes one value of the
// object. The base drives nothing; each subclass stands for one property.
class VelocityTransformationValue
{
public:
    explicit VelocityTransformationValue(KSObject *o) : object(o) {}
    virtual ~VelocityTransformationValue() = default;

    virtual float get() { return 0; }
    virtual void set(float value) {}
    virtual KSObjectTransformation::AffectedProperties affected()
    {
        return KSObjectTransformation::AffectedProperties(0);
    }

    // The accessor of a property named "x", "y", "xscale", "yscale" or "angle" (exact,
    // case-sensitive); null for any other name.
    static VelocityTransformationValue *create(const QString &propName, KSObject *o);

protected:
    QPointer<KSObject> object; // the object whose property is driven
};
