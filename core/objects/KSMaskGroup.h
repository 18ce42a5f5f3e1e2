#pragma once

#include <QRect>

#include "KSObject.h"

class KSRectMaskGraphicsItem;

// Element Mask: clips its children to a rectangle that scripts can set and animate.
class KESTROCORE_EXPORT KSMaskGroup : public KSObject
{
    Q_OBJECT
public:
    explicit KSMaskGroup(RenderEngine *engine);
    ~KSMaskGroup() override;

    QGraphicsItem *GetItem() override;
    void BeginLoadFromXML(const OutsideXmlAttributes &attributes) override;
    void scheduleForRemoval() override;

    void setArea(QRect &r);

    KSRectMaskGraphicsItem *maskItem = nullptr; // owned
    int maskTimerId = 0;  // the running size animation's timer, 0 when idle
    int destWidth = 0;    // target size
    int destHeight = 0;
    int startWidth = 0;   // size when the animation started
    int startHeight = 0;
    int stepCount = 0;    // steps of the animation
    int stepIndex = 0;    // steps done

public slots:
    void setArea(int x, int y, int w, int h);
    void doMaskTransformation(int destWidth, int destHeight, int fps, int duration);
    void stopMaskTransformation();

protected:
    void timerEvent(QTimerEvent *event) override;
};
