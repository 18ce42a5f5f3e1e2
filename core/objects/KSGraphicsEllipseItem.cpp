/*
 * Ties an ellipse item to its owning object at construction, and paints it through
 * QGraphicsEllipseItem while a KSAntialiasedPaint guard on the painter stays in scope.
 */
#include "KSGraphicsEllipseItem.h"

#include "KSAntialiasedPaint_p.h"

KSGraphicsEllipseItem::KSGraphicsEllipseItem(KSObject *owner, QGraphicsItem *parentItem)
    : KSGraphicEventObjectBase(), QGraphicsEllipseItem(parentItem)
{
    attach(owner, this);
}

void KSGraphicsEllipseItem::paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget)
{
    const KSAntialiasedPaint antialiased(painter);
    QGraphicsEllipseItem::paint(painter, option, widget);
}
