#pragma once

#include <QGraphicsItem>
#include <QObject>
#include <QPointer>

#include "KSAnimatedPixmapProvider.h"
#include "KSGraphicEventObjectBase.h"
#include "kestrocore_export.h"

// The item of a frame animation: shows one frame of its frame source and advances the
// frames on its own timer, counting the runs through them. A counted animation pauses
// while the engine is suspended; an endless one keeps running. Its timer and the engine's
// suspend notices make it a QObject, unlike the other items.
class KESTROCORE_EXPORT KSAnimationGraphicsItem : public QObject, public KSGraphicEventObjectBase, public QGraphicsItem
{
    Q_OBJECT
public:
    enum { Type = UserType + 4 };

    // loopTimes below 0 plays without end; fps below 1 counts as 1; a start frame outside
    // the frames is brought to the nearest one.
    KSAnimationGraphicsItem(KSObject *owner, KSAnimatedPixmapProvider *source, QGraphicsItem *parentItem,
                            int loopTimes, bool playAtOnce, int startFrame, int fps);
    ~KSAnimationGraphicsItem() override;

    QRectF boundingRect() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;
    int type() const override { return Type; }

    void play();
    void stop();
    // Shows a frame at once (in either state); frames outside the source's are ignored.
    void gotoFrame(int frame);
    // Takes another frame source and starts over from startFrame.
    void setAnimation(KSAnimatedPixmapProvider *source, int loopTimes, bool playAtOnce, int startFrame, int fps);

    QRectF frameRect;                           // (0, 0, frame size): bounds and drawing target
    QPointer<KSAnimatedPixmapProvider> provider; // not owned
    bool playing = false;
    int currentFrame = 0;                       // the frame shown
    int startFrame = 0;                         // stored by setStartFrame; read by nothing
    int fps = 1;                                // frames per second, at least 1
    int loopsLeft = 1;                          // runs still to play; negative: endless
    int timerId = 0;                            // the frame timer, 0 when none
    int frameInterval = 1000;                   // milliseconds per frame
    bool resumeAfterSuspend = false;            // the engine's suspend stopped the animation

public slots:
    void Suspended();
    void Resumed();

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    void setRate(int framesPerSecond);
    int frameInRange(int frame) const;

    KS_FORWARD_ITEM_EVENTS(QGraphicsItem)
};
