/*
 * Clips its children to a rectangle read from the Rect attribute. setArea resizes that rectangle
 * at once, and doMaskTransformation resizes it step by step on a timer. doMaskTransformation
 * stores the start and target sizes and starts the timer. Each timerEvent moves the rectangle one
 * step and stops the timer after the last one, and scheduleForRemoval stops it as well.
 */
#include "KSMaskGroup.h"

#include "KSRectMaskGraphicsItem.h"
#include "KSItemLifetime_p.h"
#include "RenderEngine.h"

#include <QGraphicsScene>
#include <QTimerEvent>
#include "OutsideXmlAttributes.h"

KSMaskGroup::KSMaskGroup(RenderEngine *engine) : KSObject(engine) {}

KSMaskGroup::~KSMaskGroup()
{
    if (maskItem) {
        ksReleaseChildItems(maskItem);
        delete maskItem;
        maskItem = nullptr;
        item = nullptr;
    }
}

QGraphicsItem *KSMaskGroup::GetItem()
{
    return maskItem;
}

void KSMaskGroup::BeginLoadFromXML(const OutsideXmlAttributes &attributes)
{
    QRect rect(0, 0, 1, 1);
    clipsChildren = true;
    for (int i = 0; i < attributes.count(); ++i) {
        if (attributes.localName(i) != QLatin1String("Rect"))
            continue;
        // Missing numbers read as 0.
        const QStringList parts = attributes.value(i).split(QLatin1Char(';'), Qt::SkipEmptyParts);
        int c[4] = {0, 0, 0, 0};
        for (int k = 0; k < 4 && k < parts.size(); ++k)
            c[k] = parts.at(k).toInt();
        // The corner constructor includes the second point, so 0;0;10;10 gives an 11 by 11
        // rectangle.
        rect = QRect(QPoint(c[0], c[1]), QPoint(c[2], c[3]));
    }
    QGraphicsItem *parentItem = parent ? parent->GetItem() : nullptr;
    maskItem = new KSRectMaskGraphicsItem(this, parentItem, rect);
    // Only a top-level item is added to the scene here; a child's item reaches the scene through
    // its parent item.
    if (!parent && engine)
        engine->scene.addItem(maskItem);
    item = maskItem;
}

void KSMaskGroup::scheduleForRemoval()
{
    ksTakeOutOfScene(maskItem);
    stopMaskTransformation();
    KSObject::scheduleForRemoval();
}

void KSMaskGroup::setArea(QRect &r)
{
    if (maskItem)
        maskItem->setRect(QRectF(r.x(), r.y(), r.width(), r.height()));
    InvalidateSizeCache();
}

void KSMaskGroup::setArea(int x, int y, int w, int h)
{
    QRect r(x, y, w, h);
    setArea(r);
}

void KSMaskGroup::doMaskTransformation(int toWidth, int toHeight, int fps, int duration)
{
    stopMaskTransformation();
    if (!maskItem || fps <= 0 || duration <= 0)
        return;
    // The cap keeps the interval at least 1 ms. For example, 30 fps gives 33 ms, and a 500 ms
    // duration then gives 15 steps.
    fps = qMin(fps, 1000);
    destWidth = toWidth;
    destHeight = toHeight;
    startWidth = static_cast<int>(maskItem->boundingRect().width());
    startHeight = static_cast<int>(maskItem->boundingRect().height());
    const int interval = 1000 / fps;
    // There is at least one step, which also keeps the division in timerEvent from meeting zero.
    stepCount = qMax(1, duration / interval);
    stepIndex = 0;
    maskTimerId = startTimer(interval);
}

void KSMaskGroup::stopMaskTransformation()
{
    if (maskTimerId != 0) {
        killTimer(maskTimerId);
        maskTimerId = 0;
    }
}

void KSMaskGroup::timerEvent(QTimerEvent *event)
{
    // Other timers of the object go to the base class.
    if (event->timerId() != maskTimerId || !maskItem) {
        KSObject::timerEvent(event);
        return;
    }
    ++stepIndex;
    // From width 100 to 200 in 15 steps, each step adds 6, so step 14 gives 184 before step 15
    // sets 200.
    int w = startWidth + ((destWidth - startWidth) / stepCount) * stepIndex;
    int h = startHeight + ((destHeight - startHeight) / stepCount) * stepIndex;
    // The steps are truncated; the last one lands exactly on the requested size.
    if (stepIndex >= stepCount) {
        w = destWidth;
        h = destHeight;
    }
    const QRectF current = maskItem->boundingRect();
    maskItem->setRect(QRectF(current.x(), current.y(), w, h));
    InvalidateSizeCache();
    if (stepIndex >= stepCount)
        stopMaskTransformation();
}
