#include "KSGraphicsRectItem.h"

#include <QPainter>

KSGraphicsRectItem::KSGraphicsRectItem(KSObject *owner, QGraphicsItem *parentItem)
    : KSGraphicEventObjectBase(), QGraphicsRectItem(parentItem)
{
    attach(owner, this);
}

void KSGraphicsRectItem::paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    QGraphicsRectItem::paint(painter, option, widget);
    painter->restore();
}
