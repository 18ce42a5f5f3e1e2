#pragma once

#include <QGraphicsPixmapItem>

#include "KSGraphicEventObjectBase.h"
#include "kestrocore_export.h"

class QGraphicsScene;

// The item of an image object: a picture whose whole rectangle, transparent pixels
// included, takes taps. It always ends up in the engine's scene, under the parent
// object's item when there is one.
class KESTROCORE_EXPORT KSGraphicsPixmapItem : public KSGraphicEventObjectBase, public QGraphicsPixmapItem
{
public:
    enum { Type = UserType + 3 };

    KSGraphicsPixmapItem(KSObject *owner, const QPixmap &pixmap, QGraphicsItem *parentItem, QGraphicsScene *scene);
    KSGraphicsPixmapItem(KSObject *owner, QGraphicsItem *parentItem, QGraphicsScene *scene);

    int type() const override { return Type; }

    KS_FORWARD_ITEM_EVENTS(QGraphicsPixmapItem)
};
