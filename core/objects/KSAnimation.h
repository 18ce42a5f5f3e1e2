#pragma once

#include <QPointer>
#include <QSizeF>

#include "KSAnimatedPixmapProvider.h"
#include "KSObject.h"

class KSAnimationGraphicsItem;

// Element Animation: a flip-book whose frames are cells of one picture, laid out as a
// strip or a grid, played at a rate for a number of runs. Without an Image attribute it
// has neither frames nor item, and its operations do nothing.
class KESTROCORE_EXPORT KSAnimation : public KSObject
{
    Q_OBJECT
    Q_PROPERTY(int currentFrame READ currentFrame)
    Q_PROPERTY(int fps READ fps)
    Q_PROPERTY(int frames READ frames)
public:
    explicit KSAnimation(RenderEngine *engine);
    ~KSAnimation() override;

    QGraphicsItem *GetItem() override;
    void BeginLoadFromXML(const OutsideXmlAttributes &attributes) override;
    void scheduleForRemoval() override;

    // Replaces the frames and restarts the animation from startFrame.
    void setAnimation(QString image, QSizeF frameSize, int frames, int columns, int rows, int loopTimes,
                      bool playing, int startFrame, int fps);

    KSAnimationGraphicsItem *animationItem = nullptr; // owned; null without an Image
    QPointer<KSAnimatedPixmapProvider> frameProvider;  // owned
    bool instantUpdate = true;                        // gotoFrame repaints the view at once

public slots:
    void play();
    void stop();
    int fps();
    // Milliseconds of one run through the frames.
    int duration();
    int frames();
    void gotoFrame(int frame);
    void setStartFrame(int frame);
    int currentFrame();
    bool isPlaying();

private:
    void repaintNow();
};
