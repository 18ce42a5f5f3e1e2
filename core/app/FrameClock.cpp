#include "FrameClock.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QLoggingCategory>
#include <QTimerEvent>

#include <algorithm>
#include <limits>

Q_DECLARE_LOGGING_CATEGORY(lcEngine)

FrameClock::FrameClock(QObject *parent) : QObject(parent) {}

FrameClock::~FrameClock()
{
    for (const QPointer<QTimeLine> &line : qAsConst(driven)) {
        QTimeLine *t = line.data();
        if (!t)
            continue;
        disconnect(t, nullptr, this, nullptr);
        t->setUpdateInterval(Interval);
        // A running time line's timer was started with the interval that never comes: a
        // pause and a resume start it anew at the given time.
        if (t->state() == QTimeLine::Running) {
            t->setPaused(true);
            t->setPaused(false);
        }
    }
}

void FrameClock::drive(QTimeLine *timeLine)
{
    if (!timeLine || driven.contains(timeLine) || timeLine->thread() != thread()
        || timeLine->state() != QTimeLine::NotRunning)
        return;
    driven.insert(timeLine, timeLine);
    // The time line still starts a timer of its own when it starts or resumes, so that its
    // state and clock are its own; the clock sends that timer's events.
    timeLine->setUpdateInterval(std::numeric_limits<int>::max());
    connect(timeLine, &QTimeLine::stateChanged, this,
            [this, timeLine](QTimeLine::State state) { stateChanged(timeLine, state); });
    connect(timeLine, &QObject::destroyed, this, [this, timeLine] { forget(timeLine); });
}

void FrameClock::stateChanged(QTimeLine *timeLine, QTimeLine::State state)
{
    if (state != QTimeLine::Running) {
        timerIds.remove(timeLine);
        running.erase(std::remove(running.begin(), running.end(), timeLine), running.end());
        if (running.empty())
            timer.stop();
        return;
    }
    // The time line has just started its timer (its only one) and then changed state.
    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance(timeLine->thread());
    const QList<QAbstractEventDispatcher::TimerInfo> timers =
        dispatcher ? dispatcher->registeredTimers(timeLine) : QList<QAbstractEventDispatcher::TimerInfo>();
    if (timers.isEmpty()) {
        qCWarning(lcEngine) << "a running time line has no timer to step";
        return;
    }
    timerIds.insert(timeLine, timers.first().timerId);
    if (std::find(running.begin(), running.end(), timeLine) == running.end())
        running.push_back(timeLine);
    if (!timer.isActive())
        timer.start(Interval, this);
}

void FrameClock::forget(QTimeLine *timeLine)
{
    driven.remove(timeLine);
    stateChanged(timeLine, QTimeLine::NotRunning);
}

void FrameClock::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != timer.timerId()) {
        QObject::timerEvent(event);
        return;
    }
    step();
}

void FrameClock::step()
{
    // A step's handlers may stop, restart or delete time lines, or start new ones, which
    // take their first step at the next tick.
    const std::vector<QTimeLine *> stepping = running;
    for (QTimeLine *t : stepping) {
        const auto id = timerIds.constFind(t);
        if (id == timerIds.cend())
            continue;
        QTimerEvent tick(id.value());
        QCoreApplication::sendEvent(t, &tick);
    }
}
