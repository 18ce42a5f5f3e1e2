/*
 * Draws a shape object's rounded rectangle: the bounding rectangle is its integer rectangle, and
 * each paint sets the item's brush and pen on the painter before drawing with pixel radii.
 */
#include "KSGraphicsRoundedRectItem.h"

#include "KSAntialiasedPaint_p.h"

#include <QPainter>

KSGraphicsRoundedRectItem::KSGraphicsRoundedRectItem(KSObject *owner, const QRect &r, int cornerRadius,
                                                     QGraphicsItem *parentItem)
    : KSGraphicEventObjectBase(), QGraphicsItem(parentItem), rect(r), radius(cornerRadius)
{
    attach(owner, this);
}

QRectF KSGraphicsRoundedRectItem::boundingRect() const
{
    return QRectF(rect);
}

void KSGraphicsRoundedRectItem::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    const KSAntialiasedPaint antialiased(painter);
    painter->setBrush(brush);
    painter->setPen(pen);
    // Qt::AbsoluteSize reads both radii as pixels, not as percentages of the sides.
    painter->drawRoundedRect(QRectF(rect), radius, radius, Qt::AbsoluteSize);
}
