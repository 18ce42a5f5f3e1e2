#pragma once

#include <QHash>
#include <QList>

class FrameClock;
class QObject;
class QTimeLine;

// The engine's running key-frame time lines: all step on one frame clock, so that a
// frame of many moves is painted once, and the endless ones stand still while the engine
// is suspended.
class KeyFrameTimeLines
{
public:
    // The frame clock, made on first use, is a child of `owner`.
    explicit KeyFrameTimeLines(QObject *owner);
    KeyFrameTimeLines(const KeyFrameTimeLines &) = delete;
    KeyFrameTimeLines &operator=(const KeyFrameTimeLines &) = delete;

    // Takes in a new time line and lets the frame clock drive it.
    void created(QTimeLine *timeLine);
    // Lets go of a time line and deletes it later.
    void deleted(QTimeLine *timeLine);
    // Pauses the running endless time lines; counted ones run to their end.
    void pauseEndless();
    // Lets the time lines that pauseEndless() paused run on.
    void resumePaused();
    // Lets go of every time line (at unload).
    void clear();

private:
    QObject *owner;                            // the parent of the frame clock
    QHash<QTimeLine *, QTimeLine *> timeLines; // running key-frame time lines
    QList<QTimeLine *> pausedTimeLines;        // time lines that pauseEndless() paused
    FrameClock *frameClock = nullptr;          // steps the time lines together; made on first use
};
