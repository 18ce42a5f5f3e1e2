#pragma once

// The one timer a part of the main provider runs (the layout sets' delayed save, the
// switcher's page indicator), as Qt's event dispatcher has it registered, and its firing
// at once, as the event loop would when it runs out: tests see the timer run and end
// without waiting for it.

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QObject>
#include <QTimerEvent>

namespace ObjectTimer {

// The object's running timer; 0 for none.
inline int of(QObject *object)
{
    const QList<QAbstractEventDispatcher::TimerInfo> timers =
        QAbstractEventDispatcher::instance()->registeredTimers(object);
    return timers.isEmpty() ? 0 : timers.first().timerId;
}

// Delivers the event of that timer to the object.
inline void fire(QObject *object, int timer)
{
    QTimerEvent event(timer);
    QCoreApplication::sendEvent(object, &event);
}

} // namespace ObjectTimer
