/*
 * Ties a rectangle item to its owning object at construction, and paints it through
 * QGraphicsRectItem while a KSAntialiasedPaint guard on the painter stays in scope.
 */
#include "KSGraphicsRectItem.h"

#include "KSAntialiasedPaint_p.h"

KSGraphicsRectItem::KSGraphicsRectItem(KSObject *owner, QGraphicsItem *parentItem)
    : KSGraphicEventObjectBase(), QGraphicsRectItem(parentItem)
{
    attach(owner, this);
}

void KSGraphicsRectItem::paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget)
{
    const KSAntialiasedPaint antialiased(painter);
    QGraphicsRectItem::paint(painter, option, widget);
}
