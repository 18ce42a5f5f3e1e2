/*
 * Keeps the click sounds in the resource manager's sound cache exactly while sounds are on, and
 * drives the vibration motor under a lock. cachedSoundNames records every sound asked for, loaded
 * or not, so setPlaySounds() can load or drop all of them on a switch.
 */
#include "ClickFeedback.h"

#include "RenderEngine.h"
#include "ResourceManager.h"
#include "Vibrator.h"

ClickFeedback::ClickFeedback(ResourceManager &resourceManager, QObject *parent) : resourceManager(resourceManager)
{
    vibrator = new Vibrator(parent);
    cacheSounds();
}

void ClickFeedback::cacheSounds()
{
    // Acts only while sounds are on and nothing is cached yet, which the constructor meets with
    // the default settings.
    if (!clickSoundsEnabled || !cachedSoundNames.isEmpty())
        return;
    QString name = QStringLiteral("sounds/click.wav");
    resourceManager.GetSound(name);
    cachedSoundNames.append(name);
}

void ClickFeedback::cacheSound(QString file)
{
    if (!file.startsWith(QLatin1Char('\\')) && !file.startsWith(QLatin1Char('/')))
        file.prepend(RenderEngine::getAppPath());
    // Lower-cased after the prefix is added, so "Click.wav" and "click.wav" count as one sound;
    // the application path is lower-cased too.
    file = file.toLower();
    if (cachedSoundNames.contains(file))
        return;
    // With sounds off the name is still recorded, so setPlaySounds(true) loads it later.
    if (clickSoundsEnabled)
        resourceManager.GetSound(file);
    cachedSoundNames.append(file);
}

void ClickFeedback::setPlaySounds(bool on)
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

void ClickFeedback::vibrate(int ms)
{
    // -1 asks for the haptic click length, 50 ms unless set otherwise.
    if (ms == -1)
        ms = hapticFeedbackMs.load(std::memory_order_relaxed);
    // Gone after Unload, which may run on the GUI thread while the command thread asks
    // for a vibration: the motor is used and deleted under the same lock.
    QMutexLocker lock(&vibratorLock);
    if (vibrator)
        vibrator->vibrate(ms);
}

void ClickFeedback::releaseVibrator()
{
    QMutexLocker lock(&vibratorLock);
    delete vibrator;
    vibrator = nullptr;
}

void ClickFeedback::releaseSounds()
{
    for (const QString &cached : qAsConst(cachedSoundNames)) {
        QString name = cached;
        resourceManager.RemoveSound(name);
    }
}
