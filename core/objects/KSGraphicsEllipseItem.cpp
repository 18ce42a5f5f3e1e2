#include "KSGraphicsEllipseItem.h"

#include <QPainter>

KSGraphicsEllipseItem::KSGraphicsEllipseItem(KSObject *owner, QGraphicsItem *parentItem)
    : KSGraphicEventObjectBase(), QGraphicsEllipseItem(parentItem)
{
    attach(owner, this);
}

void KSGraphicsEllipseItem::paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    QGraphicsEllipseItem::paint(painter, option, widget);
    painter->restore();
}
