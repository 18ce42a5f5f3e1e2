/*
 * Ties a polygon item to its owning object at construction, and paints it through
 * QGraphicsPolygonItem while a KSAntialiasedPaint guard on the painter stays in scope.
 */
#include "KSGraphicsPolygonItem.h"

#include "KSAntialiasedPaint_p.h"

KSGraphicsPolygonItem::KSGraphicsPolygonItem(KSObject *owner, QGraphicsItem *parentItem)
    : KSGraphicEventObjectBase(), QGraphicsPolygonItem(parentItem)
{
    attach(owner, this);
}

void KSGraphicsPolygonItem::paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget)
{
    const KSAntialiasedPaint antialiased(painter);
    QGraphicsPolygonItem::paint(painter, option, widget);
}
