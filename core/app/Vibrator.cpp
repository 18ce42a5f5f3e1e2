#include "Vibrator.h"

#include "NotificationLeds.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimerEvent>

namespace {

// Longer vibrations end by a timer; these block the calling thread for their length.
const int LongestBlockingVibration = 100;

// Hands a vibration requested on another thread to the vibrator's thread.
class VibrateEvent : public QEvent
{
public:
    explicit VibrateEvent(int length) : QEvent(eventType()), ms(length) {}

    static QEvent::Type eventType()
    {
        static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
        return type;
    }

    int ms; // the vibration's length
};

} // namespace

Vibrator::Vibrator(QObject *parent) : QObject(parent)
{
    UINT count = 0;
    if (!NotificationLeds::count(&count))
        count = 0;
    // The motor is the LED whose cycle-adjust value is -1; the highest such number wins.
    for (int led = int(count) - 1; led >= 0; --led) {
        NotificationLeds::Info info;
        if (NotificationLeds::info(UINT(led), &info) && info.cycleAdjust == -1) {
            ledIndex = int(info.ledNum);
            break;
        }
    }
}

Vibrator::~Vibrator()
{
    if (timerId) {
        killTimer(timerId);
        timerId = 0;
    }
    if (exists())
        switchLed(NotificationLeds::Off);
}

void Vibrator::vibrate(int ms)
{
    // A negative length would make the blocking branch sleep for an unsigned eternity.
    if (ms <= 0)
        return;
    if (QThread::currentThread() != thread()) {
        QCoreApplication::postEvent(this, new VibrateEvent(ms));
        return;
    }
    if (!exists())
        return;
    QMutexLocker lock(&mutex);
    if (timerId) {
        killTimer(timerId);
        timerId = 0;
    }
    switchLed(NotificationLeds::On);
    if (ms <= LongestBlockingVibration) {
        QThread::msleep(static_cast<unsigned long>(ms));
        switchLed(NotificationLeds::Off);
    } else {
        timerId = startTimer(ms, Qt::PreciseTimer);
    }
}

void Vibrator::customEvent(QEvent *event)
{
    if (event->type() == VibrateEvent::eventType())
        vibrate(static_cast<VibrateEvent *>(event)->ms);
}

void Vibrator::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != timerId) {
        QObject::timerEvent(event);
        return;
    }
    QMutexLocker lock(&mutex);
    killTimer(timerId);
    timerId = 0;
    switchLed(NotificationLeds::Off);
}

void Vibrator::switchLed(int state)
{
    NotificationLeds::Settings settings;
    settings.ledNum = UINT(ledIndex);
    settings.offOnBlink = state;
    NotificationLeds::set(settings);
}
