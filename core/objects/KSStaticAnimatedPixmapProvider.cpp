#include "KSStaticAnimatedPixmapProvider.h"

#include "RenderEngine.h"
#include "ResourceManager.h"

#include <QPainter>
#include <QPixmap>

#include <algorithm>

KSStaticAnimatedPixmapProvider::KSStaticAnimatedPixmapProvider(QString name, QSizeF cell, int frames, int gridColumns,
                                                               int gridRows, RenderEngine *e, QObject *parent)
    : KSAnimatedPixmapProvider(parent),
      cellSize(cell),
      totalFrames(frames),
      // A grid needs at least one cell per row (frames are placed by dividing by it).
      columns(qMax(1, gridColumns)),
      rows(gridRows),
      imageName(name),
      sourceRect(0, 0, cell.width(), cell.height()),
      engine(e)
{
    if (e)
        pixmap = e->getResourceManager()->GetImage(imageName);
}

KSStaticAnimatedPixmapProvider::~KSStaticAnimatedPixmapProvider()
{
    if (pixmap && engine)
        engine->getResourceManager()->RemoveImage(imageName);
}

void KSStaticAnimatedPixmapProvider::draw(int frame, QPainter *painter, QRectF target)
{
    if (!pixmap || !engine || frame < 0 || frame >= totalFrames)
        return;
    if (frame != lastFrame) {
        lastFrame = frame;
        if (rows == 1)
            sourceRect.moveTo(frame * cellSize.width(), 0);
        else
            sourceRect.moveTo((frame % columns) * cellSize.width(), (frame / columns) * cellSize.height());
    }
    // Drawn from the cache, which loads the picture again when it let it go, and holds it
    // no larger than its cells are drawn.
    ResourceManager *cache = engine->getResourceManager();
    const QRectF shown = painter->deviceTransform().mapRect(target);
    const qreal scale = sourceRect.isEmpty()
        ? 1
        : std::max(shown.width() / sourceRect.width(), shown.height() / sourceRect.height());
    const QPixmap &picture = cache->DrawnImage(imageName, scale);
    const QSize size = cache->ImageSize(imageName);
    if (picture.isNull() || size.isEmpty())
        return;
    // The cell in the pixels held, which may be fewer than the picture's.
    const qreal kx = qreal(picture.width()) / size.width();
    const qreal ky = qreal(picture.height()) / size.height();
    const QRectF cell(sourceRect.x() * kx, sourceRect.y() * ky, sourceRect.width() * kx, sourceRect.height() * ky);
    painter->drawPixmap(target, picture, cell);
}

int KSStaticAnimatedPixmapProvider::frameCount()
{
    return totalFrames;
}

QSizeF KSStaticAnimatedPixmapProvider::frameSize()
{
    return cellSize;
}
