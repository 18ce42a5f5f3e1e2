/*
 * An invisible rectangle item attached to its owner's event base; it holds child items, and
 * setRect announces the geometry change before replacing the bounds.
 */
#include "KSQGroupGraphicsItem.h"

KSQGroupGraphicsItem::KSQGroupGraphicsItem(KSObject *owner, QRectF r, QGraphicsItem *parentItem)
    : KSGraphicEventObjectBase(), QGraphicsItem(parentItem), rect(r)
{
    attach(owner, this);
}

QRectF KSQGroupGraphicsItem::boundingRect() const
{
    return rect;
}

void KSQGroupGraphicsItem::paint(QPainter *, const QStyleOptionGraphicsItem *, QWidget *) {}

void KSQGroupGraphicsItem::setRect(const QRectF &r)
{
    prepareGeometryChange();
    rect = r;
}
