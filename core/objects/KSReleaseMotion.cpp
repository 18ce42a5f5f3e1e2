#include "KSReleaseMotion.h"

#include "KSGraphicEventObjectBase.h"
#include "KSObject.h"
#include "RenderEngine.h"
#include "TransformationParam.h"

#include <QGraphicsItem>
#include <QGraphicsScene>

#include <cmath>

// The snap-back: a short key-frame move that eases out.
static const int SnapBackDuration = 500;
static const int SnapBackFps = 20;
// The fling: its start velocity is the drag's speed in pixels per 50 ms; it brakes by 2
// pixels per step from the first step; drags of 600 ms or more do not fling.
static const int VelocitySampleMs = 50;
static const double FlingTimeLimit = 600;
static const qreal FlingDeceleration = -2.0;

bool KSReleaseMotion::snapBack(KSGraphicEventObjectBase *itemBase, int dragFlags)
{
    KSObject *o = itemBase ? itemBase->object : nullptr;
    QGraphicsItem *item = itemBase ? itemBase->item : nullptr;
    if (!o || !item)
        return false;
    const int m = o->dragBoundingMode;
    if (!(m & KSObject::Elastic) || !(m & KSObject::ApplyToObject))
        return false;

    const QPointF p = item->pos();
    const qreal w = o->width();
    const qreal h = o->height();
    const QRectF &b = o->dragBounds;
    const bool horizontal = dragFlags & (KSObject::X | KSObject::All);
    const bool vertical = dragFlags & (KSObject::Y | KSObject::All);
    bool hasX = false;
    bool hasY = false;
    qreal x = 0;
    qreal y = 0;
    const auto setX = [&](qreal v) { x = v; hasX = true; };
    const auto setY = [&](qreal v) { y = v; hasY = true; };
    if (m & KSObject::KeepIn) {
        // Inside the bounds; the far edge wins when the object is larger than they are.
        if (horizontal) {
            if (p.x() < b.left())
                setX(b.left());
            if (p.x() + w > b.right())
                setX(b.right() - w);
        }
        if (vertical) {
            if (p.y() < b.top())
                setY(b.top());
            if (p.y() + h > b.bottom())
                setY(b.bottom() - h);
        }
    } else if (m & KSObject::KeepOut) {
        // Covering the bounds (a strip larger than its window).
        if (horizontal) {
            if (p.x() > b.left())
                setX(b.left());
            if (p.x() + w < b.right())
                setX(b.right() - w);
        }
        if (vertical) {
            if (p.y() > b.top())
                setY(b.top());
            if (p.y() + h < b.bottom())
                setY(b.bottom() - h);
        }
    }
    if (!hasX && !hasY)
        return false;

    TransformationParam param;
    param.translate = true;
    param.x = hasX ? static_cast<int>(x) : o->x();
    param.y = hasY ? static_cast<int>(y) : o->y();
    o->createTransformation(&param, SnapBackDuration, SnapBackFps, QStringLiteral("EaseOutCurve"), true);
    o->playTransformation();
    if (item->scene() && item->scene()->mouseGrabberItem() == item)
        item->ungrabMouse();
    return true;
}

bool KSReleaseMotion::fling(KSGraphicEventObjectBase *itemBase, DWORD now)
{
    KSObject *o = itemBase ? itemBase->object : nullptr;
    QGraphicsItem *item = itemBase ? itemBase->item : nullptr;
    if (!o || !item)
        return false;
    const int f = itemBase->dragFlags;
    if (!(f & KSObject::KineticDrag))
        return false;
    // The drag start records its time only for kinetic drags of objects that do not drag
    // on all axes; any other drag would be timed by a stale or empty start.
    if (!(o->dragType & KSObject::KineticDrag) || (o->dragType & KSObject::All))
        return false;

    // The tick counter wraps at 32 bits: the unsigned difference is the true duration.
    const double t = static_cast<double>(static_cast<DWORD>(now - itemBase->touch().dragStartTicks));
    const bool horizontal = f & KSObject::X;
    const double current = horizontal ? item->pos().x() : item->pos().y();
    const double begin = horizontal ? itemBase->touch().dragStartPos.x() : itemBase->touch().dragStartPos.y();
    const int distance = static_cast<int>(std::fabs(current - begin));
    if (distance == 0 || t >= FlingTimeLimit)
        return false;

    // Pixels per 50 ms, capped; a drag within one tick (t = 0) flings at the cap.
    double velocity = (static_cast<double>(distance) * VelocitySampleMs) / t;
    RenderEngine *engine = o->getEngine() ? o->getEngine() : RenderEngine::getInstance();
    const double cap = o->rare().maxKineticVelocity * ((engine && engine->doubleKineticSpeed) ? 2.0 : 1.0);
    if (velocity > cap)
        velocity = cap;

    const bool increasing = current >= begin;
    const QString property = horizontal ? QStringLiteral("x") : QStringLiteral("y");
    const int m = o->dragBoundingMode;
    const QRectF &b = o->dragBounds;
    const int startVelocity = static_cast<int>(velocity);
    if (m == KSObject::NoBoundingRect) {
        o->createTransformation(property, increasing, 0, FlingDeceleration, 0, true, true, startVelocity, 0);
    } else if (m & KSObject::KeepOut) {
        // An object covering its bounds glides until its near edge meets theirs.
        const qreal target = increasing ? (horizontal ? b.left() : b.top())
                                        : (horizontal ? b.right() - o->width() : b.bottom() - o->height());
        o->createTransformation(property, increasing, target, FlingDeceleration, 0, false, true, startVelocity, 0);
    } else if (m & KSObject::KeepIn) {
        const qreal target = increasing ? (horizontal ? b.right() : b.bottom()) : (horizontal ? b.left() : b.top());
        o->createTransformation(property, increasing, target, FlingDeceleration, 0, false, true, startVelocity, 0);
    }
    // Bounds that are only elastic make no fling; the current transformation, if any,
    // plays again.
    o->playTransformation();
    return true;
}
