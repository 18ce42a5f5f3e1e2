#pragma once

#include <QBasicTimer>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QTimeLine>

#include <vector>

#include "kestrocore_export.h"

// Steps the key-frame time lines of one engine together, from one timer at the time
// lines' own rate, so that every move of a frame changes the scene in the same pass and
// the view paints that frame once (on their own timers each time line woke on its own
// phase, and a frame could be painted twice). A step is the time line's own timer event:
// it keeps its own clock, states and signals, only the moment of the step is shared.
class KESTROCORE_EXPORT FrameClock : public QObject
{
    Q_OBJECT
public:
    // The interval of a step: a time line's default update interval (25 steps a second).
    static const int Interval = 40;

    explicit FrameClock(QObject *parent = nullptr);
    // Time lines still driven step on their own timers again.
    ~FrameClock() override;

    // Takes over the steps of a time line that is not running yet, for as long as both
    // live. Its own timer is left with an interval that never comes.
    void drive(QTimeLine *timeLine);
    // Whether the clock's timer runs: only while a driven time line runs.
    bool isActive() const { return timer.isActive(); }
    // The driven time lines that run now, in the order they started.
    int runningCount() const { return static_cast<int>(running.size()); }

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    void stateChanged(QTimeLine *timeLine, QTimeLine::State state);
    void forget(QTimeLine *timeLine);
    void step();

    QHash<QTimeLine *, QPointer<QTimeLine>> driven; // every time line handed to the clock
    std::vector<QTimeLine *> running;               // the running ones, in start order
    QHash<QTimeLine *, int> timerIds;               // a running time line's own timer
    QBasicTimer timer;                              // runs while `running` is not empty
};
