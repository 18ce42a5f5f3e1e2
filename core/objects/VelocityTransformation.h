#pragma once

#include "KSObjectTransformation.h"

#include <QPointer>

#include <memory>

class VelocityTransformationValue;

// The velocity transformation: every 50 ms it moves one property of an object by the
// current velocity. The velocity first grows by `accel` while less than `accelEndTime`
// has elapsed, then holds, and falls by `decel` from `decelStartTime` on, always kept
// between `minVelocity` and `maxVelocity`. It ends when the property reaches or passes
// `desValue` (which it then takes exactly), or, when asked, once the velocity has fallen
// to its minimum. Each step counts 70 ms of elapsed time.
class KESTROCORE_EXPORT VelocityTransformation : public KSObjectTransformation
{
    Q_OBJECT
public:
    VelocityTransformation();
    ~VelocityTransformation() override;

    // The object and the property it drives; the transformation owns the accessor. Without
    // one the transformation never starts and changes nothing.
    void setObject(KSObject *o, VelocityTransformationValue *value);

    // Starts the step timer, or continues after a pause with the elapsed time, start
    // value and velocity kept. A stopped velocity transformation never runs again.
    void play() override;
    void pause() override;
    void stop(AffectedProperties mask) override;
    void stop() override;
    AffectedProperties getAffected() override;
    QString typeName() override;

    KSObject *getObject() const { return object.data(); }
    int timerId() const { return timer; }
    int elapsedTime() const { return elapsed; }
    float currentVelocity() const { return velocity; }
    bool isPaused() const { return paused; }
    bool isStopped() const { return stopped; }

    // Set by the creator.
    float accel = 0;                   // added to the velocity at each step of the acceleration phase
    float decel = 0;                   // taken from the velocity at each step of the deceleration phase
    int maxVelocity = 30;              // upper bound of the velocity
    int minVelocity = 0;               // lower bound of the velocity
    int startVelocity = 0;             // velocity at the start
    bool stopOnZeroVelocity = false;   // end when the velocity has fallen to minVelocity
    bool ignoreEndValue = false;       // pass the target; end only at the velocity floor
    bool direction = true;             // true: the property grows; false: it shrinks
    float accelEndTime = 0;            // elapsed ms before which the velocity grows
    float decelStartTime = 2147483648.0f; // elapsed ms from which the velocity falls
    float desValue = 0;                // target value

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    void step();

    QPointer<KSObject> object;                          // the animated object
    int timer = -1;                                     // running step timer, -1 when none
    float startValue = 0;                               // the property when the transformation started
    std::unique_ptr<VelocityTransformationValue> accessor; // reads and writes the property
    int elapsed = 0;                                    // elapsed ms, advanced by the steps
    float velocity = 0;                                 // current velocity
    bool paused = false;                                // paused, so the next play continues
    bool stopped = false;                               // stopped for good
};
