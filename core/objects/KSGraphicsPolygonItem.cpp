#include "KSGraphicsPolygonItem.h"

#include <QPainter>

KSGraphicsPolygonItem::KSGraphicsPolygonItem(KSObject *owner, QGraphicsItem *parentItem)
    : KSGraphicEventObjectBase(), QGraphicsPolygonItem(parentItem)
{
    attach(owner, this);
}

void KSGraphicsPolygonItem::paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    QGraphicsPolygonItem::paint(painter, option, widget);
    painter->restore();
}
