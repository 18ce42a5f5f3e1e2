/*
 * An invisible rectangle item attached to its owner's event base; setRect announces the geometry
 * change before replacing the bounds.
 */
#include "KSRectMaskGraphicsItem.h"

KSRectMaskGraphicsItem::KSRectMaskGraphicsItem(KSObject *owner, QGraphicsItem *parentItem, QRect r)
    : KSGraphicEventObjectBase(), QGraphicsItem(parentItem), rect(r.x(), r.y(), r.width(), r.height())
{
    attach(owner, this);
    // Qt's default shape() is the bounding rectangle, so children are clipped to `rect`.
    setFlag(QGraphicsItem::ItemClipsChildrenToShape, true);
}

QRectF KSRectMaskGraphicsItem::boundingRect() const
{
    return rect;
}

void KSRectMaskGraphicsItem::paint(QPainter *, const QStyleOptionGraphicsItem *, QWidget *) {}

void KSRectMaskGraphicsItem::setRect(const QRectF &r)
{
    prepareGeometryChange();
    rect = r;
}
