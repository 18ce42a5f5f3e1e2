#include "KSAnimationGraphicsItem.h"

#include "KSAnimatedPixmapProvider.h"
#include "KSObject.h"
#include "RenderEngine.h"

#include <QTimerEvent>

KSAnimationGraphicsItem::KSAnimationGraphicsItem(KSObject *owner, KSAnimatedPixmapProvider *source,
                                                 QGraphicsItem *parentItem, int loopTimes, bool playAtOnce,
                                                 int start, int framesPerSecond)
    : QObject(nullptr), KSGraphicEventObjectBase(), QGraphicsItem(parentItem), provider(source), loopsLeft(loopTimes)
{
    attach(owner, this);
    frameRect = QRectF(QPointF(0, 0), source ? source->frameSize() : QSizeF());
    currentFrame = frameInRange(start);
    setRate(framesPerSecond);
    if (playAtOnce)
        play();
    RenderEngine *engine = owner && owner->getEngine() ? owner->getEngine() : RenderEngine::getInstance();
    if (engine) {
        connect(engine, &RenderEngine::Suspended, this, &KSAnimationGraphicsItem::Suspended);
        connect(engine, &RenderEngine::Resumed, this, &KSAnimationGraphicsItem::Resumed);
    }
}

KSAnimationGraphicsItem::~KSAnimationGraphicsItem()
{
    if (timerId != 0)
        killTimer(timerId);
}

// The frame interval divides by the rate: a rate below 1 frame per second counts as 1.
void KSAnimationGraphicsItem::setRate(int framesPerSecond)
{
    fps = qMax(1, framesPerSecond);
    frameInterval = 1000 / fps;
}

// A start frame past the last frame would never come back into range (nothing drawn,
// runs never counted): it becomes the last frame, and a negative one the first.
int KSAnimationGraphicsItem::frameInRange(int frame) const
{
    const int count = provider ? provider->frameCount() : 0;
    return qBound(0, frame, qMax(0, count - 1));
}

QRectF KSAnimationGraphicsItem::boundingRect() const
{
    return frameRect;
}

void KSAnimationGraphicsItem::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    if (provider)
        provider->draw(currentFrame, painter, frameRect);
}

void KSAnimationGraphicsItem::play()
{
    if (timerId != 0 || playing)
        return;
    timerId = startTimer(frameInterval);
    playing = true;
}

void KSAnimationGraphicsItem::stop()
{
    if (!playing)
        return;
    if (timerId != 0)
        killTimer(timerId);
    timerId = 0;
    playing = false;
}

void KSAnimationGraphicsItem::gotoFrame(int frame)
{
    const int count = provider ? provider->frameCount() : 0;
    if (frame < 0 || frame >= count)
        return;
    if (playing && timerId != 0) {
        killTimer(timerId);
        timerId = 0;
    }
    currentFrame = frame;
    // The new frame is shown a whole interval.
    if (playing)
        timerId = startTimer(frameInterval);
    update(frameRect);
}

void KSAnimationGraphicsItem::setAnimation(KSAnimatedPixmapProvider *source, int loopTimes, bool playAtOnce,
                                           int start, int framesPerSecond)
{
    prepareGeometryChange();
    if (timerId != 0)
        killTimer(timerId);
    timerId = 0;
    provider = source;
    currentFrame = frameInRange(start);
    setRate(framesPerSecond);
    frameRect = QRectF(QPointF(0, 0), source ? source->frameSize() : QSizeF());
    loopsLeft = loopTimes;
    resumeAfterSuspend = false;
    playing = false;
    if (playAtOnce)
        play();
    update(frameRect);
}

void KSAnimationGraphicsItem::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != timerId || timerId == 0) {
        QObject::timerEvent(event);
        return;
    }
    const int count = provider ? provider->frameCount() : 0;
    ++currentFrame;
    if (currentFrame >= count)
        currentFrame = 0;
    update(frameRect);
    // Each arrival at the last frame ends one run; the last run stops on that frame.
    // A count of 0 goes negative at its first arrival and then plays without end.
    if (currentFrame == count - 1 && loopsLeft >= 0) {
        --loopsLeft;
        if (loopsLeft == 0)
            stop();
    }
}

void KSAnimationGraphicsItem::Suspended()
{
    if (loopsLeft >= 0 && playing) {
        resumeAfterSuspend = true;
        stop();
    }
}

void KSAnimationGraphicsItem::Resumed()
{
    if (resumeAfterSuspend)
        play();
    resumeAfterSuspend = false;
}
