#include "KSObjectTransformation.h"

#include "KSObject.h"
#include "RenderEngine.h"

#include <QGraphicsItem>
#include <QGraphicsView>
#include <QRegion>

KSObjectTransformation::KSObjectTransformation() : QObject(nullptr) {}

KSObjectTransformation::~KSObjectTransformation() = default;

KSObjectTransformation::AffectedProperties KSObjectTransformation::getAffected()
{
    return AffectedProperties(0);
}

QPolygonF KSObjectTransformation::sceneArea(KSObject *o)
{
    QGraphicsItem *item = o ? o->GetItem() : nullptr;
    if (!item)
        return QPolygonF();
    o->UpdateSizeCache();
    return item->mapToScene(o->fullBoundingRect());
}

void KSObjectTransformation::repaintAreas(KSObject *o, const QPolygonF &before)
{
    RenderEngine *engine = o ? o->getEngine() : nullptr;
    QGraphicsView *view = engine ? engine->view() : nullptr;
    if (!view)
        return;
    const QPolygonF both = before.united(sceneArea(o));
    view->viewport()->repaint(QRegion(view->mapFromScene(both), Qt::OddEvenFill));
}

void KSObjectTransformation::repaintItem(KSObject *o)
{
    QGraphicsItem *item = o ? o->GetItem() : nullptr;
    RenderEngine *engine = o ? o->getEngine() : nullptr;
    QGraphicsView *view = engine ? engine->view() : nullptr;
    if (!item || !view)
        return;
    const QPolygonF area = item->mapToScene(item->boundingRect());
    view->viewport()->repaint(QRegion(view->mapFromScene(area), Qt::OddEvenFill));
}
