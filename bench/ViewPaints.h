#pragma once

// What the benchmarks that run a shown view with its real timers share: a count of the
// paints of the view's viewport, and a run of the event loop for a while.

#include <QEvent>
#include <QEventLoop>
#include <QObject>
#include <QTimer>

// Counts the paint events of the object it filters (a view's viewport).
class PaintCounter : public QObject
{
public:
    int paints = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return QObject::eventFilter(watched, event);
    }
};

// Lets the event loop run for `ms` milliseconds.
inline void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}
