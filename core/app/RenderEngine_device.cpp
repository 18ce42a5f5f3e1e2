#include "RenderEngine.h"

#include "KSObject.h"
#include "LocalTime.h"
#include "RenderEngine_p.h"
#include "TickCount.h"
#include "TimerRegistry.h"
#include "Vector.h"

#include <QDateTime>

// ---------------------------------------------------------------------------------------
// Click sounds, haptics, dates, ticks and the orientation sensor.

void RenderEngine::setPlaySounds(bool on)
{
    feedback->setPlaySounds(on);
}

void RenderEngine::cacheSound(QString file)
{
    feedback->cacheSound(file);
}

void RenderEngine::vibrate(int ms)
{
    feedback->vibrate(ms);
}

QScriptValue RenderEngine::formatDate(QScriptValue d, QScriptValue format)
{
    if (!d.isDate() || !format.isString())
        return scriptEngine.nullValue();
    // A clock formats its time every second: the local time comes from LocalTime, which
    // looks at the time zone once per tick. Qt's own conversion, which looks at it on every
    // call, stays for the zone's name ("t") and for the years LocalTime leaves to it.
    const QString pattern = format.toString();
    const qsreal msecs = d.toNumber();
    QDateTime date;
    if (!pattern.contains(QLatin1Char('t')) && qAbs(msecs) < 1e15) // NaN for an invalid date
        date = LocalTime::at(qint64(msecs));
    if (!date.isValid())
        date = d.toDateTime();
    if (!date.isValid())
        return scriptEngine.nullValue();
    return QScriptValue(date.toString(pattern));
}

unsigned int RenderEngine::getTicks()
{
    return TickCount::now();
}

void RenderEngine::setSensorsEnabled(bool enabled)
{
    orientation.setAllowed(enabled);
}

bool RenderEngine::enableSensors(bool v)
{
    return orientation.use(v);
}

void RenderEngine::getVector(QScriptValue v)
{
    if (v.isQObject())
        orientation.getVector(qobject_cast<Vector *>(v.toQObject()));
}

int RenderEngine::getOrientation()
{
    return orientation.getOrientation();
}

void RenderEngine::registerOrientationEventHandler(QScriptValue object, QScriptValue function)
{
    if (orientation.inUse())
        registerEventHandler(object, function, QStringLiteral("OrientationChanged"));
}

void RenderEngine::unregisterOrientationEventHandler(QScriptValue object)
{
    if (orientation.inUse())
        unregisterEventHandler(object, QStringLiteral("OrientationChanged"));
}

void RenderEngine::orientationChanged(Orientation o)
{
    QString name = QStringLiteral("OrientationChanged");
    RaiseEvent(name, QList<QScriptValue>() << QScriptValue(static_cast<int>(o)));
}

void RenderEngine::Suspend()
{
    suspended = true;
    // Intervals marked so end here, as by clearInterval; Resume does not bring them back.
    timers->endStoppedOnSuspend();
    // Endless animations stand still; counted ones run to their end.
    keyFrames.pauseEndless();
    emit Suspended();
    QString name = QStringLiteral("Suspended");
    RaiseEvent(name, QList<QScriptValue>());
}

void RenderEngine::Resume()
{
    suspended = false;
    keyFrames.resumePaused();
    emit Resumed();
    QString name = QStringLiteral("Resumed");
    RaiseEvent(name, QList<QScriptValue>());
}

void RenderEngine::Unload()
{
    const QList<KSObject *> objects = topLevelObjects.values();
    for (KSObject *object : objects)
        Remove(object, true);
    timers->endAll();
    keyFrames.clear();
    handlers.releaseAll();
    feedback->releaseVibrator();
    orientation.release();
    feedback->releaseSounds();
}
