/*
 * Maps a property name to the accessor that reads and writes that property for a velocity
 * transformation. The caller takes the new object, and a velocity transformation's setObject then
 * owns it.
 */
#include "VelocityTransformationValue.h"

#include "VelocityTransformationValueAngle.h"
#include "VelocityTransformationValueX.h"
#include "VelocityTransformationValueXScale.h"
#include "VelocityTransformationValueY.h"
#include "VelocityTransformationValueYScale.h"

VelocityTransformationValue *VelocityTransformationValue::create(const QString &propName, KSObject *o)
{
    if (propName == QLatin1String("x"))
        return new VelocityTransformationValueX(o);
    if (propName == QLatin1String("y"))
        return new VelocityTransformationValueY(o);
    if (propName == QLatin1String("xscale"))
        return new VelocityTransformationValueXScale(o);
    if (propName == QLatin1String("yscale"))
        return new VelocityTransformationValueYScale(o);
    if (propName == QLatin1String("angle"))
        return new VelocityTransformationValueAngle(o);
    // A name with other letter case, or any unknown name, gives null, so setObject gets no
    // accessor and play never starts.
    return nullptr;
}
