#pragma once

#include <QMutex>
#include <QObject>

#include "kestrocore_export.h"

// The vibration motor, found among the device's notification LEDs. vibrate() switches it on
// for a number of milliseconds; short vibrations block the calling thread for their
// length, longer ones end by a timer. Calls from other threads are handed to the
// vibrator's own thread. Without a motor nothing happens.
class KESTROCORE_EXPORT Vibrator : public QObject
{
    Q_OBJECT
public:
    explicit Vibrator(QObject *parent = nullptr);
    ~Vibrator() override;

    // Vibrates for `ms` milliseconds, restarting a vibration that is still on. A length of
    // 0 or less does nothing.
    void vibrate(int ms);

    // Whether the device has a vibration motor.
    bool exists() const { return ledIndex < 666; }

protected:
    void customEvent(QEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private:
    void switchLed(int state);

    int ledIndex = 667; // the notification LED that is the motor; 667 when there is none
    int timerId = 0;    // the timer that switches the motor off, 0 when none
    QMutex mutex;       // serialises vibrate() and the switch-off
};
