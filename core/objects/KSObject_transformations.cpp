#include "KSObject.h"

#include "KSObjectTransformation.h"
#include "KSObject_p.h"
#include "LinearTransformation.h"
#include "RenderEngine.h"
#include "ScriptNumber_p.h"
#include "TransformationParam.h"
#include "VelocityTransformation.h"
#include "VelocityTransformationValue.h"

#include <QEasingCurve>
#include <QTimeLine>

#include <cmath>

// ---------------------------------------------------------------------------------------
// Transformations. An object carries at most one, created here without a Qt parent and
// owned through `transformation`: every create operation that gets past its argument
// checks first stops the current one (without its "finished"), hands it to deferred
// deletion, then puts the new one in its place. A new transformation waits for
// playTransformation.

void KSObject::createTransformationL(QScriptValue param, int duration, int fps, QString curve)
{
    if (param.isQObject())
        createTransformation(qobject_cast<TransformationParam *>(param.toQObject()), duration, fps, curve, true);
}

void KSObject::setTransformationPoint(QScriptValue param)
{
    if (param.isQObject())
        setTransformationPoint(qobject_cast<TransformationParam *>(param.toQObject()));
}

void KSObject::createTransformationLSynch(QScriptValue param, QScriptValue synchObjectTransform)
{
    if (param.isQObject() && synchObjectTransform.isQObject())
        createTransformation(qobject_cast<TransformationParam *>(param.toQObject()),
                             qobject_cast<KSObject *>(synchObjectTransform.toQObject()));
}

void KSObject::createTransformation(QString propName, bool direction, qreal desValue, qreal accel, int accelTime,
                                    bool ignoreEndValue, bool stopOnZeroVelocity, int startVelocity, int velocity)
{
    // A positive acceleration lets the velocity grow until accelTime, up to `velocity`; a
    // negative one holds the start velocity until accelTime and then brakes down to
    // `velocity` (with no floor when none is given).
    if (accel >= 0)
        createTransformationEx(propName, direction, desValue, accel, accelTime, 0, 2147483647, ignoreEndValue,
                               stopOnZeroVelocity, startVelocity, 0, velocity);
    else
        createTransformationEx(propName, direction, desValue, 0, 0, -accel, accelTime, ignoreEndValue,
                               stopOnZeroVelocity, startVelocity, velocity == 2147483647 ? -2147483647 : velocity,
                               2147483647);
}

void KSObject::createTransformationEx(QString propName, bool direction, qreal desValue, qreal accel, int accelEndTime,
                                      qreal decel, int decelStartTime, bool ignoreEndValue, bool stopOnZeroVelocity,
                                      int startVelocity, int minVelocity, int maxVelocity)
{
    stopTransformation();
    // Positions and angles move in whole steps toward a whole target; scales keep fractions.
    if (propName == QLatin1String("x") || propName == QLatin1String("y") || propName == QLatin1String("angle")) {
        accel = std::trunc(accel);
        decel = std::trunc(decel);
        desValue = std::trunc(desValue);
    }
    auto *t = new VelocityTransformation;
    t->accel = static_cast<float>(accel);
    t->decel = static_cast<float>(decel);
    t->desValue = static_cast<float>(desValue);
    t->maxVelocity = maxVelocity;
    t->minVelocity = minVelocity;
    t->startVelocity = startVelocity;
    t->accelEndTime = static_cast<float>(accelEndTime);
    t->decelStartTime = static_cast<float>(decelStartTime);
    // An unknown property name leaves the transformation without an accessor: it replaces
    // the previous one but never starts.
    t->setObject(this, VelocityTransformationValue::create(propName, this));
    t->ignoreEndValue = ignoreEndValue;
    t->stopOnZeroVelocity = stopOnZeroVelocity;
    t->direction = direction;
    connect(t, &KSObjectTransformation::finished, this, &KSObject::tFinished);
    transformation = t;
}

void KSObject::createTransformation(TransformationParam *param, int duration, int fps, QString curve,
                                    bool emitOnPoints)
{
    if (!param)
        return;
    stopTransformation();
    // The time line belongs to the transformation, which hands it back to the engine when
    // it goes. Qt refuses a duration below 1 ms (and would keep its default of a second):
    // such a move ends at the time line's first tick instead.
    auto *timeLine = new QTimeLine(qMax(duration, 1));
    if (RenderEngine *e = engine.data())
        e->TimeLineCreated(timeLine);
    // A frame count beyond the int range (a huge duration times a huge rate) is clamped.
    timeLine->setFrameRange(0, scriptNumberToInt(duration / 1000.0 * fps));
    QEasingCurve easing;
    if (LinearTransformation::curveForName(curve, &easing))
        timeLine->setEasingCurve(easing);
    auto *t = new LinearTransformation;
    t->setObject(this);
    t->addPoint(param, false);
    t->setTimeLine(timeLine, false);
    t->emitOnPoints = emitOnPoints;
    connect(t, &KSObjectTransformation::finished, this, &KSObject::tFinished);
    transformation = t;
}

void KSObject::createTransformation(TransformationParam *param, KSObject *synchObj)
{
    if (!param || !synchObj)
        return;
    auto *leader = qobject_cast<LinearTransformation *>(synchObj->transform());
    if (!leader)
        return;
    // The shared time line stays the leader's: this transformation follows its frames.
    QTimeLine *shared = leader->getTimeLine();
    stopTransformation();
    auto *t = new LinearTransformation;
    t->setObject(this);
    t->addPoint(param, false);
    t->setTimeLine(shared, true);
    connect(t, &KSObjectTransformation::finished, this, &KSObject::tFinished);
    transformation = t;
}

void KSObject::setTransformationPoint(TransformationParam *param)
{
    auto *t = qobject_cast<LinearTransformation *>(transformation.data());
    if (param && t)
        t->addPoint(param, true);
}

void KSObject::stopTransformation(QScriptValue transform)
{
    KSObjectTransformation *t = transformation.data();
    if (!transform.isString() || !t)
        return;
    const QString words = transform.toString();
    int mask = 0;
    if (words.contains(QLatin1String("translation")))
        mask |= KSObjectTransformation::X | KSObjectTransformation::Y;
    if (words.contains(QLatin1String("scaling")))
        mask |= KSObjectTransformation::XScale | KSObjectTransformation::YScale;
    if (words.contains(QLatin1String("rotation")))
        mask |= KSObjectTransformation::Angle;
    t->stop(KSObjectTransformation::AffectedProperties(mask));
}

void KSObject::stopTransformation(KSObjectTransformation::AffectedProperties mask)
{
    if (KSObjectTransformation *t = transformation.data())
        t->stop(mask);
}

void KSObject::stopTransformation()
{
    if (KSObjectTransformation *t = transformation.data()) {
        t->stop();
        t->deleteLater();
        transformation.clear();
    }
}

void KSObject::pauseTransformation()
{
    if (KSObjectTransformation *t = transformation.data())
        t->pause();
}

void KSObject::playTransformation()
{
    if (KSObjectTransformation *t = transformation.data())
        t->play();
}

void KSObject::setTransformInstantRedraw(bool v)
{
    if (KSObjectTransformation *t = transformation.data())
        t->instantRedraw = v;
}
