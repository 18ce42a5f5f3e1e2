#pragma once

#include <QGraphicsPixmapItem>

#include "KSGraphicEventObjectBase.h"
#include "kestrocore_export.h"

class QGraphicsScene;

// The item of an image object: a picture of the engine's image cache, drawn from the
// cache each time it is painted (the item keeps no copy of its pixels, so a picture the
// cache lets go is freed, and is loaded again when it is drawn), whose whole rectangle,
// transparent pixels included, takes taps. It always ends up in the engine's scene, under
// the parent object's item when there is one.
class KESTROCORE_EXPORT KSGraphicsPixmapItem : public KSGraphicEventObjectBase, public QGraphicsPixmapItem
{
public:
    enum { Type = UserType + 3 };

    KSGraphicsPixmapItem(KSObject *owner, QGraphicsItem *parentItem, QGraphicsScene *scene);

    int type() const override { return Type; }

    // Shows the picture the owner's engine caches under `key` (lower-cased); an empty key
    // shows none. The owner holds the cache reference.
    void showCached(const QString &key);
    const QString &cachedKey() const { return key; }

    QRectF boundingRect() const override;
    QPainterPath shape() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

    KS_FORWARD_ITEM_EVENTS(QGraphicsPixmapItem)

private:
    QString key;  // of the picture in the image cache
    QSize size;   // of the picture, also while the cache has let it go
};
