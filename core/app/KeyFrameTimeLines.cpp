#include "KeyFrameTimeLines.h"

#include "FrameClock.h"

#include <QTimeLine>

KeyFrameTimeLines::KeyFrameTimeLines(QObject *owner) : owner(owner)
{
}

void KeyFrameTimeLines::created(QTimeLine *timeLine)
{
    timeLines.insert(timeLine, timeLine);
    // Every key-frame time line of the engine steps on one frame clock, so that a frame
    // of many moves is painted once.
    if (!frameClock)
        frameClock = new FrameClock(owner);
    frameClock->drive(timeLine);
}

// Only a suspended engine has paused time lines.
void KeyFrameTimeLines::deleted(QTimeLine *timeLine)
{
    if (timeLines.remove(timeLine))
        pausedTimeLines.removeOne(timeLine);
    timeLine->deleteLater();
}

void KeyFrameTimeLines::pauseEndless()
{
    const QList<QTimeLine *> running = timeLines.keys();
    for (QTimeLine *timeLine : running) {
        if (timeLine->state() == QTimeLine::Running && timeLine->loopCount() == 0) {
            timeLine->setPaused(true);
            pausedTimeLines.append(timeLine);
        }
    }
}

void KeyFrameTimeLines::resumePaused()
{
    const QList<QTimeLine *> paused = pausedTimeLines;
    pausedTimeLines.clear();
    for (QTimeLine *timeLine : paused)
        timeLine->setPaused(false);
}

void KeyFrameTimeLines::clear()
{
    timeLines.clear();
    pausedTimeLines.clear();
}
