#include "RenderEngine.h"

#include "KSObject.h"
#include "LocalTime.h"
#include "RenderEngine_p.h"
#include "Sensor.h"
#include "TickCount.h"
#include "TimerRegistry.h"
#include "Vector.h"
#include "Vibrator.h"

#include <QDateTime>
#include <QTimeLine>

// ---------------------------------------------------------------------------------------
// Click sounds, haptics, dates, ticks and the orientation sensor.

void RenderEngine::cacheSounds()
{
    if (!clickSoundsEnabled || !cachedSoundNames.isEmpty())
        return;
    QString name = QStringLiteral("sounds/click.wav");
    resourceManager.GetSound(name);
    cachedSoundNames.append(name);
}

void RenderEngine::cacheSound(QString file)
{
    if (!file.startsWith(QLatin1Char('\\')) && !file.startsWith(QLatin1Char('/')))
        file.prepend(getAppPath());
    file = file.toLower();
    if (cachedSoundNames.contains(file))
        return;
    if (clickSoundsEnabled)
        resourceManager.GetSound(file);
    cachedSoundNames.append(file);
}

void RenderEngine::setPlaySounds(bool on)
{
    if (on == clickSoundsEnabled)
        return;
    for (const QString &cached : qAsConst(cachedSoundNames)) {
        QString name = cached;
        if (on)
            resourceManager.GetSound(name);
        else
            resourceManager.RemoveSound(name);
    }
    clickSoundsEnabled = on;
}

void RenderEngine::vibrate(int ms)
{
    if (ms == -1)
        ms = hapticFeedbackMs;
    // Gone after Unload, which may run on the GUI thread while the command thread asks
    // for a vibration: the motor is used and deleted under the same lock.
    QMutexLocker lock(&vibratorLock);
    if (vibrator)
        vibrator->vibrate(ms);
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
    sensorsAllowed = enabled;
    if (!enabled && sensor) {
        delete sensor;
        sensor = nullptr;
        sensorUseCount = 0;
    }
}

bool RenderEngine::enableSensors(bool v)
{
    if (!sensorsAllowed)
        return false;
    if (v) {
        if (sensorUseCount == 0) {
            sensor = new Sensor(this);
            sensorsAllowed = sensor->isValid();
            if (sensorsAllowed) {
                connect(sensor, &Sensor::orientationChanged, this, &RenderEngine::orientationChanged);
                sensorUseCount = 1;
            } else {
                delete sensor;
                sensor = nullptr;
            }
        } else {
            ++sensorUseCount;
        }
    } else if (sensorUseCount == 1) {
        sensorUseCount = 0;
        delete sensor;
        sensor = nullptr;
        sensorsAllowed = false;
    } else if (sensorUseCount > 1) {
        --sensorUseCount;
    }
    return sensorsAllowed;
}

void RenderEngine::getVector(QScriptValue v)
{
    if (sensor && v.isQObject())
        sensor->getVector(qobject_cast<Vector *>(v.toQObject()));
}

int RenderEngine::getOrientation()
{
    return sensor ? sensor->getOrientation() : OrientationNoSensor;
}

void RenderEngine::registerOrientationEventHandler(QScriptValue object, QScriptValue function)
{
    if (sensor)
        registerEventHandler(object, function, QStringLiteral("OrientationChanged"));
}

void RenderEngine::unregisterOrientationEventHandler(QScriptValue object)
{
    if (sensor)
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
    const QList<QTimeLine *> running = timeLines.keys();
    for (QTimeLine *timeLine : running) {
        if (timeLine->state() == QTimeLine::Running && timeLine->loopCount() == 0) {
            timeLine->setPaused(true);
            pausedTimeLines.append(timeLine);
        }
    }
    emit Suspended();
    QString name = QStringLiteral("Suspended");
    RaiseEvent(name, QList<QScriptValue>());
}

void RenderEngine::Resume()
{
    suspended = false;
    const QList<QTimeLine *> paused = pausedTimeLines;
    pausedTimeLines.clear();
    for (QTimeLine *timeLine : paused)
        timeLine->setPaused(false);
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
    timeLines.clear();
    pausedTimeLines.clear();
    handlers.releaseAll();
    {
        QMutexLocker lock(&vibratorLock);
        delete vibrator;
        vibrator = nullptr;
    }
    if (sensor) {
        delete sensor;
        sensor = nullptr;
        sensorUseCount = 0;
    }
    for (const QString &cached : qAsConst(cachedSoundNames)) {
        QString name = cached;
        resourceManager.RemoveSound(name);
    }
}
