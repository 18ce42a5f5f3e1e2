/*
 * Shared parts of the transformations: a QObject base without a parent that changes no properties,
 * and static helpers that measure an object's full area in scene coordinates and repaint parts of
 * the engine's view at once.
 */
#include "KSObjectTransformation.h"

#include "KSObject.h"
#include "RenderEngine.h"

#include <QGraphicsItem>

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
    // The old and new areas are united so that a moved object is repainted both where it was and
    // where it is now; without an engine nothing is painted.
    if (engine)
        RenderEngine::repaintNow(engine->view(), before.united(sceneArea(o)));
}

void KSObjectTransformation::repaintItem(KSObject *o)
{
    QGraphicsItem *item = o ? o->GetItem() : nullptr;
    RenderEngine *engine = o ? o->getEngine() : nullptr;
    if (item && engine)
        RenderEngine::repaintNow(engine->view(), item->mapToScene(item->boundingRect()));
}
