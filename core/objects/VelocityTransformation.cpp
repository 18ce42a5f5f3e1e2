#include "VelocityTransformation.h"

#include "KSObject.h"
#include "VelocityTransformationValue.h"

#include <QTimerEvent>

// The step timer's interval, and the elapsed time one step counts: phase times pass 1.4
// times faster than the clock.
static const int StepInterval = 50;
static const int StepElapsed = 70;

VelocityTransformation::VelocityTransformation() = default;

VelocityTransformation::~VelocityTransformation()
{
    if (timer != -1)
        killTimer(timer);
}

void VelocityTransformation::setObject(KSObject *o, VelocityTransformationValue *value)
{
    object = o;
    accessor.reset(value);
    // The transformation belongs to its object and goes with it.
    if (o)
        connect(o, &QObject::destroyed, this, &QObject::deleteLater);
}

void VelocityTransformation::play()
{
    if (stopped || !accessor || timer != -1)
        return;
    timer = startTimer(StepInterval);
    if (!paused) {
        elapsed = 0;
        startValue = accessor->get();
        velocity = static_cast<float>(qMin(startVelocity, maxVelocity));
    }
    paused = false;
}

void VelocityTransformation::pause()
{
    if (timer == -1)
        return;
    killTimer(timer);
    timer = -1;
    paused = true;
}

void VelocityTransformation::stop()
{
    if (stopped)
        return;
    if (timer != -1) {
        killTimer(timer);
        timer = -1;
        paused = false;
    }
    stopped = true;
}

void VelocityTransformation::stop(AffectedProperties mask)
{
    if (getAffected() & mask)
        stop();
}

KSObjectTransformation::AffectedProperties VelocityTransformation::getAffected()
{
    return accessor ? accessor->affected() : AffectedProperties(0);
}

QString VelocityTransformation::typeName()
{
    return QStringLiteral("VelocityTransformation");
}

void VelocityTransformation::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != timer || timer == -1) {
        KSObjectTransformation::timerEvent(event);
        return;
    }
    step();
}

void VelocityTransformation::step()
{
    KSObject *o = object.data();
    if (!o || !accessor) {
        stop();
        return;
    }
    elapsed += StepElapsed;
    const float current = accessor->get();
    if (static_cast<float>(elapsed) >= decelStartTime) {
        velocity -= decel;
        if (velocity < static_cast<float>(minVelocity))
            velocity = static_cast<float>(minVelocity);
    } else if (static_cast<float>(elapsed) < accelEndTime) {
        velocity += accel;
        if (velocity > static_cast<float>(maxVelocity))
            velocity = static_cast<float>(maxVelocity);
    }
    float next = direction ? current + velocity : current - velocity;

    // The end tests announce the end before the last value is applied. Whether the target
    // is reached depends on the side the property started from, not on `direction`.
    if ((stopOnZeroVelocity || ignoreEndValue) && velocity <= static_cast<float>(minVelocity)) {
        emit finished(o, this);
        stop();
    } else if (!ignoreEndValue
               && ((startValue <= desValue && next >= desValue) || (startValue >= desValue && next <= desValue))) {
        emit finished(o, this);
        next = desValue;
        stop();
    }

    // A finished handler may have removed the object meanwhile.
    o = object.data();
    if (!o)
        return;
    QPolygonF before;
    if (instantRedraw)
        before = sceneArea(o);
    accessor->set(next);
    if (instantRedraw)
        repaintAreas(o, before);
}
