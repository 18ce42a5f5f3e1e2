/*
 * Ties a line item to its owning object at construction, and paints it through QGraphicsLineItem
 * while a KSAntialiasedPaint guard on the painter stays in scope.
 */
#include "KSGraphicsLineItem.h"

#include "KSAntialiasedPaint_p.h"

KSGraphicsLineItem::KSGraphicsLineItem(KSObject *owner, QGraphicsItem *parentItem)
    : KSGraphicEventObjectBase(), QGraphicsLineItem(parentItem)
{
    attach(owner, this);
}

void KSGraphicsLineItem::paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget)
{
    const KSAntialiasedPaint antialiased(painter);
    QGraphicsLineItem::paint(painter, option, widget);
}
