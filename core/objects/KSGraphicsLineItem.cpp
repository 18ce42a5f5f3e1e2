#include "KSGraphicsLineItem.h"

#include <QPainter>

KSGraphicsLineItem::KSGraphicsLineItem(KSObject *owner, QGraphicsItem *parentItem)
    : KSGraphicEventObjectBase(), QGraphicsLineItem(parentItem)
{
    attach(owner, this);
}

void KSGraphicsLineItem::paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    QGraphicsLineItem::paint(painter, option, widget);
    painter->restore();
}
