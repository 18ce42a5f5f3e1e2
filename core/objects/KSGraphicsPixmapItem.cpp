#include "KSGraphicsPixmapItem.h"

#include <QGraphicsScene>

KSGraphicsPixmapItem::KSGraphicsPixmapItem(KSObject *owner, const QPixmap &pixmap, QGraphicsItem *parentItem,
                                           QGraphicsScene *scene)
    : KSGraphicEventObjectBase(), QGraphicsPixmapItem(pixmap, parentItem)
{
    attach(owner, this);
    setShapeMode(QGraphicsPixmapItem::BoundingRectShape);
    if (!parentItem && scene)
        scene->addItem(this);
}

KSGraphicsPixmapItem::KSGraphicsPixmapItem(KSObject *owner, QGraphicsItem *parentItem, QGraphicsScene *scene)
    : KSGraphicEventObjectBase(), QGraphicsPixmapItem(parentItem)
{
    attach(owner, this);
    setShapeMode(QGraphicsPixmapItem::BoundingRectShape);
    if (!parentItem && scene)
        scene->addItem(this);
}
