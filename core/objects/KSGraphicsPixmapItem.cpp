#include "KSGraphicsPixmapItem.h"

#include "KSObject.h"
#include "RenderEngine.h"
#include "ResourceManager.h"

#include <QGraphicsScene>
#include <QPainter>

KSGraphicsPixmapItem::KSGraphicsPixmapItem(KSObject *owner, QGraphicsItem *parentItem, QGraphicsScene *scene)
    : KSGraphicEventObjectBase(), QGraphicsPixmapItem(parentItem)
{
    attach(owner, this);
    setShapeMode(QGraphicsPixmapItem::BoundingRectShape);
    if (!parentItem && scene)
        scene->addItem(this);
}

void KSGraphicsPixmapItem::showCached(const QString &name)
{
    RenderEngine *engine = object ? object->engine.data() : nullptr;
    const QSize shown = engine && !name.isEmpty() ? engine->getResourceManager()->ImageSize(name) : QSize();
    if (shown != size)
        prepareGeometryChange();
    key = name;
    size = shown;
    update();
}

QRectF KSGraphicsPixmapItem::boundingRect() const
{
    return size.isEmpty() ? QRectF() : QRectF(offset(), QSizeF(size));
}

QPainterPath KSGraphicsPixmapItem::shape() const
{
    QPainterPath path;
    path.addRect(boundingRect());
    return path;
}

void KSGraphicsPixmapItem::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    RenderEngine *engine = object ? object->engine.data() : nullptr;
    if (!engine || key.isEmpty() || size.isEmpty())
        return;
    const QPixmap &pixmap = engine->getResourceManager()->DrawnImage(key);
    if (pixmap.isNull())
        return;
    painter->setRenderHint(QPainter::SmoothPixmapTransform, transformationMode() == Qt::SmoothTransformation);
    // A file that changed while its picture was let go is drawn at the size the item has.
    if (pixmap.size() == size)
        painter->drawPixmap(offset(), pixmap);
    else
        painter->drawPixmap(QRectF(offset(), QSizeF(size)), pixmap, QRectF(pixmap.rect()));
}
