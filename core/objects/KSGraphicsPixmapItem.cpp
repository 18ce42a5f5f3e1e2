#include "KSGraphicsPixmapItem.h"

#include "KSObject.h"
#include "RenderEngine.h"
#include "ResourceManager.h"

#include <QGraphicsScene>
#include <QPainter>

#include <algorithm>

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
    // How large the picture comes out on the device: the cache need not hold it larger.
    const QRectF shown = painter->deviceTransform().mapRect(QRectF(QPointF(), QSizeF(size)));
    const qreal scale = std::max(shown.width() / size.width(), shown.height() / size.height());
    const QPixmap &pixmap = engine->getResourceManager()->DrawnImage(key, scale);
    if (pixmap.isNull())
        return;
    painter->setRenderHint(QPainter::SmoothPixmapTransform, transformationMode() == Qt::SmoothTransformation
                                                                || pixmap.size() != size);
    // A picture held smaller than it is (drawn smaller), or whose file changed while it was
    // let go, is drawn at the size the item has.
    if (pixmap.size() == size)
        painter->drawPixmap(offset(), pixmap);
    else
        painter->drawPixmap(QRectF(offset(), QSizeF(size)), pixmap, QRectF(pixmap.rect()));
}
