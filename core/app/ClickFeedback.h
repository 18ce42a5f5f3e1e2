#pragma once

#include <QMutex>
#include <QString>
#include <QStringList>

#include <atomic>

class QObject;
class ResourceManager;
class Vibrator;

// How a click is felt and heard: the vibration motor, which the command thread may use
// while the GUI thread takes it away at unload (both under one lock), whether a click
// vibrates and for how long (a length the command thread reads while the GUI thread may
// set it), and the click sounds held in the sound cache while sounds are on.
class ClickFeedback
{
public:
    // Makes the vibrator as a child of `parent` and caches the click sound.
    ClickFeedback(ResourceManager &resourceManager, QObject *parent);
    ClickFeedback(const ClickFeedback &) = delete;
    ClickFeedback &operator=(const ClickFeedback &) = delete;

    // Vibrates for `ms` milliseconds, or for a haptic click's length when it is -1; any
    // thread, nothing once the vibrator is gone.
    void vibrate(int ms);
    bool hapticOnClick() const { return hapticOnClickEnabled; }
    void setHapticOnClick(bool on) { hapticOnClickEnabled = on; }
    int hapticFeedbackTime() const { return hapticFeedbackMs.load(std::memory_order_relaxed); }
    void setHapticFeedbackTime(int ms) { hapticFeedbackMs.store(ms, std::memory_order_relaxed); }

    bool playSounds() const { return clickSoundsEnabled; }
    // Turns the click sounds on or off, loading or dropping the cached ones.
    void setPlaySounds(bool on);
    // Holds a click sound (under the application directory unless the path is absolute)
    // in the cache while sounds are on.
    void cacheSound(QString file);

    // Deletes the vibrator under its lock (at unload).
    void releaseVibrator();
    // Drops the cached click sounds from the sound cache (at unload).
    void releaseSounds();

private:
    void cacheSounds();

    ResourceManager &resourceManager;      // the engine's sound cache
    Vibrator *vibrator = nullptr;          // a child of the engine; read and cleared under vibratorLock
    QMutex vibratorLock;                   // vibrate() may come from the command thread
    bool hapticOnClickEnabled = true;      // vibrate on a click
    std::atomic<int> hapticFeedbackMs{50}; // length of a haptic click; vibrate() reads it on any thread
    bool clickSoundsEnabled = true;        // play click sounds
    QStringList cachedSoundNames;          // click sounds held in the cache
};
